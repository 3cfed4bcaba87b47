// The subscription manager, editor and detail against a demo node, logged in as "demo".
#include "AreaMap.h"
#include "DllPlugin.h"
#include "EditOrder.h"
#include "ModalAction.h"
#include "OrderDetail.h"
#include "OrderManage.h"
#include "OrderNode.h"
#include "OrderWindows.h"
#include "Pager.h"
#include "UserConnection.h"
#include "WindowOpeners.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace {

QString Cell(const TfrmOrderManage& window, int row, int column)
{
    // A missing item reads as an empty string, so a short grid fails the comparison instead of
    // crashing.
    const QTableWidgetItem* item = window.ListGrid->item(row, column);
    return item ? item->text() : QString();
}

void Select(TfrmOrderManage& window, int row)
{
    // Sets both the current cell and the row selection before actions that act on the chosen row.
    window.ListGrid->setCurrentCell(row, 0);
    window.ListGrid->selectRow(row);
}

class OrderWindows : public OrderNode {
protected:
    // Shows a new editor (line or temporary) with both areas already picked.
    static void Prepare(TfrmEditOrder& editor, bool temporary, const char* start = "330100",
                        const char* arrived = "34")
    {
        // IsTemporary is set before show(). The area codes go in the label fields and the names in
        // the text fields. Cargo is checked so the object rule passes.
        editor.IsTemporary = temporary;
        editor.show();
        editor.cxlblStartAddress->setText(QLatin1String(start));
        editor.cxtxtdtStartAddress->setText(QStringLiteral("浙江省杭州市"));
        editor.cxlblEndAddress->setText(QLatin1String(arrived));
        editor.cxtxtdtEndAddress->setText(QStringLiteral("台湾"));
        editor.cxchckbx1->setChecked(true);
    }

    static std::string Count(const char* type)
    {
        // Counts the session user's rows of one type in the node, as text, for before/after
        // comparisons.
        return NodeValue("SELECT count(*) FROM T_OrderCondition WHERE UserID=" + SessionUserId +
                         " AND Type=" + type);
    }
};

