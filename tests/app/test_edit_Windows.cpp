// The three publishing windows against a demo kestrix-node, logged in through the data module:
// publishing each kind (server row, local copy, the push another client receives), changing an
// entry (loaded fields, saved change), refusals and failures that keep the form as typed, and
// the openers the main window uses.
#include "AreaMap.h"
#include "DataHelpers.h"
#include "DemoLoginTest.h"
#include "DllPlugin.h"
#include "EditCar.h"
#include "EditSource.h"
#include "EditSpecial.h"
#include "InputLimits.h"
#include "ModalAction.h"
#include "MsgReceiver.h"
#include "Outbox.h"
#include "OutboxSend.h"
#include "OutboxWindow.h"
#include "RecordSet.h"
#include "SqlText.h"
#include "UserConnection.h"
#include "VxParcel.h"
#include "WindowOpeners.h"
#include "WireProtocol.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

#include <memory>
#include <vector>

namespace {

// Wraps QString::fromStdString, which reads the bytes as UTF-8; the tests use it to hand a seeded
// row's key to a window's RecordId.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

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

// One demo node and one login serve the whole suite. Every test starts with an empty list of
// message boxes and with questions answered yes.
class EditWindows : public DemoLoginTest {
protected:
    // If the node fails to start, s_loggedIn stays false, and every SetUp then stops its test with
    // the node's error and log.
    static void SetUpTestSuite()
    {
        // The node must offer at least two demo accounts: the first signs in the windows, and the
        // second is kept for TListener.
        const auto twoAccounts = [](const TNodeProcess& node) { return node.DemoAccounts().size() >= 2; };
        if (!StartDemoNode(
                [](const AppMessage::Box& box) {
                    // Records the text of every box shown, in order, so tests can compare the
                    // whole list.
                    s_boxes << box.text;
                    // Boxes that are not questions return true. A question returns s_confirm, so a
                    // test decides the user's answer before clicking.
                    return box.kind != AppMessage::Kind::Question || s_confirm;
                },
                twoAccounts))
            return;
        const TNodeProcess::Account& user = s_node->DemoAccounts()[0];
        // The windows publish as this first account; SessionUserId in the queries below refers to
        // it.
        s_loggedIn = LoginAs(user.loginName, user.password);
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_loggedIn) << s_node->Error() << s_node->Log();
        // Cleared because tests assert the exact list of boxes a click produced.
        s_boxes.clear();
        // Restored in case an earlier test set it to no.
        s_confirm = true;
    }

    // A row written straight into the node's database (as another program would); its key.
    static std::string Seed(const std::string& insert)
    {
        std::string key;
        // The new row's key comes back through the out-parameter. It is returned as text so tests
        // can splice it into SQL and into RecordId.
        NodeExec(insert, &key);
        return key;
    }

    // The server's rows for a query, read as the logged-in user.
    static TRecordSet Server(const std::string& query)
    {
        TRecordSet rows;
        // Reads through the data module's plugin and connection, the same session the windows use,
        // so the rows are seen as the logged-in user sees them.
        TServerCall server(s_module->dlplgn1, s_module->conUserConn);
        // EXPECT rather than ASSERT: a failed query is reported and yields an empty set, which
        // Text then shows as "<no row>".
        EXPECT_TRUE(server.Rows(query, rows)) << server.ErrorCode() << " " << server.ErrorText();
        return rows;
    }
    static std::string Text(const TRecordSet& rows, const char* column)
    {
        // Reads only row 0, so callers check RowCount first where more than one row could match.
        return rows.IsEmpty() ? std::string("<no row>")
                              : VariantText(rows.Value(0, rows.ColumnIndex(column)));
    }

