// The main window against a kestrix-node --demo: one-week server searches with paging, and
// information pushed after a second client published it.
#include "MainWindowFixture.h"

#include "MainLists.h"
#include "MainPushes.h"
#include "QtPrint.h"

#include "DataModuleCell.h"
#include "DllPlugin.h"
#include "IniProfile.h"
#include "Login.h"
#include "NodeProcess.h"
#include "ServerCall.h"
#include "SiteMessageCount.h"
#include "UserConnection.h"
#include "VxParcel.h"
#include "WireProtocol.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <set>

namespace {

// The dispatchers of the connection and the receiver deliver a push within a few hundred ms.
constexpr int kPushDeadlineMs = 1000;

// Polls the condition, running the Qt event loop for at most 20 ms between checks, and returns
// false once more than timeoutMs has passed. A condition that already holds returns true without
// processing any events. Pushes and timers reach the window only through this loop, so a plain
// sleep would never see them arrive.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

// Each test gets its own node in demo mode and a data module logged in as the first demo account.
// The window is created by ShowLiveForm, after the test has put its server data in place.
class MainWindowNodeFixture : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        TNodeOptions options;
        options.demo = true;
        m_node = std::make_unique<TNodeProcess>(options);
        // An ASSERT in SetUp ends the test before its body runs. No body therefore runs without a
        // started node and at least two demo accounts; StartSecondClient takes the second one.
        ASSERT_TRUE(m_node->Started()) << m_node->Error();
        ASSERT_GE(m_node->DemoAccounts().size(), 2u);

        // The node's three ports go into the config file under "Connection" before the data module
        // is created and logs in.
        IniProfile conf(m_dir.filePath(QLatin1String(Settings::kConfFileName)),
                        IniProfile::Create::OwnerOnly);
        conf.WriteInteger("Connection", "RootNodeAddressingPort", m_node->AddressingPort());
        conf.WriteInteger("Connection", "UserNodeMsgPort", m_node->MessagePort());
        conf.WriteInteger("Connection", "UserNodeTaskPort", m_node->TaskPort());
        m_module = std::make_unique<TDataModule1>();
        // The global points into m_module for the whole test; TearDown clears it before the module
        // is destroyed.
        DataModule1 = m_module.get();
        m_module->DataModuleCreate();

