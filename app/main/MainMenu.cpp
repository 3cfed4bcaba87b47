/*
 * Builds the main window's menu bar once, at construction, and wires each item to one of three
 * kinds of target. Window items open a form through WindowOpeners and are enabled only when that
 * form can be opened. Web items open a site page through OpenUrl, which uses the handler set with
 * SetUrlOpener or else the desktop's default. The kind items call TMainLists::ShowKindFromMenu,
 * and a few items call the session operations N15Click, N16Click and N19Click. Every item carries
 * its short name as objectName, so it can be found by name.
 */
#include "MainMenu.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "IconSet.h"
#include "MainLists.h"
#include "Settings.h"
#include "WindowManagerCell.h"
#include "WindowOpeners.h"

#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Icons come from the data module's image list; without a data module every item simply has no
// icon.
QIcon MainMenuIcon(int index)
{
    return DataModule1 ? DataModule1->il1.Icon(index) : QIcon();
}

// The default icon index of -1 leaves the item without an icon. Each caller decides afterwards
// whether to enable, hide or connect the action.
QAction* AddAction(QMenu* menu, const QString& caption, const char* name, int icon = -1)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    if (icon >= 0) action->setIcon(MainMenuIcon(icon));
    return action;
}

}  // namespace

// The window becomes the QObject parent, so this object is deleted together with the window. The
// lists are held by reference and must outlive it.
TMainMenu::TMainMenu(QMainWindow& window, TMainLists& lists)
    : QObject(&window), m_window(window), m_lists(lists)
{
    Build();
}

// With no opener set, or after an empty one is set, OpenUrl falls back to QDesktopServices.
void TMainMenu::SetUrlOpener(std::function<void(const QUrl&)> opener)
{
    m_urlOpener = std::move(opener);
}