    static std::string Log()
    {
        // The log file is named after today's date inside the test directory. An unreadable or
        // missing file gives an empty string, so a later find() fails the check instead of
        // crashing.
        QFile file(s_dir->filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    static void PickOnMap(const QString& region, QWidget* opener)
    {
        // The handler is created before the click and held in onMap across it, so it is in place
        // when the click opens the map; it clicks the named region's link there.
        const auto onMap = OnModal<TFrmArea>([region](TFrmArea* map) { map->MapLink(region)->click(); });
        QTest::mouseClick(opener, Qt::LeftButton);
    }

    // Set once by SetUpTestSuite and checked by every SetUp.
    static inline bool s_loggedIn = false;
    static inline QStringList s_boxes;
    static inline bool s_confirm = true;  // the answer to a question
};

// A second client that listens for pushed information, as the main window does.
struct TListener {
    // Signs in as the second demo account against the same node, so pushes produced by the first
    // account's publishing reach it as they would reach another client.
    explicit TListener(const TNodeProcess& node)
    {
        const TNodeProcess::Account& other = node.DemoAccounts()[1];
        connection.SetTransferKey(TNodeProcess::kTransferKey);
        connection.SetRootNodeId(TNodeProcess::kNodeId);
        connection.SetUserNodeId(TNodeProcess::kNodeId);
        connection.SetRootNodeAddress(node.Address());
        connection.SetUserNodeAddress(node.Address());
        connection.SetRootNodeAddressingPort(node.AddressingPort());
        connection.SetUserNodeMsgPort(node.MessagePort());
        connection.SetUserNodeTaskPort(node.TaskPort());
        connection.SetUserId(other.loginName);
        connection.SetUserPassword(other.password);
        // Every plugin message adds its body kind to kinds. Only bodies that carry a customer list
        // also add to pushed, so kinds can be longer than pushed.
        receiver.OnPluginMessage = [this](const TVxParcel& body, const std::string&, std::int32_t) {
            kinds.push_back(body.GetCodePageString(PluginContract::kItemMessageBody));
            TRecordSet rows;
            if (body.GetDataSet(PluginContract::kItemCustomerList, rows)) pushed.push_back(std::move(rows));
        };
        // Short-circuits, so Login is attempted only after Connect succeeds; either failure leaves
        // listening false and skips the rest.
        listening = connection.Connect() && connection.Login();
        if (!listening) return;
        // The receiver is attached only to a connection that is already logged in.
        receiver.SetUserConnection(&connection);
        receiver.SetActive(true);
        // listening ends as the result of asking for pushes, so a listener that logged in but
        // could not subscribe still reports false.
        listening = connection.SetConnectionIntProp(PluginContract::kPluginPushIntProp);
    }
    ~TListener()
    {
        // The receiver is switched off before the connection it reads from is closed.
        receiver.SetActive(false);
        connection.Disconnect();
    }

    TUserConnection connection;
    TMsgReceiver receiver;
    bool listening = false;
    std::vector<std::string> kinds;
    std::vector<TRecordSet> pushed;
};

TEST_F(EditWindows, CargoSourceGoesToTheServerTheCacheAndAnotherClient)
{
    // Created before the window so it is already subscribed when the publish triggers the push.
    TListener listener(*s_node);
    ASSERT_TRUE(listener.listening);

    TEditSourceform window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("发布货源"));
    EXPECT_EQ(window.cbbName->currentText(), QStringLiteral("钢材"));
    EXPECT_EQ(window.cbbIsAuto->currentText(), QStringLiteral("不自动重发"));
    EXPECT_EQ(window.cbbNum->currentText(), QStringLiteral("请选择重发次数"));
    // The phrase list holds 16 entries and stays hidden until btn5 shows it.
    EXPECT_EQ(window.lst1->count(), 16);
    EXPECT_TRUE(window.lst1->isHidden());

    // The apostrophe checks quoting: the server query below has to double it ('O''Neil'), while
    // the cache and the push carry it as typed.
    window.cbbName->setEditText(QStringLiteral("O'Neil 钢材"));
    // The start comes from clicking the address field and the end from btn4. Each opens the map,
    // and the labels then hold the codes 34 and 33 that reach StartArea and ArrivedArea.
    PickOnMap(QStringLiteral("台湾"), window.cxtxtdtStartAddress);
    PickOnMap(QStringLiteral("澳门"), window.findChild<QPushButton*>(QStringLiteral("btn4")));
    EXPECT_EQ(window.cxtxtdtStartAddress->text(), QStringLiteral("台湾"));
    EXPECT_EQ(window.cxlblStartAddress->text(), QStringLiteral("34"));
    EXPECT_EQ(window.cxlblEndAddress->text(), QStringLiteral("33"));
    window.cxtxtdtMobile->setText(QStringLiteral("13900000001"));
    window.cxtxtdtPhone->setText(QStringLiteral("057186001234"));
    window.cxrchdtRemark->setPlainText(QStringLiteral("急走"));
    window.btn5->click();
    ASSERT_TRUE(window.lst1->isVisible());
    // Item 1's centre is clicked once to select it and then double-clicked. The double-click
    // appends that phrase to the remark on a new line and hides the list again.
    QListWidgetItem* phrase = window.lst1->item(1);
    const QRect cell = window.lst1->visualItemRect(phrase);
    QTest::mouseClick(window.lst1->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(window.lst1->viewport(), Qt::LeftButton, {}, cell.center());
    // The form joins with "\n", while the stored InforNote below has "\r\n": the line break is
    // converted on the way out.
    EXPECT_EQ(window.cxrchdtRemark->toPlainText(), QStringLiteral("急走\n价格面议"));
    EXPECT_TRUE(window.lst1->isHidden());
    // These choices are expected to become RefreshTime 1302 and RefreshNum 20 in the stored row.
    window.cbbIsAuto->setCurrentIndex(1);
    window.cbbNum->setCurrentIndex(2);

    window.btnSave->click();
    // Exactly one box, the success message; any extra warning would fail this comparison.
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交成功！")});
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());

    const TRecordSet row = Server("select * from T_SourceInformation where UserId=" + SessionUserId +
                                  " and FoodName='O''Neil 钢材'");
    ASSERT_EQ(row.RowCount(), 1);
    EXPECT_EQ(Text(row, "StartArea"), "34");
    EXPECT_EQ(Text(row, "ArrivedArea"), "33");
    // The link-person field was never filled, so an empty name is stored.
    EXPECT_EQ(Text(row, "ContartName"), "");
    EXPECT_EQ(Text(row, "InforNote"), "急走\r\n价格面议");
    EXPECT_EQ(Text(row, "Phone"), "057186001234");
    EXPECT_EQ(Text(row, "Mobile"), "13900000001");
    EXPECT_EQ(Text(row, "RefreshTime"), "1302");
    EXPECT_EQ(Text(row, "RefreshNum"), "20");
    const std::string id = Text(row, "InforId");

    // The publish also writes a local copy keyed by the server's InforId, holding the user id and
    // the same CRLF note.
    const auto cached = QueryCacheTable("select * from T_SourceInformation where InforId=" + id);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->FieldByName("FoodName"), "O'Neil 钢材");
    EXPECT_EQ(cached->FieldByName("UserId"), SessionUserId);
    EXPECT_EQ(cached->FieldByName("InforNote"), "急走\r\n价格面议");
    // Only the length of Addtime is checked, 19 characters, since its value depends on the clock.
    EXPECT_EQ(cached->FieldByName("Addtime").size(), 19u) << cached->FieldByName("Addtime");