        const TNodeProcess::Account& user = m_node->DemoAccounts()[0];
        ASSERT_TRUE(LoginResult::IsSuccess(m_module->CheckUserInfo(user.loginName, user.password)));
        ASSERT_TRUE(LoginResult::IsSuccess(m_module->UserConnLogin(user.loginName, user.password)));
        // PublishOnServer and the site-message test write SessionUserId straight into their SQL,
        // so it must be filled by the login.
        ASSERT_FALSE(SessionUserId.empty());
    }

    // Teardown runs in reverse dependency order. The window goes first. The second connection is
    // then disconnected, and its plugin is released before the connection it points to. The first
    // user logs out next, and the node stops last, after all its clients are gone.
    void TearDown() override
    {
        m_form.reset();
        if (m_second) m_second->Disconnect();
        m_secondPlugin.reset();
        m_second.reset();
        if (m_module) m_module->UserConnLogout();
        DataModule1 = nullptr;
        m_module.reset();
        m_node.reset();
        MainWindowFixture::TearDown();
    }

    // Cargo sources of the logged-in user on the server, published `daysAgo` days ago.
    void PublishOnServer(int count, int start, int arrived, int daysAgo)
    {
        // With daysAgo 3, AddTime lies three days back: older than the two-day local mirror, yet
        // inside the one-week server search.
        const std::string added = DateTimeText(QDateTime::currentDateTime().addDays(-daysAgo));
        std::string values;
        // One insert carries every row. For count 2 the values read
        // (s,a,'货物0',uid,'t'),(s,a,'货物1',uid,'t'), with a comma only before each row after the
        // first.
        for (int i = 0; i < count; ++i) {
            if (i) values += ",";
            values += "(" + std::to_string(start) + "," + std::to_string(arrived) + ",'货物" +
                      std::to_string(i) + "'," + SessionUserId + "," + SqlQuote(added) + ")";
        }
        // Runs through the first user's plugin with a null connection. An ASSERT failing here only
        // returns from this helper.
        ASSERT_TRUE(
            TServerCall(m_module->dlplgn1, nullptr)
                .Exec("insert into T_SourceInformation(StartArea,ArrivedArea,FoodName,UserId,AddTime) "
                      "values" +
                      values));
    }

    // A second client, logged in as the second demo user.
    void StartSecondClient()
    {
        const TNodeProcess::Account& other = m_node->DemoAccounts()[1];
        // The second connection uses this node as both root and user node, with the node's key,
        // id, address and all three ports, so both clients meet on one node.
        m_second = std::make_unique<TUserConnection>();
        m_second->SetTransferKey(TNodeProcess::kTransferKey);
        m_second->SetRootNodeId(TNodeProcess::kNodeId);
        m_second->SetUserNodeId(TNodeProcess::kNodeId);
        m_second->SetRootNodeAddress(m_node->Address());
        m_second->SetUserNodeAddress(m_node->Address());
        m_second->SetRootNodeAddressingPort(m_node->AddressingPort());
        m_second->SetUserNodeMsgPort(m_node->MessagePort());
        m_second->SetUserNodeTaskPort(m_node->TaskPort());
        m_second->SetUserId(other.loginName);
        m_second->SetUserPassword(other.password);
        // Connect comes before Login, and both must succeed before the plugin is bound to this
        // connection.
        ASSERT_TRUE(m_second->Connect());
        ASSERT_TRUE(m_second->Login());
        m_secondPlugin = std::make_unique<TDllPlugin>();
        // The plugin keeps a raw pointer to m_second, which is why TearDown releases the plugin
        // first.
        m_secondPlugin->SetUserConnection(m_second.get());
        m_secondPlugin->SetTargetNodeId(TNodeProcess::kNodeId);
        m_secondPlugin->SetTargetDatabaseId("LDB");
        // The inserts of the second client need its numeric UserId, not its login name, so it is
        // read from T_User once here.
        m_secondUserId =
            TServerCall(m_secondPlugin.get(), m_second.get())
                .Value("select UserId from T_User where LoginName=" + SqlQuote(other.loginName), "UserId");
        ASSERT_FALSE(m_secondUserId.empty());
    }

    // Publishes through "CSPlugin_Add" as the second client; the new key.
    std::string SecondClientAdds(const std::string& insert)
    {
        // The parcel holds the target node, target user type, broadcast mode and the SQL text. The
        // tests that call this expect the new row to reach the first client's window afterwards.
        TVxParcel in;
        in.PutString(PluginContract::kItemTargetNodeId, TNodeProcess::kNodeId);
        in.PutInteger(PluginContract::kItemTargetUserType, PluginContract::kTargetUserType);
        in.PutInteger(PluginContract::kItemBroadcastMode, PluginContract::kBroadcastMode);
        in.PutCodePageString(PluginContract::kItemSqlText, insert);
        TVxParcel out;
        // On failure, the plugin's last error code and text become a non-fatal failure and an
        // empty key is returned. Every caller checks for that key with ASSERT_FALSE.
        if (!m_secondPlugin->BinaryRPC(std::string(PluginContract::kCSPluginAdd), "", in, out)) {
            std::string code, text;
            m_secondPlugin->GetLastError(code, text);
            ADD_FAILURE() << code << " " << text;
            return {};
        }
        return out.GetCodePageString(PluginContract::kItemResultValue);
    }

    // The statement of a cargo source of the second client, published now.
    std::string CargoInsert(int start, int arrived, const std::string& goods, const std::string& note) const
    {
        // getdate() stamps the row with the server's current time, so the entry counts as just
        // published.
        return "insert into T_SourceInformation(StartArea,ArrivedArea,FoodName,InforNote,UserId,AddTime) "
               "values(" +
               std::to_string(start) + "," + std::to_string(arrived) + "," + SqlQuote(goods) + "," +
               SqlQuote(note) + "," + m_secondUserId + ",getdate())";
    }

    TMainForm& ShowLiveForm()
    {
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // Waits up to 10 s for the push receiver to become active. This is an EXPECT, so a late
        // receiver fails the test but the test still runs on.
        EXPECT_TRUE(WaitFor([this] { return m_form->PushesActive(); }, 10000));
        return *m_form;
    }

    void SearchWith(const QString& result)
    {
        // The answer is captured by value, so the runner outlives this call. Every later search
        // click gets the same string until SearchWith is called again.
        WindowOpeners::SetSearchRunner(
            [result](QWidget*, const QString&, const QString&, const QString&) { return result; });
    }

    std::set<QString> Ids() const
    {
        // Turning the Id column into a set makes the comparisons ignore row order and repeated
        // ids.
        const QStringList ids = Column(ListColumn::Id);
        return {ids.begin(), ids.end()};
    }

    std::unique_ptr<TNodeProcess> m_node;
    std::unique_ptr<TDataModule1> m_module;
    std::unique_ptr<TUserConnection> m_second;
    std::unique_ptr<TDllPlugin> m_secondPlugin;
    std::string m_secondUserId;
};