TEST_F(OrderWindows, AddALineSubscriptionWithAPickedRouteAndSeeItListed)
{
    TfrmOrderManage manager;
    manager.OrderType = QStringLiteral("0");
    manager.show();
    // The demo set gives this user two line subscriptions, which fit on one page.
    ASSERT_EQ(manager.ListGrid->rowCount(), 2);  // the demo set's two
    EXPECT_EQ(manager.Pager->PageCountField->text(), QStringLiteral("1"));

    // The runner takes the place of the modal editor, so these checks only run once btnAdd opens
    // it.
    manager.SetEditorRunner([](TfrmEditOrder& editor) {
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("添加线路订制"));
        editor.show();
        EXPECT_EQ(editor.cxlbl10->text(), QStringLiteral("收费会员：线路订制的短信费为'10'个Kestrix币"));
        // A line subscription always tells by site message; the kind is fixed.
        EXPECT_TRUE(editor.cxCheckBox3->isChecked());
        EXPECT_FALSE(editor.cxCheckBox3->isEnabled());
        EXPECT_TRUE(editor.rbAllInfo2->isChecked());
        EXPECT_FALSE(editor.rbAllInfo3->isEnabled());
        EXPECT_TRUE(editor.rbAllInforb1->isChecked());

        // Each area map is answered as it opens: btn3 picks Taiwan for the start and btn4 picks
        // Macau for the end. The stored row shows them as 34 and 33.
        const auto onStartMap =
            OnModal<TFrmArea>([](TFrmArea* map) { map->MapLink(QStringLiteral("台湾"))->click(); });
        editor.btn3->click();
        const auto onEndMap =
            OnModal<TFrmArea>([](TFrmArea* map) { map->MapLink(QStringLiteral("澳门"))->click(); });
        editor.btn4->click();
        EXPECT_EQ(editor.cxtxtdtStartAddress->text(), QStringLiteral("台湾"));
        EXPECT_EQ(editor.cxlblEndAddress->text(), QStringLiteral("33"));

        // The first save is refused with a warning because no object is picked. The second saves
        // vehicles (object 2) with SMS plus site message (way 6) and round 0, with UpdateNumber
        // and Status at 0.
        editor.btnSave->click();  // nothing watched yet
        editor.cxchckbx2->setChecked(true);
        editor.cxCheckBox1->setChecked(true);
        editor.rbAllInforb3->setChecked(true);
        editor.btnSave->click();
        EXPECT_FALSE(editor.isVisible());
    });
    manager.btnAdd->click();

    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("订制对象必须选择一个"), QStringLiteral("提交成功！")}));
    EXPECT_EQ(s_boxes[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(
        NodeValue("SELECT StartArea, ArrivedArea, Type, OrderObject, OrderWay, IsRound, UpdateNumber, Status "
                  "FROM T_OrderCondition WHERE UserID=" +
                  SessionUserId + " ORDER BY ID DESC LIMIT 1"),
        "34|33|0|2|6|0|0|0");
    // The new row is listed first, and its add time is shown without fractional seconds.
    ASSERT_EQ(manager.ListGrid->rowCount(), 3);
    EXPECT_EQ(Cell(manager, 0, TfrmOrderManage::Kind), QStringLiteral("线路订制"));
    EXPECT_EQ(Cell(manager, 0, TfrmOrderManage::Start), QStringLiteral("台湾"));
    EXPECT_EQ(Cell(manager, 0, TfrmOrderManage::Arrived), QStringLiteral("澳门"));
    EXPECT_FALSE(Cell(manager, 0, TfrmOrderManage::AddTime).contains(QLatin1Char('.')));
}

TEST_F(OrderWindows, ValidationStopsWithoutAFailureMessage)
{
    TfrmEditOrder editor;
    editor.show();
    // A typed start name without a picked code is refused, and the typed text is cleared.
    editor.cxtxtdtStartAddress->setText(QStringLiteral("typed"));
    editor.btnSave->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("请选择出发地")});
    EXPECT_TRUE(editor.cxtxtdtStartAddress->text().isEmpty());

    Prepare(editor, false);
    // Unchecking the site way leaves no way at all. The first save stops on the missing
    // destination, the second on the missing way, and neither shows "提交失败".
    editor.cxCheckBox3->setChecked(false);
    editor.cxlblEndAddress->clear();
    s_boxes.clear();
    editor.btnSave->click();
    editor.cxlblEndAddress->setText(QStringLiteral("34"));
    editor.btnSave->click();
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("请选择目的地"), QStringLiteral("订制方式必须选择一个")}));
    EXPECT_EQ(editor.LastSave(), TfrmEditOrder::TSaveOutcome::Stopped);
}

TEST_F(OrderWindows, QuotaAndCoinRefusalsWriteNothing)
{
    // Counts taken first, to show afterwards that each refusal wrote nothing.
    const std::string lines = Count("0");
    const std::string temps = Count("1");

    // Grade 1: no line subscription at all.
    SessionGradeId = "1";
    {
        TfrmEditOrder editor;
        Prepare(editor, false);
        editor.btnSave->click();
    }
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("普通会员无此权限"), QStringLiteral("提交失败")}));

    // Grade 3 holding the "Jxt" number (10) of line subscriptions.
    SessionGradeId = "3";
    // Eight more lines on top of the demo two make 10, exactly Jxt, so the next line is refused.
    // They are deleted afterwards by their 1→2 route.
    for (int i = 0; i < 8; ++i) AddSubscription("0", "1", "2");
    s_boxes.clear();
    {
        TfrmEditOrder editor;
        Prepare(editor, false);
        editor.btnSave->click();
    }
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("您的线路订制已经超过订制的数量。只能订制临时订制"),
                                    QStringLiteral("提交失败")}));
    NodeExec("DELETE FROM T_OrderCondition WHERE UserID=" + SessionUserId +
             " AND StartArea=1 AND ArrivedArea=2");

    // 9 coins: SMS (10) is too dear, without SMS the line is free.
    NodeExec("UPDATE T_User SET coin=9 WHERE UserId=" + SessionUserId);
    // With 9 coins, SMS at 10 is refused under the caption "提示" and writes nothing. Without SMS,
    // the same line is free and saves.
    s_boxes.clear();
    {
        TfrmEditOrder editor;
        Prepare(editor, false);
        editor.cxCheckBox1->setChecked(true);
        editor.btnSave->click();
        EXPECT_EQ(Texts(), (QStringList{QStringLiteral("您的Kestrix币余额不足,不能订制！"),
                                        QStringLiteral("提交失败")}));
        EXPECT_EQ(s_boxes[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(Count("0"), lines);
        s_boxes.clear();
        editor.cxCheckBox1->setChecked(false);
        editor.btnSave->click();
        EXPECT_EQ(Texts(), QStringList{QStringLiteral("提交成功！")});
    }

    // A temporary subscription costs 2 at grade 3: one coin fails without a message of its own.
    NodeExec("UPDATE T_User SET coin=1 WHERE UserId=" + SessionUserId);
    s_boxes.clear();
    {
        TfrmEditOrder editor;
        Prepare(editor, true);
        // A temporary subscription is always SMS, so the SMS box is locked. Cost 2 against 1 coin
        // fails with only the general failure message.
        EXPECT_FALSE(editor.cxCheckBox1->isEnabled());
        editor.btnSave->click();
    }
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("提交失败")});
    EXPECT_EQ(Count("1"), temps);
    // Puts the balance back to 100.
    NodeExec("UPDATE T_User SET coin=100 WHERE UserId=" + SessionUserId);
}