    // Waits up to 5 s for the second client's push. The push names its kind "1" and carries the
    // same InforId and name as the server row.
    ASSERT_TRUE(WaitFor([&listener] { return !listener.pushed.empty(); }, 5000));
    EXPECT_EQ(listener.kinds.front(), "1");
    const TRecordSet& pushed = listener.pushed.front();
    ASSERT_EQ(pushed.RowCount(), 1);
    EXPECT_EQ(VariantText(pushed.Value(0, pushed.ColumnIndex("InforId"))), id);
    EXPECT_EQ(VariantText(pushed.Value(0, pushed.ColumnIndex("FoodName"))), "O'Neil 钢材");
}

TEST_F(EditWindows, VehicleAndSpecialLineArePublished)
{
    TEditCarform car;
    car.show();
    EXPECT_EQ(car.windowTitle(), QStringLiteral("发布车源"));
    // The vehicle window offers 7 phrases.
    EXPECT_EQ(car.lst1->count(), 7);
    car.cxtxtdtTitle->setText(QStringLiteral("6.8米厢式车回程找货"));
    // Address names and codes are set directly instead of through the map; only the codes reach
    // the stored row.
    car.cxtxtdtStartAddress->setText(QStringLiteral("河北省石家庄市"));
    car.cxlblStartAddress->setText(QStringLiteral("130100"));
    car.cxtxtdtEndAddress->setText(QStringLiteral("上海"));
    car.cxlblEndAddress->setText(QStringLiteral("9"));
    car.cxtxtdtLinkUser->setText(QStringLiteral("李师傅"));
    car.cxtxtdtPhone->setText(QStringLiteral("13800000002"));
    car.cxtxtdtTel->setText(QStringLiteral("031185550000"));
    car.cxmRemark->setPlainText(QStringLiteral("回程车"));
    // Index 3 is expected to store 30 in both StartNumber and RefreshNum.
    car.cbbNum->setCurrentIndex(3);
    car.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交成功！")});
    const TRecordSet carRow = Server("select * from T_CarInformation where UserId=" + SessionUserId +
                                     " and Title='6.8米厢式车回程找货'");
    ASSERT_EQ(carRow.RowCount(), 1);
    EXPECT_EQ(Text(carRow, "StartNumber"), "30");
    EXPECT_EQ(Text(carRow, "RefreshNum"), "30");
    EXPECT_EQ(Text(carRow, "mobile"), "13800000002");
    EXPECT_EQ(Text(carRow, "Phone"), "031185550000");
    EXPECT_EQ(Text(carRow, "ContactUser"), "李师傅");
    // The vehicle entry is copied to the cache with its title and note.
    EXPECT_TRUE(QueryCacheTable("select * from T_CarInformation where InforId=" + Text(carRow, "InforId") +
                                " and Title='6.8米厢式车回程找货' and CarNote='回程车'"));

    s_boxes.clear();
    TEditSpecialform line;
    line.show();
    EXPECT_EQ(line.windowTitle(), QStringLiteral("发布专线"));
    // The special-line window hides the phrase button.
    EXPECT_TRUE(line.btn5->isHidden());
    EXPECT_EQ(line.cbbSourceType->currentText(), QStringLiteral("普通货物"));
    EXPECT_EQ(line.cbbSourceWay->currentText(), QStringLiteral("整车"));
    line.cxtxtdtSpecialName->setText(QStringLiteral("杭沪冷链专线"));
    line.cxlblStartAddress->setText(QStringLiteral("330100"));
    line.cxlblEndAddress->setText(QStringLiteral("9"));
    // Spaces are handled differently per field. The first phone keeps its leading space, the
    // second is stored trimmed, and a price of only spaces is stored empty and cleared from the
    // form.
    line.cxtxtdtPhone1->setText(QStringLiteral(" 057188880000"));
    line.cxtxtdtMobile1->setText(QStringLiteral("13900000003"));
    line.cxtxtdtPhone2->setText(QStringLiteral(" 02166660000 "));
    line.cxtxtdtLinkMobile2->setText(QStringLiteral("13900000004"));
    line.cxtxtdtPrice->setText(QStringLiteral("   "));
    // Index 1 of the packing choice becomes PackWay 2302, and the default cargo type becomes
    // CargoType 701.
    line.cbbSourceWay->setCurrentIndex(1);
    line.cxrchdtRemark->setPlainText(QStringLiteral("每日发车"));
    line.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交成功！")});
    EXPECT_TRUE(line.cxtxtdtPrice->text().isEmpty());
    const TRecordSet lineRow =
        Server("select * from T_SpecialLine where UserId=" + SessionUserId + " and LineName='杭沪冷链专线'");
    ASSERT_EQ(lineRow.RowCount(), 1);
    EXPECT_EQ(Text(lineRow, "CargoType"), "701");
    EXPECT_EQ(Text(lineRow, "PackWay"), "2302");
    EXPECT_EQ(Text(lineRow, "ExpressPrice"), "");
    EXPECT_EQ(Text(lineRow, "StartPhone"), " 057188880000");
    EXPECT_EQ(Text(lineRow, "ArrivedPhone"), "02166660000");
    // A special line is published to the server only; no cache copy is expected.
    EXPECT_FALSE(QueryCacheTable("select * from T_SpecialLine where Sid=" + Text(lineRow, "Sid")));
}