// The trailing 1 of the answer is what these tests pair with ServerMode "1"; in the local searches
// a trailing 0 leaves it "0". The rows were published three days ago, so only a server search can
// find them.
TEST_F(MainWindowNodeFixture, WeekSearchFromAProvinceListsServerPages)
{
    PublishOnServer(30, Area::kNanjing, Area::kXuanwu, 3);  // older than the two-day mirror
    // The scope is "10," followed by the child area ids of 10. These are the same ids the row
    // check below turns into names.
    const QString jiangsu = QStringLiteral("10,") + QString::fromStdString(GetChildAreaIds("10"));
    SearchWith(QStringLiteral("1-") + jiangsu + QStringLiteral("-0-1-1"));
    TMainForm& form = ShowLiveForm();

    form.btnSourceSearch->click();
    EXPECT_EQ(form.State().ServerMode, QStringLiteral("1"));
    EXPECT_TRUE(form.rbSourceInfo->isChecked());
    EXPECT_EQ(form.lbl4->text(), QStringLiteral("货源信息列表"));
    const int records = form.State().RecordCount;
    // The count is at least 30, because the demo data may hold matching rows besides the 30
    // published here; pages hold 27 rows.
    ASSERT_GE(records, 30);
    EXPECT_EQ(form.edtAllPagesEdit12->text(), QString::number(PageCountFor(records, 27)));
    EXPECT_EQ(form.edtCurrentPageEdit12->text(), QStringLiteral("1"));
    ASSERT_EQ(form.GridRowCount(), 27);
    EXPECT_EQ(form.Lists().FilterSummary(), QStringLiteral("搜索：江苏省 → 全国（服务器上一周内的结果）"));

    // Every row departs from Jiangsu or one of its cities.
    std::set<QString> jiangsuNames = {QStringLiteral("江苏省")};
    // Collects the names of area 10 and each of its children; every departure shown must be one of
    // them.
    for (const std::string& id : SplitString(GetChildAreaIds("10"), ","))
        jiangsuNames.insert(QString::fromStdString(GetAreaNameById(std::stoi(id))));
    for (const QString& start : Column(ListColumn::Start))
        EXPECT_TRUE(jiangsuNames.count(start)) << start.toStdString();
    EXPECT_EQ(form.GridCell(0, ListColumn::Kind), QStringLiteral("货源信息"));

    // Page 2 must share no id with page 1, and going back must bring exactly page 1's ids again.
    const std::set<QString> first = Ids();
    form.btn3->click();
    EXPECT_EQ(form.edtCurrentPageEdit12->text(), QStringLiteral("2"));
    ASSERT_GT(form.GridRowCount(), 0);
    for (const QString& id : Ids()) EXPECT_FALSE(first.count(id)) << "page 2 repeats " << id.toStdString();
    form.btn1->click();
    EXPECT_EQ(Ids(), first);
    // There is one search record. Its SearchPage 1 and ArrivedArea 0 come from the first and third
    // fields of "1-...-0-1-1".
    EXPECT_EQ(CacheCount("select SearchPage||'/'||ArrivedArea from T_SoftSearchRecord"), "1/0");

    // A change of kind leaves the server result and its filter behind.
    form.rbCarInfo->click();
    EXPECT_EQ(form.State().ServerMode, QStringLiteral("0"));
    EXPECT_TRUE(form.State().Filter.isEmpty());
    EXPECT_EQ(form.lbl4->text(), QStringLiteral("车源信息列表"));
}

