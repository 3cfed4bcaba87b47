#pragma once
// TMainMenu: the main window's menu bar. Most items open a window of another folder (through
// WindowOpeners) or a page of one of the service's web sites (hosts from the settings file); the
// kind items switch the lists; "更改用户", "退出" and "在线升级" end this window's session.
// User-interface thread only.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class TMainLists;

class TMainMenu : public QObject {
public:
    // Fills the window's menu bar; the menu belongs to the window. lists must outlive it.
    TMainMenu(QMainWindow& window, TMainLists& lists);

    // Replaces the desktop's default handler of web addresses (tests).
    void SetUrlOpener(std::function<void(const QUrl&)> opener);
    QUrl MemberCentreUrl(const QString& page) const;

    void N15Click();  // "更改用户"
    void N16Click();  // "退出": confirm, log out and end
    void N19Click();  // "在线升级": end and start the updater

private:
    void Build();
    QAction* AddWindowItem(QMenu* menu, const QString& caption, const char* name, const QString& windowClass,
                           const QVariantMap& values = {});
    QAction* AddWebItem(QMenu* menu, const QString& caption, const char* name, const QString& site,
                        const QString& path);
    void OpenUrl(const QUrl& url);

    QMainWindow& m_window;
    TMainLists& m_lists;
    std::function<void(const QUrl&)> m_urlOpener;
};
