#pragma once
// TFrmArea: the map of China on which the user picks a departure or arrival area. Each
// province-level region is a link; Macau and Taiwan are picked at once, any other region opens
// its tree (TFrmProvince) and a double-click there picks a city or county.
//
// How a window uses it: create it owned by that window, set CallerCode, exec(). When the map
// closes with a pick it writes PickedName and the id value into the owner's two target widgets by
// CallerCode (AreaPick.h); closing without a pick (Esc, the close button) leaves both as they
// were. The caller reads nothing after exec() returns. User-interface thread only.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TFrmArea : public QDialog {
public:
    static constexpr int kMapWidth = 617;
    static constexpr int kMapHeight = 568;
    static constexpr const char* kMapPictureFile = "china-map.png";

    explicit TFrmArea(QWidget* parent = nullptr);

    QString CallerCode;
    QString PickedName;
    QString PickedIdList;
    QString PickedId;

    // A click on the region link with that name.
    void cxhyprlnkdtmapClick(const QString& name);

    // The 34 region links, by their text.
    QPushButton* MapLink(const QString& name) const;
    QList<QPushButton*> MapLinks() const;
    // The map picture the build delivers beside the executable; empty when none is found.
    static QString MapPicturePath();

    QLabel* imgMap = nullptr;

    // Every close ends here, whatever closed the window: the write-back runs once per showing.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // picked: the window closes on a pick (accepted), not on Esc or its close button.
    void FormClose(bool picked);

    bool m_closed = false;
};
