#pragma once

// The updater's one window. It turns button presses into UpdateEngine calls and the engine's results
// into rows, states, progress and status texts; the rules live in the engine and its units.

#include "UpdateEngine.h"

#include <QMainWindow>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class TFrmAutoUpdate : public QMainWindow {
    Q_OBJECT
public:
    enum class MessageKind { Information, Error };
    // Shows a message box and returns when it is dismissed; tests put a recorder here.
    using MessageHook = std::function<void(MessageKind kind, const QString& caption, const QString& text)>;
    // Starts a program without arguments and without waiting for it.
    using StartHook = std::function<void(const QString& program)>;

    // programDirectory (ending with "/") holds tmp.ini, update.ini and the downloaded files;
    // applicationDirectory is where the client program is started from.
    TFrmAutoUpdate(const QString& programDirectory, const QUrl& manifestUrl,
                   const QString& applicationDirectory, QWidget* parent = nullptr);

    void SetMessageHook(MessageHook hook) { m_showMessage = std::move(hook); }
    void SetStartHook(StartHook hook) { m_startProgram = std::move(hook); }

    void btn1Click();
    void btn2Click();
    void btn3Click();

    void idhtp1WorkBegin(qint64 workCountMax);
    void idhtp1Work(qint64 workCount);
    void idhtp1WorkEnd();

private:
    enum Column { ColName, ColSize, ColDate, ColUrl, ColState };

    void CheckFinished(const CheckResult& result);
    void DownloadNext();
    void RowDone();
    void SetStatus(const QString& text);
    void ReportFileFailure();

    UpdateEngine* m_engine;
    QString m_applicationDirectory;
    QList<UpdateItem> m_items;  // one per row of lv1
    int m_row = -1;             // the row being downloaded
    int m_fetched = 0;          // of the current run
    int m_failed = 0;

    QTreeWidget* m_lv1;
    QProgressBar* m_pb1;
    QProgressBar* m_pb2;
    QPushButton* m_btn1;
    QPushButton* m_btn2;
    QPushButton* m_btn3;
    QLabel* m_stat1;

    MessageHook m_showMessage;
    StartHook m_startProgram;
};
