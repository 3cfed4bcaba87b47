// The SMS and site-message windows against a demo kestrix-node: the composer's checks and its two
// sends (an SMS request row, a site message to the publisher), the addressee's message box with
// read flags, the viewer and its reply back to the author, messages from the service, paging and
// deletion.
#include "DataHelpers.h"
#include "DllPlugin.h"
#include "InputLimits.h"
#include "ManageNodeTest.h"
#include "ModalAction.h"
#include "MySiteSMSInfo.h"
#include "Outbox.h"
#include "OutboxSend.h"
#include "Pager.h"
#include "SMSDataInfo.h"
#include "SMSInfoReply.h"
#include "SiteMessageCount.h"
#include "UserConnection.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

namespace {

QString ToQ(const std::string& text)
{
    return QString::fromStdString(text);
}

class Messages : public ManageNodeTest {
protected:
    static void SetUpTestSuite()
    {
        ManageNodeTest::SetUpTestSuite();
        s_shipper = UserIdOf("shipper");
        s_carrier = UserIdOf("carrier");
        s_demo = UserIdOf("demo");
        // Switches the session to the shipper account, which the tests below start from.
        // s_loggedIn stays true only if it already was, both counterpart ids were found and this
        // login succeeded.
        if (s_loggedIn)
            s_loggedIn = !s_shipper.empty() && !s_carrier.empty() && LoginAs("shipper", "cargo2024");
    }

    // The row of the box whose title is `title`; -1 when none.
    static int RowOf(const TfrmMySiteSMSInfo& box, const QString& title)
    {
        // Scans column 0 from the top and returns the first match, so with duplicate titles only
        // the topmost row counts. Rows without an item in column 0 are skipped.
        for (int row = 0; row < box.ListGrid->rowCount(); ++row)
            if (box.ListGrid->item(row, 0) && box.ListGrid->item(row, 0)->text() == title) return row;
        return -1;
    }

    static QString Cell(const TfrmMySiteSMSInfo& box, int row, int column)
    {
        const QTableWidgetItem* item = box.ListGrid->item(row, column);
        // A missing item reads as an empty string, so a check on an absent cell fails by
        // comparison rather than by dereferencing null.
        return item ? item->text() : QString();
    }

    static QString Pager(const TfrmMySiteSMSInfo& box)
    {
        // Joins page count and current page as "count/current"; for example "2/1" means two pages
        // with the first shown.
        return box.Pager->PageCountField->text() + QLatin1Char('/') + box.Pager->CurrentPageField->text();
    }

    // Decimal user ids as text, or empty when the login name had no row. They are pasted directly
    // into SQL strings.
    static inline std::string s_shipper, s_carrier, s_demo;
};

TEST_F(Messages, SmsComposerChecksItsInputAndLeavesASendRequestForTheServer)
{
    ASSERT_EQ(
        ExecCacheSql("INSERT INTO T_SourceInformation (InforId, StartArea, ArrivedArea, InforNote, UserId, "
                     "Addtime) VALUES (900010, 130100, 330100, '钢材20吨，求车', " +
                     s_carrier + ", '2024-05-03 09:05:07')"),
        "1");
    TFrmSMSDataInfo composer;
    // A key of "1-" plus the publisher's id together with SendMode "1" gives the phone form: the
    // note label is shown and the content is prefilled from the cached row's InforNote.
    composer.InfoKey = ToQ("1-" + s_carrier);
    composer.InforId = QStringLiteral("900010");
    composer.SendMode = QStringLiteral("1");
    composer.show();
    EXPECT_EQ(composer.windowTitle(), QStringLiteral("手机短信"));
    EXPECT_FALSE(composer.cxlblNote->isHidden());
    EXPECT_EQ(composer.lblTitle->text(), QStringLiteral("手机号码："));
    EXPECT_EQ(composer.cxrchdtContent->toPlainText(), QStringLiteral("钢材20吨，求车"));

    // Each case gives a phone, a text, the single box expected and the phone field afterwards. A
    // blank phone is left as typed, while a non-numeric one such as "13a" is cleared.
    const struct {
        const char* phone;
        const char* text;
        const char* message;
        const char* phoneAfter;
    } refused[] = {
        {" ", "钢材", "提示：请输入手机号码！", " "},
        {"13a", "钢材", "提示：手机号码请输入数字", ""},
        {"13800000000", "  ", "提示：请输入发送内容！", "13800000000"},
    };
    for (const auto& c : refused) {
        // Cleared for each case so that Texts() holds only the boxes from that click.
        s_boxes.clear();
        composer.cxtxtdtName->setText(QString::fromUtf8(c.phone));
        composer.cxrchdtContent->setPlainText(QString::fromUtf8(c.text));
        composer.btnOK->click();
        EXPECT_EQ(Texts(), QStringList{QString::fromUtf8(c.message)}) << c.phone;
        EXPECT_EQ(composer.cxtxtdtName->text(), QString::fromUtf8(c.phoneAfter)) << c.phone;
        EXPECT_TRUE(composer.isVisible());
    }
    // None of the refused clicks may reach the node's send-request table.
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_SendOther"), "0");

    s_boxes.clear();
    composer.cxtxtdtName->setText(QStringLiteral("13800000000"));
    // The apostrophe tests quoting: SendContent must come back with one apostrophe, the row must
    // belong to the sender, and Status must be 0, a request left for the server.
    composer.cxrchdtContent->setPlainText(QStringLiteral("O'Neil 钢材20吨"));
    composer.btnOK->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("发送成功！")});
    EXPECT_FALSE(composer.isVisible());
    EXPECT_EQ(composer.result(), QDialog::Accepted);
    EXPECT_EQ(
        NodeValue(
            "SELECT UserId || '|' || SendPhone || '|' || SendContent || '|' || Status FROM T_SendOther"),
        s_shipper + "|13800000000|O'Neil 钢材20吨|0");
}