TEST_F(EditWindows, ChangingAnEntryLoadsItsFieldsAndReplacesIt)
{
    // The note's char(13,10) puts a CRLF inside it, which the form must show as a single line
    // break. RefreshTime 1303 and RefreshNum 20 test how the refresh choices load.
    const std::string source = Seed(
        "INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, ContartName, Phone, Mobile, "
        "InforNote, "
        "UserId, AddTime, RefreshTime, RefreshNum) VALUES (130100, 330100, '煤炭块', '王先生', "
        "'031185551234', "
        "'13700000000', '第一行' || char(13,10) || '第二行', " +
        SessionUserId + ", '2024-05-03 09:05:07.250', 1303, 20)");
    TEditSourceform window;
    // RecordId must be set before show, because the entry is read when the window is shown.
    window.RecordId = Q(source);
    window.show();
    // The stored name is put at index 0 of the combo and selected.
    EXPECT_EQ(window.cbbName->itemText(0), QStringLiteral("煤炭块"));
    EXPECT_EQ(window.cbbName->currentIndex(), 0);
    // Area names are looked up from the stored codes 130100 and 330100.
    EXPECT_EQ(window.cxtxtdtStartAddress->text(), QStringLiteral("河北省石家庄市"));
    EXPECT_EQ(window.cxlblStartAddress->text(), QStringLiteral("130100"));
    EXPECT_EQ(window.cxtxtdtEndAddress->text(), QStringLiteral("浙江省杭州市"));
    EXPECT_EQ(window.cxtxtdtLinkPerson->text(), QStringLiteral("王先生"));
    EXPECT_EQ(window.cxtxtdtPhone->text(), QStringLiteral("031185551234"));
    EXPECT_EQ(window.cxtxtdtMobile->text(), QStringLiteral("13700000000"));
    EXPECT_EQ(window.cxrchdtRemark->toPlainText(), QStringLiteral("第一行\n第二行"));
    EXPECT_EQ(window.cbbIsAuto->currentText(), QStringLiteral("每隔1小时重发"));
    // RefreshNum 20 loads as index 2, the same index that stored 20 in the first test.
    EXPECT_EQ(window.cbbNum->currentIndex(), 2);

    window.cxtxtdtMobile->setText(QStringLiteral("13711111111"));
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交成功！")});
    EXPECT_FALSE(window.isVisible());
    // The old InforId is gone: a change deletes the entry and inserts a new one. The new row is
    // therefore found by owner and name, and it keeps the untouched fields, the CRLF note and
    // RefreshTime 1303.
    EXPECT_TRUE(Server("select * from T_SourceInformation where InforId=" + source).IsEmpty());
    const TRecordSet changed =
        Server("select * from T_SourceInformation where UserId=" + SessionUserId + " and FoodName='煤炭块'");
    ASSERT_EQ(changed.RowCount(), 1);
    EXPECT_EQ(Text(changed, "Mobile"), "13711111111");
    EXPECT_EQ(Text(changed, "InforNote"), "第一行\r\n第二行");
    EXPECT_EQ(Text(changed, "RefreshTime"), "1303");

    // The vehicle's Phone goes to the phone field and its mobile to the mobile field; a count of 0
    // shows the first entry.
    const std::string car = Seed(
        "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, CarNote, UserId, AddTime, ContactUser, "
        "Phone, mobile, RefreshNum) VALUES ('回程车', 1, 9, '说明', " +
        SessionUserId + ", '2024-05-03 09:05:07', '赵', '01088880000', '13600000000', 0)");
    TEditCarform carWindow;
    carWindow.RecordId = Q(car);
    carWindow.show();
    // The stored Phone lands in the Tel field and the stored mobile in the Phone field.
    EXPECT_EQ(carWindow.cxtxtdtTel->text(), QStringLiteral("01088880000"));
    EXPECT_EQ(carWindow.cxtxtdtPhone->text(), QStringLiteral("13600000000"));
    EXPECT_EQ(carWindow.cbbNum->currentIndex(), 0);

    // A special line keeps its AddTime.
    s_boxes.clear();
    // CargoType 702 and PackWay 2302 are expected to load as the texts checked below, and
    // ArrivedArea 9 as its area name.
    const std::string line = Seed(
        "INSERT INTO T_SpecialLine (StartArea, ArrivedArea, UserId, AddTime, LineName, StartPhone, "
        "ArrivedPhone, "
        "StartMobile, ArrivedMobile, CargoType, PackWay, Introductions) VALUES (330100, 9, " +
        SessionUserId +
        ", '2024-05-03 09:05:07.000', '旧专线', '0571', '021', '139', '138', 702, 2302, '说明')");
    TEditSpecialform lineWindow;
    lineWindow.RecordId = Q(line);
    lineWindow.show();
    EXPECT_EQ(lineWindow.cbbSourceType->currentText(), QStringLiteral("重货"));
    EXPECT_EQ(lineWindow.cbbSourceWay->currentText(), QStringLiteral("零担"));
    EXPECT_EQ(lineWindow.cxtxtdtEndAddress->text(), QStringLiteral("上海"));
    lineWindow.cxtxtdtSpecialName->setText(QStringLiteral("新专线"));
    lineWindow.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交成功！")});
    const TRecordSet saved =
        Server("select * from T_SpecialLine where UserId=" + SessionUserId + " and LineName='新专线'");
    ASSERT_EQ(saved.RowCount(), 1);
    // Only the first 19 characters are compared, so the stored fraction of a second may be written
    // either way.
    EXPECT_EQ(Text(saved, "AddTime").substr(0, 19), "2024-05-03 09:05:07");
    EXPECT_EQ(Text(saved, "CargoType"), "702");
}