TEST_F(OrderWindows, ALineSubscriptionChangesOnceATemporaryOneFreely)
{
    // The line has cargo, site message and round 1. The temporary one has both objects, SMS and
    // round 2.
    const std::string line = AddSubscription("0", "330100", "34", 1, 3, 1);
    const std::string temp = AddSubscription("1", "330100", "34", 4, 2, 2);
    // Each call loads the row, adds vehicles (so object becomes 4), saves and returns the outcome;
    // the editor is destroyed afterwards.
    const auto edit = [](const std::string& id) {
        TfrmEditOrder editor;
        editor.OrderIdText = QString::fromStdString(id);
        editor.show();
        editor.cxchckbx2->setChecked(true);
        editor.btnSave->click();
        return editor.LastSave();
    };
    {
        TfrmEditOrder editor;
        editor.OrderIdText = QString::fromStdString(line);
        editor.show();
        EXPECT_EQ(editor.cxtxtdtStartAddress->text(), QStringLiteral("浙江省杭州市"));
        EXPECT_EQ(editor.cxlblStartAddress->text(), QStringLiteral("330100"));
        EXPECT_TRUE(editor.cxchckbx1->isChecked());
        EXPECT_FALSE(editor.cxchckbx2->isChecked());
        EXPECT_TRUE(editor.cxCheckBox3->isChecked());
        EXPECT_FALSE(editor.cxCheckBox2->isChecked());
        EXPECT_TRUE(editor.rbAllInforb1->isChecked());
    }
    // The first change of a line saves and sets UpdateNumber to 1. The second is refused with the
    // changed-once text, which includes the hotline, and then "提交失败".
    EXPECT_EQ(edit(line), TfrmEditOrder::TSaveOutcome::Saved);
    EXPECT_EQ(NodeValue("SELECT OrderObject, UpdateNumber FROM T_OrderCondition WHERE ID=" + line), "4|1");
    s_boxes.clear();
    EXPECT_EQ(edit(line), TfrmEditOrder::TSaveOutcome::Failed);
    ASSERT_EQ(s_boxes.size(), 2u);
    EXPECT_TRUE(s_boxes[0].text.startsWith(QStringLiteral("您的该条线路订制已经修改过一次不能修改")));
    EXPECT_TRUE(s_boxes[0].text.contains(AppSettings().HotLine));
    EXPECT_EQ(s_boxes[1].text, QStringLiteral("提交失败"));

    {
        // A temporary one loads as SMS only, whatever was stored.
        TfrmEditOrder editor;
        editor.OrderIdText = QString::fromStdString(temp);
        editor.show();
        EXPECT_TRUE(editor.rbAllInfo3->isChecked());
        EXPECT_TRUE(editor.rbAllInforb2->isChecked());
        EXPECT_TRUE(editor.cxCheckBox1->isChecked());
        EXPECT_FALSE(editor.cxCheckBox1->isEnabled());
    }
    // Temporary rows save every time. The update writes UpdateNumber=1 each time, so after two
    // saves it is still 1, with way 2 (SMS).
    EXPECT_EQ(edit(temp), TfrmEditOrder::TSaveOutcome::Saved);
    EXPECT_EQ(edit(temp), TfrmEditOrder::TSaveOutcome::Saved);
    EXPECT_EQ(NodeValue("SELECT OrderWay, UpdateNumber FROM T_OrderCondition WHERE ID=" + temp), "2|1");

    // A subscription that could not be read is told and never saved: a blank form would overwrite
    // it, and the unread change count would let the changed-once line be changed again.
    TUserConnection offline;
    TDllPlugin plugin;
    TfrmEditOrder unread;
    unread.SetServer(&plugin, &offline);
    unread.OrderIdText = QString::fromStdString(line);
    s_boxes.clear();
    unread.show();
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].text, QString::fromUtf8(TfrmEditOrder::kLoadFailed));
    EXPECT_FALSE(unread.btnSave->isEnabled());
    unread.SetServer(nullptr, nullptr);
    unread.cxlblStartAddress->setText(QStringLiteral("11"));
    unread.cxlblEndAddress->setText(QStringLiteral("13"));
    unread.cxchckbx2->setChecked(true);
    unread.cxCheckBox1->setChecked(true);
    // The slot is called directly because the disabled button would ignore a click. The row keeps
    // "330100|4|1".
    unread.btnSaveClick();
    EXPECT_EQ(unread.LastSave(), TfrmEditOrder::TSaveOutcome::Stopped);
    EXPECT_EQ(NodeValue("SELECT StartArea, OrderObject, UpdateNumber FROM T_OrderCondition WHERE ID=" + line),
              "330100|4|1");
    // With the server reset to nullptr, the reset reads the row again, fills the form and enables
    // Save.
    unread.btnResetClick();
    EXPECT_TRUE(unread.btnSave->isEnabled());
    EXPECT_EQ(unread.cxlblStartAddress->text(), QStringLiteral("330100"));
}

