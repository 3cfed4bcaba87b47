#pragma once
// TMainToolBar: the top band of the main window: the logo and the command buttons, in three
// groups: lists and publishing, the searches, the actions on the selected row. Commands whose
// windows are not part of this build stay visible but cannot be chosen. The main window connects
// the buttons. User-interface thread only.
#include <QWidget>

class QToolButton;

class TMainToolBar : public QWidget {
public:
    explicit TMainToolBar(QWidget* parent);

    QToolButton* btnGeneralMessage = nullptr;
    QToolButton* btnReleaseSource = nullptr;
    QToolButton* btnReleaseCheYuan = nullptr;
    QToolButton* btnReleaseSpecialLine = nullptr;
    QToolButton* btnSourceSearch = nullptr;
    QToolButton* btnCarSourceSearch = nullptr;
    QToolButton* btnSpecialLineSearch = nullptr;
    QToolButton* btnMobileSMS1 = nullptr;
    QToolButton* btnSizeSMS1 = nullptr;
    QToolButton* btnBox1 = nullptr;
};