TEST_F(EditWindows, RefusalsAndFailuresKeepWhatWasTyped)
{
    TEditSourceform window;
    window.show();
    // An empty goods name is refused with its own message, and the window stays open.
    window.cbbName->setEditText(QString());
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("请输入货物名称信息！")});
    EXPECT_TRUE(window.isVisible());

    window.cbbName->setEditText(QStringLiteral("水泥"));
    window.cxlblStartAddress->setText(QStringLiteral("130100"));
    window.cxlblEndAddress->setText(QStringLiteral("9"));
    // A dash is not a digit, so this phone is refused before anything is sent.
    window.cxtxtdtPhone->setText(QStringLiteral("0311-85551234"));
    window.cxtxtdtMobile->setText(QStringLiteral("13700000000"));
    window.cxrchdtRemark->setPlainText(QStringLiteral("急"));
    s_boxes.clear();
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("电话号码请输入数字")});

    // The server cannot be reached: the user is asked whether to keep it in the outbox; declined,
    // nothing is lost from the form.
    window.cxtxtdtPhone->setText(QStringLiteral("031185551234"));
    TUserConnection offline;
    TDllPlugin plugin;
    // The window now uses a fresh, never-connected connection, so the save cannot reach the node.
    window.SetServer(&plugin, &offline);
    s_boxes.clear();
    // Answers the question about keeping the entry in the outbox with no.
    s_confirm = false;
    window.btnSave->click();
    ASSERT_EQ(s_boxes.size(), 1);
    EXPECT_TRUE(s_boxes[0].startsWith(QStringLiteral("当前未连接服务器，未能提交。")))
        << s_boxes[0].toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(window.result(), QDialog::Accepted);
    // Declining keeps nothing in the outbox, leaves the dialog unaccepted, and leaves every field
    // as typed.
    EXPECT_TRUE(AppOutbox().Items(SessionUserId).empty());
    EXPECT_EQ(window.cbbName->currentText(), QStringLiteral("水泥"));
    EXPECT_EQ(window.cxlblStartAddress->text(), QStringLiteral("130100"));
    EXPECT_EQ(window.cxtxtdtPhone->text(), QStringLiteral("031185551234"));
    EXPECT_EQ(window.cxrchdtRemark->toPlainText(), QStringLiteral("急"));

    // Too long for what the server keeps: refused by the field's name before anything is sent.
    window.cxrchdtRemark->setPlainText(QString(InputLimits::kRemark + 1, u'长'));
    s_boxes.clear();
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("“说明”最多 2000 个字，现有 2001 个字，请删减后再提交。")});
    // A trailing NUL character is refused by its own message, naming the same field.
    window.cxrchdtRemark->setPlainText(QStringLiteral("急") + QChar(u'\0'));
    s_boxes.clear();
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("“说明”中含有无法保存的空字符，请删除后再提交。")});
    window.cxrchdtRemark->setPlainText(QStringLiteral("急"));
    EXPECT_EQ(window.cxtxtdtLinkPerson->maxLength(), InputLimits::kPerson);

    // Another user's entry cannot be replaced; the form stays as typed.
    const std::string others = Seed(
        "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, CarNote, UserId, AddTime, Phone, "
        "mobile) "
        "VALUES ('别人的车', 1, 9, '说明', (select max(UserId) from T_User where UserId<>" +
        SessionUserId + "), '2024-05-03 09:05:07', '01088880000', '13600000000')");
    TEditCarform car;
    car.RecordId = Q(others);
    car.show();
    ASSERT_EQ(car.cxtxtdtTitle->text(), QStringLiteral("别人的车"));
    car.cxtxtdtTitle->setText(QStringLiteral("改掉"));
    s_boxes.clear();
    car.btnSave->click();
    // The server refuses the replacement. The failure box is shown, the call is logged, the typed
    // title stays in the form, and the other user's row is still there.
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交失败！")});
    EXPECT_EQ(car.cxtxtdtTitle->text(), QStringLiteral("改掉"));
    EXPECT_NE(Log().find(":调用CSPlugin_Edit失败！Error="), std::string::npos);
    EXPECT_EQ(Server("select * from T_CarInformation where InforId=" + others).RowCount(), 1);

    // A load that fails is logged and told; with nothing read, "提交" cannot overwrite the entry
    // with what is typed into the empty fields. A later read that succeeds turns it back on.
    const std::string mine = Seed(
        "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, CarNote, UserId, AddTime, ContactUser, "
        "Phone, mobile, RefreshNum) VALUES ('读不到的车', 1, 9, '说明', " +
        SessionUserId + ", '2024-05-03 09:05:07', '赵', '01088880000', '13600000000', 0)");
    TEditSourceform unreachable;
    unreachable.SetServer(&plugin, &offline);
    // This entry is read through the unreachable connection. The load fails with a box and a log
    // line, the fields stay empty, and saving is disabled.
    unreachable.RecordId = QStringLiteral("1");
    s_boxes.clear();
    unreachable.show();
    EXPECT_EQ(s_boxes, QStringList{QString::fromUtf8(TEditFormBase::kLoadFailed)});
    EXPECT_NE(Log().find(":EditSource调用GetDetail失败！Error="), std::string::npos);
    EXPECT_TRUE(unreachable.cxlblStartAddress->text().isEmpty());
    EXPECT_FALSE(unreachable.btnSave->isEnabled());

    TEditCarform blank;
    blank.SetServer(&plugin, &offline);
    blank.RecordId = Q(mine);
    blank.show();
    EXPECT_FALSE(blank.btnSave->isEnabled());
    // With both set to null, the next load reaches the node again, as the reload after hide and
    // show proves.
    blank.SetServer(nullptr, nullptr);
    blank.cxtxtdtTitle->setText(QStringLiteral("空白覆盖"));
    s_boxes.clear();
    // click() on a disabled QPushButton does nothing: no box is shown and the stored title is
    // unchanged.
    blank.btnSave->click();
    EXPECT_TRUE(s_boxes.isEmpty());
    EXPECT_EQ(Text(Server("select Title from T_CarInformation where InforId=" + mine), "Title"),
              "读不到的车");
    // Showing again reads the entry again; a successful read re-enables saving and fills the
    // fields.
    blank.hide();
    blank.show();
    EXPECT_TRUE(blank.btnSave->isEnabled());
    EXPECT_EQ(blank.cxtxtdtTitle->text(), QStringLiteral("读不到的车"));
}