TEST_F(MainWindowNodeFixture, ServerResultOfOnePageStaysOnIt)
{
    // 27 rows fill exactly one page of 27, so the pager reads 1/1 and a next-page click has
    // nowhere to go.
    PublishOnServer(27, Area::kNanjing, 320104, 3);
    SearchWith(QStringLiteral("1-0-320104-1-1"));
    TMainForm& form = ShowLiveForm();
    form.btnSourceSearch->click();
    EXPECT_EQ(form.State().RecordCount, 27);
    EXPECT_EQ(form.edtAllPagesEdit12->text() + '/' + form.edtCurrentPageEdit12->text(),
              QStringLiteral("1/1"));
    form.btn3->click();
    EXPECT_EQ(form.edtCurrentPageEdit12->text(), QStringLiteral("1"));
    EXPECT_EQ(form.GridRowCount(), 27);

    // A special-line search without a match still switches the kind. The empty result is a single
    // note row whose text sits in column 0.
    SearchWith(QStringLiteral("3-0-320105-1-1"));  // no vehicle goes there
    form.btnSpecialLineSearch->click();
    EXPECT_TRUE(form.rbSpecialInfo->isChecked());
    ASSERT_EQ(form.GridRowCount(), 1);
    EXPECT_EQ(form.GridCell(0, 0), QStringLiteral("没有找到符合条件的信息"));
}

TEST_F(MainWindowNodeFixture, PublishedInformationIsPushedToTheOpenList)
{
    TMainForm& form = ShowLiveForm();
    ASSERT_NO_FATAL_FAILURE(StartSecondClient());
    // An empty list's one grid row is the note, not an entry. In that case 1 row minus 1 gives
    // before = 0.
    const int before = form.GridRowCount() - (form.EmptyNote().isEmpty() ? 0 : 1);

    const std::string key = SecondClientAdds(
        "insert into T_SourceInformation(StartArea,ArrivedArea,FoodName,InforNote,UserId,AddTime) values(" +
        std::to_string(Area::kNanjing) + "," + std::to_string(Area::kShanghai) + ",'推送钢材','刚发布'," +
        m_secondUserId + ",getdate())");
    ASSERT_FALSE(key.empty());
    // Pushed rows go on top of the open list, so the new key in row 0 shows the push arrived
    // within the deadline.
    EXPECT_TRUE(WaitFor([&] { return form.GridCell(0, ListColumn::Id) == QString::fromStdString(key); },
                        kPushDeadlineMs));
    EXPECT_EQ(form.GridRowCount(), before + 1);
    EXPECT_EQ(form.GridCell(0, ListColumn::Kind), QStringLiteral("货源信息"));
    EXPECT_EQ(form.GridCell(0, ListColumn::Note), QStringLiteral("刚发布"));
    EXPECT_EQ(form.GridCell(0, ListColumn::Start), QStringLiteral("南京市"));
    EXPECT_EQ(form.GridCell(0, ListColumn::UserId), QString::fromStdString(m_secondUserId));
    // The push also wrote the row into the local cache.
    EXPECT_EQ(CacheCount("select count(*) from T_SourceInformation where InforId=" + key), "1");

    // On the cargo-only list a pushed vehicle is stored but not shown. The wait is on the cache
    // because the grid must stay as it was.
    form.rbSourceInfo->click();
    const QStringList shown = Column(ListColumn::Id);
    const std::string car = SecondClientAdds(
        "insert into T_CarInformation(Title,StartArea,ArrivedArea,CarNote,UserId,AddTime) values('回程车'," +
        std::to_string(Area::kShanghai) + "," + std::to_string(Area::kNanjing) + ",'求货'," + m_secondUserId +
        ",getdate())");
    ASSERT_FALSE(car.empty());
    EXPECT_TRUE(WaitFor(
        [&] { return CacheCount("select count(*) from T_CarInformation where InforId=" + car) == "1"; },
        kPushDeadlineMs));
    EXPECT_EQ(Column(ListColumn::Id), shown);
}