TEST_F(OrderWindows, PagesSearchDeleteAndDetail)
{
    ClearSubscriptions();
    // 34 temporaries at 09:10 through 09:43 plus the newest at 10:00 make 35: 30 rows on page 1
    // and 5 on page 2.
    for (int i = 0; i < 34; ++i)
        AddSubscription("1", "1", "2", 4, 2, 0, 0, "2024-05-03 09:" + std::to_string(10 + i) + ":00.000");
    const std::string newest = AddSubscription("1", "330100", "34", 1, 7, 1, 0, "2024-05-03 10:00:00.000");

    TfrmOrderManage manager;
    manager.OrderType = QStringLiteral("1");
    manager.show();
    EXPECT_EQ(manager.Pager->PageCountField->text(), QStringLiteral("2"));
    ASSERT_EQ(manager.ListGrid->rowCount(), 30);
    EXPECT_EQ(Cell(manager, 0, TfrmOrderManage::Id), QString::fromStdString(newest));
    EXPECT_EQ(Cell(manager, 0, TfrmOrderManage::Kind), QStringLiteral("临时订制"));
    // btn3 moves to the next page and stays on page 2 when pressed there. btn1 returns to page 1.
    manager.Pager->btn3->click();
    EXPECT_EQ(manager.Pager->CurrentPageField->text(), QStringLiteral("2"));
    EXPECT_EQ(manager.ListGrid->rowCount(), 5);
    manager.Pager->btn3->click();
    EXPECT_EQ(manager.CurrentPage(), 2);
    manager.Pager->btn1->click();
    EXPECT_EQ(manager.ListGrid->rowCount(), 30);

    // The detail of the newest: all three ways, the end time of a temporary subscription.
    int detailsShown = 0;
    // The newest has way 7 (all three), object 1 (cargo) and round 1 (one-way). Being temporary,
    // it shows its end time without fractional seconds.
    manager.SetDetailRunner([&detailsShown](TfrmOrderDetail& detail) {
        ++detailsShown;
        detail.show();
        EXPECT_EQ(detail.windowTitle(), QStringLiteral("查看订制"));
        EXPECT_EQ(detail.cxlblStartAddress->text(), QStringLiteral("浙江省杭州市"));
        EXPECT_EQ(detail.cxlblOrderWay->text(), QStringLiteral("手机短信、邮件和站内短信"));
        EXPECT_EQ(detail.cxlblOrderObject->text(), QStringLiteral("货源"));
        EXPECT_EQ(detail.cxlblIsRound->text(), QStringLiteral("单程"));
        EXPECT_EQ(detail.cxlblType->text(), QStringLiteral("临时订制"));
        EXPECT_FALSE(detail.cxlblEndTime->isHidden());
        EXPECT_EQ(detail.cxlblEndTime->text(), QStringLiteral("2024-05-03 10:00:00"));
    });
    Select(manager, 0);
    manager.ListGridDblClick();
    EXPECT_EQ(detailsShown, 1);  // else the checks above did not run

    // A search on the departure alone finds the newest; the next page lists without it again.
    manager.cxlblStartAddress->setText(QStringLiteral("330100"));
    manager.cxtxtdtStartAddress->setText(QStringLiteral("浙江省杭州市"));
    // Searching on the departure alone leaves the single 330100 row.
    manager.btnSearch->click();
    ASSERT_EQ(manager.ListGrid->rowCount(), 1);
    EXPECT_EQ(manager.Pager->PageCountField->text(), QStringLiteral("1"));

    // Delete: Cancel keeps the row, OK removes it and says so.
    Select(manager, 0);
    // s_answer false answers the confirmation with Cancel, so the row count stays 35. The next
    // delete confirms, removes it, and the list returns to 34 rows on 2 pages.
    s_answer = false;
    manager.btnDel->click();
    EXPECT_EQ(Count("1"), "35");
    s_answer = true;
    s_boxes.clear();
    manager.btnDel->click();
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("确定要删除当前选中行？删除后数据无法恢复"),
                                    QStringLiteral("删除成功！")}));
    EXPECT_EQ(s_boxes[0].caption, QStringLiteral("删除确认"));
    EXPECT_EQ(Count("1"), "34");
    EXPECT_EQ(manager.Pager->PageCountField->text(), QStringLiteral("2"));  // relisted without the filter
}