TEST_F(EditWindows, OfflinePublishIsKeptInTheOutboxAndSentOnceAfterReconnecting)
{
    TEditSourceform window;
    window.show();
    window.cbbName->setEditText(QStringLiteral("发件箱测试货"));
    window.cxlblStartAddress->setText(QStringLiteral("130100"));
    window.cxlblEndAddress->setText(QStringLiteral("9"));
    window.cxtxtdtPhone->setText(QStringLiteral("031185551234"));
    window.cxtxtdtMobile->setText(QStringLiteral("13700000000"));
    window.cxrchdtRemark->setPlainText(QStringLiteral("离线时填写"));
    TUserConnection offline;
    TDllPlugin plugin;
    window.SetServer(&plugin, &offline);
    // s_confirm is still true, so the question is answered yes. The first box is that question and
    // the second confirms the entry was kept; the dialog counts as accepted.
    window.btnSave->click();
    ASSERT_EQ(s_boxes.size(), 2) << s_boxes.join('|').toStdString();
    EXPECT_EQ(s_boxes[1], QStringLiteral("已保存到发件箱，连接恢复后将自动发送。"));
    EXPECT_EQ(window.result(), QDialog::Accepted);

    const std::vector<TOutboxItem> kept = AppOutbox().Items(SessionUserId);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].summary, QStringLiteral("货源：发件箱测试货"));
    EXPECT_EQ(kept[0].state, TOutboxItem::State::Pending);
    const std::string count = "select count(*) as n from T_SourceInformation where FoodName='发件箱测试货'";
    // Nothing has reached the server yet.
    EXPECT_EQ(Text(Server(count), "n"), "0");

    // Connected again: the flush sends it once; a second flush has nothing to send.
    const TOutbox::Sender sender = OutboxSend::ServerSender(s_module->dlplgn1, s_module->conUserConn);
    EXPECT_EQ(AppOutbox().Flush(SessionUserId, sender), 1);
    // The sent item has left the outbox, so a second flush sends nothing.
    EXPECT_EQ(AppOutbox().Flush(SessionUserId, sender), 0);
    EXPECT_TRUE(AppOutbox().Items(SessionUserId).empty());
    EXPECT_EQ(Text(Server(count), "n"), "1");

    // A change made offline goes as the same delete-and-insert once connected.
    const std::string car = Seed(
        "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, CarNote, UserId, AddTime, ContactUser, "
        "Phone, mobile, RefreshNum) VALUES ('离线前的车', 1, 9, '说明', " +
        SessionUserId + ", '2024-05-03 09:05:07', '赵', '01088880000', '13600000000', 0)");
    TEditCarform carWindow;
    carWindow.RecordId = Q(car);
    // The entry is loaded while connected, and only then is the window switched to the offline
    // connection.
    carWindow.show();
    ASSERT_EQ(carWindow.cxtxtdtTitle->text(), QStringLiteral("离线前的车"));
    carWindow.SetServer(&plugin, &offline);
    carWindow.cxtxtdtTitle->setText(QStringLiteral("离线改过的车"));
    s_boxes.clear();
    carWindow.btnSave->click();
    EXPECT_EQ(s_boxes.size(), 2) << s_boxes.join('|').toStdString();
    ASSERT_EQ(AppOutbox().Items(SessionUserId).size(), 1u);
    // A kept change is recorded as an Edit call. Flushing it removes the old InforId and adds the
    // changed row.
    EXPECT_EQ(AppOutbox().Items(SessionUserId)[0].call, TOutboxItem::Call::Edit);
    EXPECT_EQ(AppOutbox().Flush(SessionUserId, sender), 1);
    EXPECT_TRUE(Server("select * from T_CarInformation where InforId=" + car).IsEmpty());
    EXPECT_EQ(
        Server("select * from T_CarInformation where UserId=" + SessionUserId + " and Title='离线改过的车'")
            .RowCount(),
        1);

    // The window lists what is kept and deletes on request.
    TOutboxItem other;
    other.userId = SessionUserId;
    other.kind = TOutboxKind::Sms;
    other.summary = QStringLiteral("手机短信：13700000000");
    other.call = TOutboxItem::Call::Add;
    // This item is only listed and deleted, never flushed, so its statement is never run.
    other.statement = "select 1";
    ASSERT_TRUE(AppOutbox().Enqueue(other));
    // Lists the outbox items of the given user, with the summary in column 1 and the state text in
    // column 2.
    TFrmOutbox box(nullptr, nullptr, SessionUserId);
    ASSERT_EQ(box.lvItems->rowCount(), 1);
    EXPECT_EQ(box.lvItems->item(0, 1)->text(), other.summary);
    EXPECT_EQ(box.lvItems->item(0, 2)->text(), QStringLiteral("待发送"));
    box.lvItems->selectRow(0);
    // Deletes the selected row from the table and from the outbox itself.
    box.btnDelete->click();
    EXPECT_EQ(box.lvItems->rowCount(), 0);
    EXPECT_TRUE(AppOutbox().Items(SessionUserId).empty());
}

