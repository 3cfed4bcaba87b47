// The service and tariff searches over the local cache: everything when opened, name and date
// conditions, the incomplete range, paging, times shown to the second.
#include "AccountListFixture.h"
#include "Pager.h"
#include "ServiceSearch.h"
#include "SqlText.h"
#include "TariffQueries.h"
#include "TariffSearch.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

// Rows go straight into the cache tables, and service times carry milliseconds so the grid's
// to-the-second display can be checked.
class ServiceAndTariffSearch : public AccountListFixture {
protected:
    // The name goes through SqlQuote, so names holding a quote, like O'Neil, can be stored.
    // StartTime is the same for every service.
    static void AddService(int id, const std::string& name, const std::string& endTime)
    {
        Exec("insert into T_ServiceItem(ID,ServiceName,Remark,StartTime,EndTime) values(" +
             std::to_string(id) + "," + SqlQuote(name) + ",'  说明 ','2011-03-05 10:00:00.000','" + endTime +
             "')");
    }
    // Title is pasted between plain quotes, so titles must avoid quotes. Every movement has
    // balance -5 and the same remark.
    static void AddMovement(int id, const std::string& title, const std::string& time)
    {
        Exec("insert into T_Account(AID,Title,Balance,Remark,AddTime) values(" + std::to_string(id) + ",'" +
             title + "','-5','短信','" + time + "')");
    }
};

// The name is trimmed and its quote doubled, and 2011-3-05 is written as 2011-03-05. For services,
// the date range applies to EndTime.
TEST_F(ServiceAndTariffSearch, FilterTexts)
{
    const auto& service = TSearchTable::Service();
    const auto full = TariffQueries::SearchFilter(service, QStringLiteral(" O'Neil "),
                                                  QStringLiteral("2011-3-05"), QStringLiteral("2011-04-01"));
    EXPECT_TRUE(full.rangeComplete);
    EXPECT_EQ(full.filter,
              " and ServiceName like '%O''Neil%' and datetime([EndTime],'localtime') between "
              "datetime('2011-03-05','localtime') and datetime('2011-04-01','localtime')");
    // With only a start date, the range is incomplete and its condition is dropped, leaving the
    // name filter alone.
    const auto half = TariffQueries::SearchFilter(TSearchTable::Tariff(), QStringLiteral("短信"),
                                                  QStringLiteral("2011-03-05"), {});
    EXPECT_FALSE(half.rangeComplete);
    EXPECT_EQ(half.filter, " and Title like '%短信%'");
    EXPECT_EQ(TariffQueries::CountQuery(service, ""), "SELECT count(*) as H FROM T_ServiceItem");
    // Offset 30 yields LIMIT 30,30, the second page of thirty rows, highest AID first.
    EXPECT_EQ(TariffQueries::PageQuery(TSearchTable::Tariff(), " and x", 30),
              "select * from T_Account WHERE 1=1  and x order by AID desc LIMIT 30,30");
}