TEST_F(OrderWindows, ALineDetailHidesTheEndTimeAndAFailedListIsLoggedAndEmpty)
{
    // A line row with object 2, way 2 and round 0 reads as vehicles, SMS and both ways. A line
    // subscription hides both the end time and its caption.
    const std::string id = AddSubscription("0", "330100", "34", 2, 2, 0);
    TfrmOrderDetail detail;
    detail.OrderIdText = QString::fromStdString(id);
    detail.show();
    EXPECT_EQ(detail.cxlblOrderWay->text(), QStringLiteral("手机短信"));
    EXPECT_EQ(detail.cxlblOrderObject->text(), QStringLiteral("车源"));
    EXPECT_EQ(detail.cxlblIsRound->text(), QStringLiteral("往返"));
    EXPECT_TRUE(detail.cxlblEndTime->isHidden());
    EXPECT_TRUE(detail.cxlblEndTimeCaption->isHidden());

    TUserConnection offline;
    TDllPlugin plugin;
    TfrmOrderDetail missing;
    missing.SetServer(&plugin, &offline);
    missing.OrderIdText = QString::fromStdString(id);
    missing.show();
    // A failed read leaves the detail blank and writes the failure to today's log.
    EXPECT_TRUE(missing.cxlblOrderWay->text().isEmpty());
    EXPECT_TRUE(TodaysLog().contains(QStringLiteral(":OrderDetail调用GetDetail失败！Error=")));

    TfrmOrderManage manager;
    manager.SetServer(&plugin, &offline);
    // A failed list shows zero rows and zero pages, and no message box.
    manager.show();
    EXPECT_EQ(manager.ListGrid->rowCount(), 0);
    EXPECT_EQ(manager.Pager->PageCountField->text(), QStringLiteral("0"));
    EXPECT_TRUE(s_boxes.empty());
}

TEST_F(OrderWindows, TheInstallerOpensBothWindowsByName)
{
    // Installing registers both windows by class name, so Open can build them from a name and a
    // value map.
    InstallOrderWindows();
    ASSERT_TRUE(WindowOpeners::Has(QStringLiteral("TfrmOrderManage")));
    ASSERT_TRUE(WindowOpeners::Has(QStringLiteral("TfrmMyOrderInfo")));
    QString title;
    QString pages;
    // The handler records the title and the page count while the window is up, then closes it so
    // Open returns. The title must come from the Caption value.
    const auto onManager = OnModal<TfrmOrderManage>([&](TfrmOrderManage* window) {
        title = window->windowTitle();
        pages = window->Pager->PageCountField->text();
        window->close();
    });
    WindowOpeners::Open(QStringLiteral("TfrmOrderManage"), nullptr,
                        {{QStringLiteral("OrderType"), QStringLiteral("1")},
                         {QStringLiteral("Caption"), QStringLiteral("临时订制")}});
    EXPECT_EQ(title, QStringLiteral("临时订制"));
    EXPECT_FALSE(pages.isEmpty());  // it was shown and listed
}

}  // namespace