TEST_F(EditWindows, OpenersShowTheWindowsTitledByTheirTask)
{
    // Registers the edit windows so WindowOpeners can open them by class name.
    InstallEditWindows();
    const std::pair<const char*, const char*> cases[] = {
        {"TEditSourceform", "编辑货源"}, {"TEditCarform", "编辑车源"}, {"TEditSpecialform", "编辑专线"}};
    for (const auto& [windowClass, changeTitle] : cases) {
        ASSERT_TRUE(WindowOpeners::Has(QLatin1String(windowClass)));
        // RecordId "0" opens the window in publish mode; any other id gives the change title.
        for (const char* id : {"0", "999999"}) {
            QString title;
            // Reads the title of the modal editor, then rejects it so Open returns.
            const auto onEditor = OnModal<TEditFormBase>([&title](TEditFormBase* shown) {
                title = shown->windowTitle();
                shown->reject();
            });
            WindowOpeners::Open(QLatin1String(windowClass), nullptr,
                                {{QStringLiteral("RecordId"), QString::fromLatin1(id)}});
            if (QLatin1String(id) == QLatin1String("0"))
                EXPECT_TRUE(title.startsWith(QStringLiteral("发布"))) << windowClass;
            else
                EXPECT_EQ(title, QString::fromUtf8(changeTitle)) << windowClass;
        }
    }
}

}  // namespace