TEST_F(Messages, SiteMessageReachesThePublisherWhoReadsAndAnswersIt)
{
    ASSERT_EQ(
        ExecCacheSql("INSERT INTO T_CarInformation (InforId, StartArea, ArrivedArea, Title, CarNote, UserId, "
                     "AddTime) VALUES (900012, 330100, 350100, '9米6厢车', '回程车', " +
                     s_carrier + ", '2024-05-03 09:05:07')"),
        "1");
    // The expected addressee label is built from the node's UserName, so it follows the demo data
    // instead of a fixed name.
    const QString carrierName = ToQ(NodeValue("SELECT UserName FROM T_User WHERE UserId=" + s_carrier));
    ASSERT_FALSE(carrierName.isEmpty());
    TFrmSMSDataInfo composer;
    composer.InfoKey = ToQ("2-" + s_carrier);
    composer.InforId = QStringLiteral("900012");
    composer.SendMode = QStringLiteral("2");
    composer.show();
    EXPECT_EQ(composer.windowTitle(), QStringLiteral("站内短信"));
    // Whom it goes to and what about, by name.
    EXPECT_EQ(composer.lblAddressee->text(),
              QStringLiteral("发给：") + carrierName + QStringLiteral(" 关于：杭州市→福州市 9米6厢车"));
    EXPECT_TRUE(composer.cxlblNote->isHidden());
    EXPECT_EQ(composer.lblTitle->text(), QStringLiteral("标题："));
    // The first click has no title and the second has a title but no content, so the two prompts
    // arrive in that order: title is checked before content.
    composer.btnOK->click();
    composer.cxtxtdtName->setText(QStringLiteral("关于您的车源"));
    composer.btnOK->click();
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("提示：请输入短信标题！"),
                                    QStringLiteral("提示：请输入发送内容！")}));
    s_boxes.clear();
    composer.cxrchdtContent->setPlainText(QStringLiteral("明天能到杭州吗？"));
    // A second click arriving while the first send is still under way sends nothing.
    AppMessage::SetHandler([&composer](const AppMessage::Box& shown) {
        s_boxes.push_back(shown);
        if (shown.text == QStringLiteral("发送成功！")) composer.btnOKClick();
        return true;
    });
    composer.btnOK->click();
    // Restores the fixture's handler so later boxes are recorded and answered with s_answer.
    AppMessage::SetHandler([](const AppMessage::Box& shown) {
        s_boxes.push_back(shown);
        return s_answer;
    });
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("发送成功！")});
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_Activity WHERE Title='关于您的车源'"), "1");
    EXPECT_FALSE(composer.isVisible());
    // In T_Activity, Uid holds the author (shipper) and FromUid the addressee (carrier). TypeID
    // 191 marks a site message, and isRed 0 marks it unread.
    const std::string id =
        NodeValue("SELECT ID FROM T_Activity WHERE TypeID=191 AND Title='关于您的车源' AND Uid=" + s_shipper +
                  " AND FromUid=" + s_carrier + " AND isRed=0");
    ASSERT_FALSE(id.empty());

    // The addressee's side, with its unread count told to whoever listens.
    ASSERT_TRUE(LoginAs("carrier", "truck2024"));
    // The unread count must equal the node's count of unread type-191 rows whose FromUid is the
    // carrier, and it is at least 1 because of the message just sent.
    const std::optional<int> unread = UnreadSiteMessages(s_carrier);
    ASSERT_TRUE(unread);
    EXPECT_EQ(
        std::to_string(*unread),
        NodeValue("SELECT count(*) FROM T_Activity WHERE TypeID=191 AND isRed=0 AND FromUid=" + s_carrier));
    EXPECT_GE(*unread, 1);
    int told = 0;
    // Counts change notifications; opening one unread message must fire the hook exactly once.
    SetSiteMessagesChangedHook([&told] { ++told; });
    TfrmMySiteSMSInfo box;
    box.show();
    int row = RowOf(box, QStringLiteral("关于您的车源"));
    ASSERT_GE(row, 0);
    // The author by name, not by number.
    const QString shipperName = ToQ(NodeValue("SELECT UserName FROM T_User WHERE UserId=" + s_shipper));
    ASSERT_FALSE(shipperName.isEmpty());
    EXPECT_EQ(Cell(box, row, 1), shipperName);
    EXPECT_EQ(Cell(box, row, 3), QStringLiteral("未读"));
    EXPECT_EQ(Cell(box, row, TfrmMySiteSMSInfo::kIdColumn), ToQ(id));
    // The time column must not contain the stored fractional seconds.
    EXPECT_FALSE(Cell(box, row, 2).contains(QLatin1Char('.')));

    box.ListGrid->selectRow(row);
    const auto onViewer = OnModal<TfrmSMSInfoReply>([](TfrmSMSInfoReply* viewer) {
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("站内短信查看"));
        EXPECT_EQ(viewer->cxtxtdtName->text(), QStringLiteral("关于您的车源"));
        EXPECT_EQ(viewer->cxrchdtContent->toPlainText(), QStringLiteral("明天能到杭州吗？"));
        EXPECT_FALSE(viewer->btnOK->isEnabled());
        EXPECT_FALSE(viewer->cxrchdtReply->isEnabled());
        viewer->btnCancel->click();
    });
    // The double click opens the viewer modally; the lambda passed to OnModal checks it read-only
    // and closes it with Cancel.
    box.ListGridDblClick();
    EXPECT_EQ(NodeValue("SELECT isRed FROM T_Activity WHERE ID=" + id), "1");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(UnreadSiteMessages(s_carrier), *unread - 1);
    SetSiteMessagesChangedHook({});
    // The grid keeps the old status until the reload button rebuilds it, which is why row is
    // looked up again afterwards.
    EXPECT_EQ(Cell(box, row, 3), QStringLiteral("未读"));
    box.bsSkinSpeedButton1->click();
    row = RowOf(box, QStringLiteral("关于您的车源"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(box, row, 3), QStringLiteral("已读"));

    box.ListGrid->selectRow(row);
    const auto onReplier = OnModal<TfrmSMSInfoReply>([](TfrmSMSInfoReply* viewer) {
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("站内短信回复"));
        EXPECT_TRUE(viewer->btnOK->isEnabled());
        viewer->cxrchdtReply->setPlainText(QStringLiteral("可以，后天到"));
        // The second click of a double click, arriving while the first answer is still on its way.
        AppMessage::SetHandler([viewer](const AppMessage::Box& shown) {
            s_boxes.push_back(shown);
            if (shown.text == QStringLiteral("回复成功!")) {
                viewer->btnOK->click();
                viewer->btnOKClick();
            }
            return true;
        });
        viewer->btnOK->click();
        AppMessage::SetHandler([](const AppMessage::Box& shown) {
            s_boxes.push_back(shown);
            return s_answer;
        });
        EXPECT_EQ(Texts(), QStringList{QStringLiteral("回复成功!")});
        // After success the reply box is emptied and the button re-enabled, so a later click meets
        // the empty-reply check and the viewer stays open.
        EXPECT_TRUE(viewer->cxrchdtReply->toPlainText().isEmpty());
        EXPECT_TRUE(viewer->btnOK->isEnabled());
        // A late second click finds the box empty and sends nothing.
        viewer->btnOK->click();
        EXPECT_EQ(Texts().last(), QStringLiteral("请输入回复内容！"));
        EXPECT_TRUE(viewer->isVisible());
        viewer->btnCancel->click();
    });
    s_boxes.clear();
    box.bsSkinSpeedButton2->click();
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("回复成功!"), QStringLiteral("请输入回复内容！")}));
    // The reply row reverses the original: Uid is the carrier and FromUid the shipper, and the
    // title gets the reply suffix.
    EXPECT_EQ(NodeValue("SELECT group_concat(Contents, '/') FROM T_Activity WHERE TypeID=191 AND "
                        "Title='关于您的车源-回复' AND Uid=" +
                        s_carrier + " AND FromUid=" + s_shipper),
              "可以，后天到");

    // And the answer in the author's box.
    ASSERT_TRUE(LoginAs("shipper", "cargo2024"));
    TfrmMySiteSMSInfo authorBox;
    authorBox.show();
    row = RowOf(authorBox, QStringLiteral("关于您的车源-回复"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(authorBox, row, 1),
              ToQ(NodeValue("SELECT UserName FROM T_User WHERE UserId=" + s_carrier)));
}