// Two clients: the second deletes and edits entries it published; this window's open list follows
// within a second: the deleted entry leaves (and is reported to the detail views), the edited one
// is shown once, where it stood.
TEST_F(MainWindowNodeFixture, DeletionsAndEditsOfAnotherClientReachTheOpenList)
{
    TMainForm& form = ShowLiveForm();
    ASSERT_NO_FATAL_FAILURE(StartSecondClient());
    std::vector<std::pair<QString, std::vector<qint64>>> deleted;
    // Collects each report of deleted entries with its kind and keys, so that a deletion can be
    // told from an edit.
    form.Pushes().OnEntriesDeleted = [&](const QString& kind, const std::vector<qint64>& keys) {
        deleted.emplace_back(kind, keys);
    };
    const auto insert = [this](const std::string& goods, const std::string& note) {
        return CargoInsert(Area::kNanjing, Area::kShanghai, goods, note);
    };
    std::vector<QString> keys;
    for (const char* goods : {"钢材", "水泥", "化肥"}) {
        keys.push_back(QString::fromStdString(SecondClientAdds(insert(goods, "原说明"))));
        ASSERT_FALSE(keys.back().isEmpty());
    }
    // All three keys must be listed before the row count is taken, because the later counts are
    // relative to it.
    ASSERT_TRUE(WaitFor([&] { return Ids().count(keys[0]) && Ids().count(keys[1]) && Ids().count(keys[2]); },
                        kPushDeadlineMs));
    const int shown = form.GridRowCount();

    // Delete and Edit run as the second client, so the change can reach this window only by push.
    TServerCall second(m_secondPlugin.get(), m_second.get());
    ASSERT_TRUE(second.Delete("delete from T_SourceInformation where InforId=" + keys[0].toStdString()))
        << second.ErrorText();
    EXPECT_TRUE(WaitFor([&] { return !Ids().count(keys[0]); }, kPushDeadlineMs));
    EXPECT_EQ(form.GridRowCount(), shown - 1);
    EXPECT_EQ(CacheCount("select count(*) from T_SourceInformation where InforId=" + keys[0].toStdString()),
              "0");
    ASSERT_EQ(deleted.size(), 1u);
    // Kind "1" is the kind of cargo sources, and the reported key is the one deleted.
    EXPECT_EQ(deleted[0].first, QStringLiteral("1"));
    EXPECT_EQ(deleted[0].second, std::vector<qint64>{keys[0].toLongLong()});

    // The row of keys[1] is taken before the edit, because the edited entry must come back in that
    // same row.
    const int at = static_cast<int>(Column(ListColumn::Id).indexOf(keys[1]));
    ASSERT_GE(at, 0);
    // Edit removes the old key and inserts the entry again with a new note. The old key leaving
    // the grid is the sign that the push landed.
    ASSERT_TRUE(second.Edit("delete from T_SourceInformation where InforId=" + keys[1].toStdString(),
                            insert("水泥", "改过的说明")))
        << second.ErrorText();
    EXPECT_TRUE(WaitFor([&] { return !Ids().count(keys[1]); }, kPushDeadlineMs));
    EXPECT_EQ(form.GridCell(at, ListColumn::Note), QStringLiteral("改过的说明"));
    EXPECT_EQ(Column(ListColumn::Note).count(QStringLiteral("改过的说明")), 1);
    EXPECT_EQ(form.GridRowCount(), shown - 1);
    EXPECT_EQ(deleted.size(), 1u);  // an edit is no deletion
    // Three entries started with '原说明'; one was deleted and one rewritten, which leaves one in the
    // cache.
    EXPECT_EQ(CacheCount("select count(*) from T_SourceInformation where InforNote='原说明'"), "1");
}