void TMainMenu::OpenUrl(const QUrl& url)
{
    if (m_urlOpener)
        m_urlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

// The window class and the values are captured by copy, so each trigger opens a fresh form with
// the same initial values. The availability check is made once, when the item is built.
QAction* TMainMenu::AddWindowItem(QMenu* menu, const QString& caption, const char* name,
                                  const QString& windowClass, const QVariantMap& values)
{
    QAction* action = AddAction(menu, caption, name);
    // A window that is not part of this build leaves its item visible but unavailable.
    action->setEnabled(WindowOpeners::Has(windowClass));
    connect(action, &QAction::triggered, this,
            [this, windowClass, values] { WindowOpeners::Open(windowClass, &m_window, values); });
    return action;
}

// The address is site and path joined with nothing in between. Each site setting must therefore
// end with its own separator, for example a site ending in "/" plus "map.aspx".
QAction* TMainMenu::AddWebItem(QMenu* menu, const QString& caption, const char* name, const QString& site,
                               const QString& path)
{
    QAction* action = AddAction(menu, caption, name, IconSet::kMenuWeb);
    connect(action, &QAction::triggered, this, [this, site, path] { OpenUrl(QUrl(site + path)); });
    return action;
}

// The query holds the login name, the hex MD5 of the session password, and the page number, in
// that order.
QUrl TMainMenu::MemberCentreUrl(const QString& page) const
{
    // The site signs the user in from these values; the name is encoded so that it stays one value.
    QUrl url(AppSettings().MainSite + QStringLiteral("member/tempPage.aspx"));
    const QByteArray query = "u_name=" + QUrl::toPercentEncoding(QString::fromStdString(SessionLoginName)) +
                             "&u_pwd=" + QByteArray::fromStdString(Md5Hex(SessionPassword)) +
                             "&page=" + QUrl::toPercentEncoding(page);
    // Percent-encoding and hex leave only ASCII, so fromLatin1 keeps the bytes unchanged.
    // StrictMode takes the already encoded text as it stands and does not encode it a second time.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void TMainMenu::Build()
{
    const TAppSettings& sites = AppSettings();
    QMenuBar* bar = m_window.menuBar();

    QMenu* system = bar->addMenu(QStringLiteral("系统设置(&C)"));
    AddWindowItem(system, QStringLiteral("系统设置"), "N10", QStringLiteral("TFrmSystemSet"))
        ->setIcon(MainMenuIcon(IconSet::kMenuSettings));
    system->addSeparator();
    connect(AddAction(system, QStringLiteral("更改用户"), "N15", IconSet::kMenuChangeUser),
            &QAction::triggered, this, [this] { N15Click(); });
    connect(AddAction(system, QStringLiteral("退出"), "N16", IconSet::kMenuExit), &QAction::triggered, this,
            [this] { N16Click(); });

    // The kind codes here match TMainLists: "1" combined, "2" cargo, "3" vehicle and "4" special
    // lines. Choosing one goes through ShowKindFromMenu, so a server result gives way to the local
    // list of that kind.
    QMenu* info = bar->addMenu(QStringLiteral("信息查询(&W)"));
    const struct {
        const char* name;
        const char* caption;
        const char* kind;
    } kinds[] = {{"N66", "综合信息", "1"},
                 {"N67", "货源信息", "2"},
                 {"N68", "车源信息", "3"},
                 {"N69", "专线信息", "4"}};
    for (const auto& item : kinds) {
        const QString kind = QLatin1String(item.kind);
        // Captions in these tables are narrow UTF-8 literals, hence fromUtf8. The object names and
        // kind codes are plain ASCII, hence QLatin1String.
        connect(AddAction(info, QString::fromUtf8(item.caption), item.name, IconSet::kMenuList),
                &QAction::triggered, this, [this, kind] { m_lists.ShowKindFromMenu(kind); });
    }
    info->addSeparator();
    AddWindowItem(info, QStringLiteral("搜索记录"), "N70", QStringLiteral("TfrmMySearchRecord"))
        ->setIcon(MainMenuIcon(IconSet::kMenuSearch));
    info->addSeparator();
    AddWebItem(info, QStringLiteral("物流公司"), "N72", sites.CompanySite,
               QStringLiteral("hylist-199-0-0-0-0.html"));
    AddWebItem(info, QStringLiteral("发货企业"), "N73", sites.CompanySite,
               QStringLiteral("hylist-195-0-0-0-0.html"));

    // The publish manager uses its own numbering: "1" cargo, "2" vehicle, "3" special line and "4"
    // orders. This is one lower than the list kinds of the information menu.
    QMenu* publish = bar->addMenu(QStringLiteral("发布管理(&A)"));
    const QString manage = QStringLiteral("TCarManageform");
    const auto manageValues = [](const char* kind, const QString& caption) {
        return QVariantMap{{QStringLiteral("InfoKind"), QLatin1String(kind)},
                           {QStringLiteral("Caption"), caption}};
    };
    AddWindowItem(publish, QStringLiteral("货源管理"), "N63", manage,
                  manageValues("1", QStringLiteral("货源管理")));
    AddWindowItem(publish, QStringLiteral("车源管理"), "N64", manage,
                  manageValues("2", QStringLiteral("车源管理")));
    AddWindowItem(publish, QStringLiteral("专线管理"), "N65", manage,
                  manageValues("3", QStringLiteral("专线管理")));
    // A hidden item still exists, with its name and connection, and it can be shown again with
    // setVisible(true).
    AddWindowItem(publish, QStringLiteral("订制管理"), "N1", manage,
                  manageValues("4", QStringLiteral("订制管理")))
        ->setVisible(false);
    // What was submitted while the connection was down waits here until it is sent or cancelled.
    AddWindowItem(publish, QStringLiteral("发件箱"), "NOutbox", QStringLiteral("TFrmOutbox"));

    // Both order items open the same form, told apart only by OrderType "0" or "1" and by their
    // caption.
    QMenu* orders = bar->addMenu(QStringLiteral("我的订制(&B)"));
    const QString orderManage = QStringLiteral("TfrmOrderManage");
    AddWindowItem(orders, QStringLiteral("线路订制"), "N60", orderManage,
                  {{QStringLiteral("OrderType"), QStringLiteral("0")},
                   {QStringLiteral("Caption"), QStringLiteral("线路订制")}});
    AddWindowItem(orders, QStringLiteral("临时订制"), "N61", orderManage,
                  {{QStringLiteral("OrderType"), QStringLiteral("1")},
                   {QStringLiteral("Caption"), QStringLiteral("临时订制")}})
        ->setVisible(false);
    AddWindowItem(orders, QStringLiteral("我的信息"), "N62", QStringLiteral("TfrmMyOrderInfo"));

    QMenu* news = bar->addMenu(QStringLiteral("资讯中心(&F)"));
    AddWebItem(news, QStringLiteral("国内资讯"), "N47", sites.NewsSite, QStringLiteral("NewsList_6.html"));
    AddWebItem(news, QStringLiteral("国际资讯"), "N48", sites.NewsSite, QStringLiteral("NewsList_7.html"));
    AddWebItem(news, QStringLiteral("物流人物"), "N51", sites.NewsSite, QStringLiteral("NewsList_36.html"));
    AddWebItem(news, QStringLiteral("政策法规"), "N52", sites.NewsSite, QStringLiteral("NewsList_13.html"));
    AddWebItem(news, QStringLiteral("展会信息"), "N53", sites.NewsSite, QStringLiteral("NewsList_25.html"));
    AddWebItem(news, QStringLiteral("物流数据"), "N55", sites.NewsSite, QStringLiteral("NewsList_38.html"));
    AddWebItem(news, QStringLiteral("图说天下"), "N57", sites.NewsSite, QStringLiteral("PicList.html"));
    AddWebItem(news, QStringLiteral("视频播报"), "N58", sites.NewsSite, QStringLiteral("Video.html"));

    // The member pages are opened signed in, through MemberCentreUrl, and each entry passes its
    // own page number.
    QMenu* member = bar->addMenu(QStringLiteral("会员中心(&T)"));
    AddWebItem(member, QStringLiteral("我的网站"), "N35", sites.CompanySite,
               QStringLiteral("wl/Default-220731.html"));
    const struct {
        const char* name;
        const char* caption;
        const char* page;
    } memberPages[] = {{"N36", "会员中心", "1"}, {"N37", "我的财务", "2"}, {"N39", "我的订阅", "2"}};
    for (const auto& item : memberPages) {
        const QString page = QLatin1String(item.page);
        connect(AddAction(member, QString::fromUtf8(item.caption), item.name, IconSet::kMenuUser),
                &QAction::triggered, this, [this, page] { OpenUrl(MemberCentreUrl(page)); });
    }
    member->addSeparator();
    AddWindowItem(member, QStringLiteral("站内短信"), "N41", QStringLiteral("TfrmMySiteSMSInfo"))
        ->setIcon(MainMenuIcon(IconSet::kMenuMessage));
    AddWindowItem(member, QStringLiteral("我的收藏"), "N43", QStringLiteral("TfrmMyCollectionInfo"))
        ->setIcon(MainMenuIcon(IconSet::kMenuFavourite));
    AddWindowItem(member, QStringLiteral("修改资料"), "N44", QStringLiteral("TFrmUserInfo"));
    AddWindowItem(member, QStringLiteral("加分记录"), "N46", QStringLiteral("TfrmMyAddCentRecord"))
        ->setVisible(false);

    QMenu* tools = bar->addMenu(QStringLiteral("常用工具(&S)"));
    AddWebItem(tools, QStringLiteral("电子地图"), "N26", sites.ToolsSite, QStringLiteral("map.aspx"));
    // These tools have no page; their items are shown but lead nowhere.
    const struct {
        const char* name;
        const char* caption;
    } idleTools[] = {{"N27", "天气查询"},
                     {"N28", "违章积分查询"},
                     {"N32", "城市线路查询"},
                     {"N33", "高速公路查询"},
                     {"N34", "路况信息查询"}};
    // These items have no connection, and disabling them keeps a click from looking as if it did
    // anything.
    for (const auto& item : idleTools)
        AddAction(tools, QString::fromUtf8(item.caption), item.name)->setEnabled(false);

    QMenu* services = bar->addMenu(QStringLiteral("服务查询(&X)"));
    AddWindowItem(services, QStringLiteral("服务查询"), "N23", QStringLiteral("TFrmServiceSearch"));
    AddWindowItem(services, QStringLiteral("资费查询"), "N24", QStringLiteral("TFrmTariffSearch"));

    // Both help entries lead to the same page of the help site; only the first one has an icon.
    QMenu* help = bar->addMenu(QStringLiteral("软件帮助(&K)"));
    AddWebItem(help, QStringLiteral("帮助中心"), "N17", sites.HelpSite, QStringLiteral("Services_180.html"))
        ->setIcon(MainMenuIcon(IconSet::kMenuHelp));
    AddWebItem(help, QStringLiteral("联系客服"), "N18", sites.HelpSite, QStringLiteral("Services_180.html"));
    connect(AddAction(help, QStringLiteral("在线升级"), "N19", IconSet::kMenuUpdate), &QAction::triggered,
            this, [this] { N19Click(); });
    AddWebItem(help, QStringLiteral("关于我们"), "N20", sites.MainSite, QStringLiteral("About_2.html"));
}

void TMainMenu::N15Click()
{
    WindowManager::ChangeUser(&m_window);
}

// Declining the confirmation leaves everything as it was. Otherwise the user connection is logged
// out, when a data module exists, before the window manager ends and the window closes.
void TMainMenu::N16Click()
{
    if (!AppMessage::Confirm(&m_window, QStringLiteral("是否确认退出软件？"), QStringLiteral("退出确认")))
        return;
    if (DataModule1) DataModule1->UserConnLogout();
    WindowManager::Terminate();
    m_window.close();
}

void TMainMenu::N19Click()
{
    WindowManager::StartUpdater();
}