TEST(SiteMessageCount, TextAndRefusedIds)
{
    // Zero and no value both give empty text, so nothing is shown when there are no unread
    // messages.
    EXPECT_EQ(UnreadSiteMessagesText(3), QStringLiteral("站内短信：3 条未读"));
    for (const std::optional<int> none : {std::optional<int>(0), std::optional<int>()})
        EXPECT_TRUE(UnreadSiteMessagesText(none).isEmpty());
    TServerCall unconnected(nullptr, nullptr);
    // A TServerCall built from null pointers; each of these ids, whether empty, carrying extra SQL
    // or fractional, must yield no value.
    for (const char* bad : {"", "3 or 1=1", "1.5"}) EXPECT_FALSE(UnreadSiteMessages(unconnected, bad)) << bad;
}

TEST_F(Messages, ASiteMessageWithoutAPublisherIsNotSentAndTheComposerStays)
{
    TFrmSMSDataInfo composer;
    // The key has no "-" and no user id, so there is no publisher. The send fails, the form keeps
    // its input, and no row reaches the node.
    composer.InfoKey = QStringLiteral("2");
    composer.InforId = QStringLiteral("12");
    composer.SendMode = QStringLiteral("2");
    composer.show();
    composer.cxtxtdtName->setText(QStringLiteral("标题"));
    composer.cxrchdtContent->setPlainText(QStringLiteral("内容"));
    composer.btnOK->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("发送失败！")});
    EXPECT_TRUE(composer.isVisible());
    EXPECT_EQ(composer.cxtxtdtName->text(), QStringLiteral("标题"));
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_Activity WHERE Title='标题'"), "0");
}