// A one-week server result on screen takes what is published for it on top of its first page,
// counts it, and lets deleted entries go; entries of other routes stay out.
TEST_F(MainWindowNodeFixture, ServerResultFollowsPushedChanges)
{
    PublishOnServer(3, Area::kNanjing, 320104, 3);
    SearchWith(QStringLiteral("1-0-320104-1-1"));
    TMainForm& form = ShowLiveForm();
    ASSERT_NO_FATAL_FAILURE(StartSecondClient());
    form.btnSourceSearch->click();
    ASSERT_EQ(form.State().ServerMode, QStringLiteral("1"));
    ASSERT_EQ(form.State().RecordCount, 3);

    // Of the two new rows, only the one to 320104 matches the search on screen; the one to
    // Shanghai must stay out.
    const QString elsewhere = QString::fromStdString(
        SecondClientAdds(CargoInsert(Area::kNanjing, Area::kShanghai, "钢材", "别处")));
    const QString here =
        QString::fromStdString(SecondClientAdds(CargoInsert(Area::kNanjing, 320104, "水泥", "这里")));
    ASSERT_FALSE(here.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return form.GridCell(0, ListColumn::Id) == here; }, kPushDeadlineMs));
    EXPECT_FALSE(Ids().count(elsewhere));
    EXPECT_EQ(form.GridRowCount(), 4);
    // The record count follows the list: 3 found by the search plus 1 pushed makes 4, still on one
    // page.
    EXPECT_EQ(form.State().RecordCount, 4);
    EXPECT_EQ(form.edtAllPagesEdit12->text() + '/' + form.edtCurrentPageEdit12->text(),
              QStringLiteral("1/1"));

    TServerCall second(m_secondPlugin.get(), m_second.get());
    ASSERT_TRUE(second.Delete("delete from T_SourceInformation where InforId=" + here.toStdString()));
    EXPECT_TRUE(WaitFor([&] { return !Ids().count(here); }, kPushDeadlineMs));
    // The deleted entry leaves both the grid and the count, which falls back to 3.
    EXPECT_EQ(form.State().RecordCount, 3);
}

// "退出" confirmed against a live session: logged out and disconnected, the program ended.
TEST_F(MainWindowNodeFixture, TheStatusBarCountsUnreadSiteMessages)
{
    // The first user's plugin writes the messages directly on the server, ahead of the window.
    TServerCall server(m_module->dlplgn1, nullptr);
    // The demo set's own messages are read; two new ones are not.
    ASSERT_TRUE(server.Exec("update T_Activity set isRed=1 where FromUid=" + SessionUserId));
    // Two unread messages, both addressed to and sent by the session user, so the label should
    // count exactly 2.
    for (const char* title : {"一", "二"})
        ASSERT_TRUE(server.Exec(
            "INSERT INTO T_Activity (Title, Contents, Uid, AddTime, TypeID, Url, isRed, FromUid) VALUES ('" +
            std::string(title) + "', 'x', " + SessionUserId + ", getdate(), 191, '', 0, " + SessionUserId +
            ")"));
    TMainForm& form = ShowLiveForm();
    const auto* unread = form.findChild<QLabel*>(QStringLiteral("lblUnread"));
    ASSERT_NE(unread, nullptr);
    EXPECT_TRUE(WaitFor([unread] { return unread->text() == QStringLiteral("站内短信：2 条未读"); }, 10000))
        << unread->text().toStdString();

    // Read elsewhere: the next notice shows one; none left leaves the label empty.
    ASSERT_TRUE(server.Exec("update T_Activity set isRed=1 where Title='一' and FromUid=" + SessionUserId));
    // The label is read right after this notice without waiting, so the recount must happen within
    // the call.
    NotifySiteMessagesChanged();
    EXPECT_EQ(unread->text(), QStringLiteral("站内短信：1 条未读"));
    ASSERT_TRUE(server.Exec("update T_Activity set isRed=1 where FromUid=" + SessionUserId));
    NotifySiteMessagesChanged();
    // With no unread message left, the label is empty rather than showing 0.
    EXPECT_TRUE(unread->text().isEmpty());
}

TEST_F(MainWindowNodeFixture, ExitLogsOutAndDisconnects)
{
    TMainForm& form = ShowLiveForm();
    TUserConnection* connection = m_module->conUserConn;
    ASSERT_TRUE(connection->LoggedIn());
    QAction* exit = form.findChild<QAction*>(QStringLiteral("N16"));
    ASSERT_NE(exit, nullptr);

    // m_answer is the fixture's reply to the confirmation box. False cancels, which leaves both
    // the session and the window as they were.
    m_answer = false;
    exit->trigger();
    EXPECT_TRUE(connection->LoggedIn());
    EXPECT_TRUE(form.isVisible());

    m_answer = true;
    exit->trigger();
    // Confirmed, the exit logs out and disconnects the data module's connection, ends the program
    // and hides the window.
    EXPECT_FALSE(connection->LoggedIn());
    EXPECT_FALSE(connection->Connected());
    EXPECT_TRUE(WindowManager::Terminated());
    EXPECT_FALSE(form.isVisible());
}