// All three services show on opening and again for an empty search. 短信 over March to May keeps
// only 短信包, whose end falls on March 10.
TEST_F(ServiceAndTariffSearch, ServiceListsEverythingWhenOpenedThenByNameAndRange)
{
    AddService(1, "短信包", "2011-03-10 00:00:00.000");
    AddService(2, "O'Neil 置顶", "2011-05-01 00:00:00.000");
    AddService(3, "短信加量", "2011-06-01 00:00:00.000");
    TFrmServiceSearch window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("服务查询"));
    const QStringList all{QStringLiteral("短信加量"), QStringLiteral("O'Neil 置顶"),
                          QStringLiteral("短信包")};
    EXPECT_EQ(FirstColumn(window.ListGrid), all);

    window.btnSearch->click();
    ASSERT_EQ(window.ListGrid->rowCount(), 3);
    EXPECT_EQ(
        FirstColumn(window.ListGrid),
        (QStringList{QStringLiteral("短信加量"), QStringLiteral("O'Neil 置顶"), QStringLiteral("短信包")}));
    // Remarks appear trimmed after one leading space, so '  说明 ' becomes ' 说明', and times lose
    // their milliseconds.
    EXPECT_EQ(Cell(window.ListGrid, 0, 1), QStringLiteral(" 说明"));
    EXPECT_EQ(Cell(window.ListGrid, 0, 2), QStringLiteral("2011-03-05 10:00:00"));
    EXPECT_EQ(Cell(window.ListGrid, 0, 3), QStringLiteral("2011-06-01 00:00:00"));

    window.cxtxtdtName->setText(QStringLiteral("O'Neil"));
    window.btnSearch->click();
    EXPECT_EQ(FirstColumn(window.ListGrid), QStringList{QStringLiteral("O'Neil 置顶")});

    window.cxtxtdtName->setText(QStringLiteral("短信"));
    window.cxdtdtStart->setDate(QDate(2011, 3, 1));
    window.cxdtdtEnd->setDate(QDate(2011, 5, 31));
    window.btnSearch->click();
    EXPECT_EQ(FirstColumn(window.ListGrid), QStringList{QStringLiteral("短信包")});
    EXPECT_TRUE(m_boxes.isEmpty());

    // One end only: the message, and the list stays as it was.
    window.cxdtdtEnd->Clear();
    // The incomplete range is refused with a message, and the grid still shows the previous
    // result.
    window.btnSearch->click();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("提示：请填写完整到期时间！")});
    EXPECT_EQ(FirstColumn(window.ListGrid), QStringList{QStringLiteral("短信包")});

    // A name with no match leaves one empty row and a pager of 0 pages on page 1.
    window.cxtxtdtName->setText(QStringLiteral("没有这种服务"));
    window.cxdtdtStart->Clear();
    window.btnSearch->click();
    EXPECT_EQ(window.ListGrid->rowCount(), 1);
    EXPECT_EQ(window.Pager->PageCountField->text(), QStringLiteral("0"));
    EXPECT_EQ(window.Pager->CurrentPageField->text(), QStringLiteral("1"));
}

// Sixty-one 短信发送 movements plus one 充值 make sixty-two rows, three pages of thirty. The name filter
// keeps sixty-one, which is still three pages, with one row on the last.
TEST_F(ServiceAndTariffSearch, TariffPagesSixtyOneRowsAndKeepsTheFilterForPaging)
{
    for (int i = 1; i <= 61; ++i) AddMovement(i, "短信发送", "2012-01-02 08:00:00");
    AddMovement(100, "充值", "2012-01-03 08:00:00");
    // Made with new, not on the stack, because closing the window deletes it; the QPointer turns
    // null once that happens.
    auto* window = new TFrmTariffSearch;
    QPointer<TFrmTariffSearch> alive = window;
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("资费查询"));
    // Opened: every movement, newest key first, three pages.
    EXPECT_EQ(window->Pager->PageCountField->text(), QStringLiteral("3"));
    // AID 100 is the highest key, so 充值 leads the unfiltered list.
    EXPECT_EQ(Cell(window->ListGrid, 0, 0), QStringLiteral("充值"));
    window->cxtxtdtName->setText(QStringLiteral("短信"));
    window->btnSearch->click();
    EXPECT_EQ(window->Pager->PageCountField->text(), QStringLiteral("3"));
    EXPECT_EQ(window->ListGrid->rowCount(), 30);
    EXPECT_EQ(Cell(window->ListGrid, 0, 1), QStringLiteral("-5"));
    EXPECT_EQ(Cell(window->ListGrid, 0, 2), QStringLiteral(" 短信"));
    EXPECT_EQ(Cell(window->ListGrid, 0, 3), QStringLiteral("2012-01-02 08:00:00"));

    // btn4 goes to the last page, btn2 back one page and btn1 to the first.
    window->Pager->btn4->click();
    EXPECT_EQ(window->Pager->CurrentPageField->text(), QStringLiteral("3"));
    ASSERT_EQ(window->ListGrid->rowCount(), 1);
    EXPECT_EQ(Cell(window->ListGrid, 0, 0), QStringLiteral("短信发送"));  // not "充值": the filter is kept
    window->Pager->btn2->click();
    EXPECT_EQ(window->ListGrid->rowCount(), 30);
    window->Pager->btn1->click();
    EXPECT_EQ(window->Pager->CurrentPage, 1);

    // The tariff search releases itself when closed.
    window->close();
    // Deletion on close is deferred, so the posted DeferredDelete events are delivered by hand
    // before checking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

}  // namespace