TEST_F(Messages, AnOfflineMessageIsKeptInTheOutboxAndAnOverlongOneRefusedByName)
{
    TFrmSMSDataInfo composer;
    composer.InfoKey = ToQ("1-" + s_carrier);
    composer.InforId = QStringLiteral("12");
    composer.SendMode = QStringLiteral("2");
    TUserConnection offline;
    TDllPlugin plugin;
    // A fresh plugin and connection that are never connected stand in for the module's, so the
    // send cannot reach the node.
    composer.SetServer(&plugin, &offline);
    composer.show();
    composer.cxtxtdtName->setText(QStringLiteral("离线留言"));
    // One character over InputLimits::kRemark. The expected box names the field and gives both
    // counts, 2000 and 2001, and it comes before any attempt to send.
    composer.cxrchdtContent->setPlainText(QString(InputLimits::kRemark + 1, u'字'));
    composer.btnOK->click();
    EXPECT_EQ(Texts(),
              QStringList{QStringLiteral("提示：“内容”最多 2000 个字，现有 2001 个字，请删减后再提交。")});
    EXPECT_TRUE(composer.isVisible());

    s_boxes.clear();
    composer.cxrchdtContent->setPlainText(QStringLiteral("连接恢复后再发"));
    composer.btnOK->click();
    // The first box is a question, answered with s_answer (true). The second confirms that the
    // message was saved to the outbox, and the dialog still counts as accepted.
    ASSERT_EQ(Texts().size(), 2) << Texts().join('|').toStdString();
    EXPECT_EQ(s_boxes[0].kind, AppMessage::Kind::Question);
    EXPECT_EQ(Texts()[1], QStringLiteral("已保存到发件箱，连接恢复后将自动发送。"));
    EXPECT_EQ(composer.result(), QDialog::Accepted);
    const std::vector<TOutboxItem> kept = AppOutbox().Items(SessionUserId);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].summary, QStringLiteral("站内短信：离线留言"));
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_Activity WHERE Title='离线留言'"), "0");

    // Flushing with the module's connected plugin and connection sends the one kept item. The row
    // appears with the carrier from InfoKey as FromUid, and the outbox empties.
    EXPECT_EQ(
        AppOutbox().Flush(SessionUserId, OutboxSend::ServerSender(s_module->dlplgn1, s_module->conUserConn)),
        1);
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_Activity WHERE Title='离线留言' AND FromUid=" + s_carrier),
              "1");
    EXPECT_TRUE(AppOutbox().Items(SessionUserId).empty());
}

TEST_F(Messages, AMessageFromTheServiceIsShownButCannotBeAnswered)
{
    // Inserted straight into the node with Uid 1 and a time that has milliseconds.
    ASSERT_TRUE(
        NodeExec("INSERT INTO T_Activity (Title, Contents, Uid, AddTime, TypeID, Url, isRed, FromUid) "
                 "VALUES ('系统通知', '您的信息已审核', 1, '2024-05-03 09:05:07.000', 191, '', 0, " +
                 s_shipper + ")"));
    TfrmMySiteSMSInfo box;
    box.show();
    const int row = RowOf(box, QStringLiteral("系统通知"));
    ASSERT_GE(row, 0);
    // For this row the sender column shows a fixed name rather than a T_User name, and the time is
    // shown without its milliseconds.
    EXPECT_EQ(Cell(box, row, 1), QStringLiteral("Kestrix网"));
    EXPECT_EQ(Cell(box, row, 2), QStringLiteral("2024-05-03 09:05:07"));

    box.ListGrid->selectRow(row);
    // The reply button refuses with a box instead of opening the viewer; a double click still
    // opens it, with a different title and OK disabled.
    box.bsSkinSpeedButton2->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("系统的站内短信不能回复，请直接打客户电话!")});
    const auto onViewer = OnModal<TfrmSMSInfoReply>([](TfrmSMSInfoReply* viewer) {
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("系统的站内短信不能回复，请直接打客户电话"));
        EXPECT_EQ(viewer->cxrchdtContent->toPlainText(), QStringLiteral("您的信息已审核"));
        EXPECT_FALSE(viewer->btnOK->isEnabled());
        viewer->btnCancel->click();
    });
    box.ListGridDblClick();
}

TEST_F(Messages, TheBoxPagesThirtyAtATimeAndDeletesAfterAsking)
{
    // The paging test uses the demo account and logs back in as shipper at its end, so later tests
    // find the session they expect.
    ASSERT_TRUE(LoginAs("demo", "demo123"));
    // The demo set holds five messages to this account, all from the last hours; 26 older ones join.
    const QDateTime base = QDateTime::currentDateTime().addDays(-2);
    for (int i = 0; i < 26; ++i)
        ASSERT_TRUE(
            NodeExec("INSERT INTO T_Activity (Title, Contents, Uid, AddTime, TypeID, Url, isRed, FromUid) "
                     "VALUES ('旧消息" +
                     std::to_string(i) + "', 'x', " + s_carrier + ", '" +
                     base.addSecs(-60 * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString() +
                     "', 191, '', 0, " + s_demo + ")"));
    ASSERT_EQ(NodeValue("SELECT count(*) FROM T_Activity WHERE TypeID=191 AND FromUid=" + s_demo), "31");

    TfrmMySiteSMSInfo box;
    box.show();
    // 31 rows at 30 per page give 2 pages: the first holds 30 and leaves out the oldest, and the
    // second holds just that one. Next on the last page stays at 2/2.
    EXPECT_EQ(Pager(box), QStringLiteral("2/1"));
    EXPECT_EQ(box.ListGrid->rowCount(), 30);
    EXPECT_EQ(RowOf(box, QStringLiteral("旧消息25")), -1);
    box.Pager->btn3->click();
    EXPECT_EQ(Pager(box), QStringLiteral("2/2"));
    ASSERT_EQ(box.ListGrid->rowCount(), 1);
    EXPECT_EQ(Cell(box, 0, 0), QStringLiteral("旧消息25"));
    box.Pager->btn3->click();
    EXPECT_EQ(Pager(box), QStringLiteral("2/2"));

    const std::string id = Cell(box, 0, TfrmMySiteSMSInfo::kIdColumn).toStdString();
    box.ListGrid->selectRow(0);
    // Answering no to the confirmation leaves the row in the node.
    s_answer = false;
    box.bsSkinSpeedButton3->click();
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].caption, QStringLiteral("删除确认"));
    EXPECT_EQ(s_boxes[0].text, QStringLiteral("确定要删除当前选中行？删除后数据无法恢复"));
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_Activity WHERE ID=" + id), "1");

    s_answer = true;
    box.bsSkinSpeedButton3->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("删除成功！"));
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_Activity WHERE ID=" + id), "0");
    // After the deletion 30 rows remain, so the pager drops to one page and shows all 30.
    EXPECT_EQ(Pager(box), QStringLiteral("1/1"));
    EXPECT_EQ(box.ListGrid->rowCount(), 30);
    ASSERT_TRUE(LoginAs("shipper", "cargo2024"));
}

}  // namespace
