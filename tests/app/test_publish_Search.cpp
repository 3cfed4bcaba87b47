// The search dialog: its result text, and the dialog driven through its widgets and the area
// picker, as the main window runs it.
#include "AreaMap.h"
#include "CacheCopy.h"
#include "DataHelpers.h"
#include "FrmSearchSource.h"
#include "ModalAction.h"
#include "WindowOpeners.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

// SearchResultText joins kind, start ids, end ids, confirmed flag and scope index with dashes. It
// puts 0 for an address whose name is empty or blank, or whose id list is empty. In the third
// case, kind 1, ids 3,130100 and 34, confirmed 1 and the week scope at index 1 give
// 1-3,130100-34-1-1. The two-day scope is index 0.
TEST(SearchResult, FieldsFollowTheEditsNotStaleLists)
{
    struct Case {
        const char *kind, *startName, *startIds, *endName, *endIds, *confirmed, *scope, *expected;
    };
    const Case cases[] = {
        {"1", "", "0", "", "0", "1", "2天内的数据", "1-0-0-1-0"},
        {"2", "全国", "0", "", "0", "1", "2天内的数据", "2-0-0-1-0"},
        {"1", "河北省", "3,130100", "台湾", "34", "1", "一星期内的数据", "1-3,130100-34-1-1"},
        // a cleared edit gives 0 whatever its list still holds; so does a name without a list
        {"3", " ", "3,130100", "台湾", "", "0", "一星期内的数据", "3-0-0-0-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchResultText(QString::fromUtf8(c.kind), QString::fromUtf8(c.startName),
                                   QString::fromUtf8(c.startIds), QString::fromUtf8(c.endName),
                                   QString::fromUtf8(c.endIds), QString::fromUtf8(c.confirmed),
                                   QString::fromUtf8(c.scope)),
                  QString::fromUtf8(c.expected))
            << c.expected;
}

// Each test gets its own copy of the cache file, and the publishing windows are installed so that
// WindowOpeners can open the search dialog.
class SearchDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_cache.Ok());
        InstallPublishWindows();
    }
    TCacheCopy m_cache;
};

// RunSearch blocks in the dialog's modal loop, so the action is armed first and runs from inside
// that loop. The map picker is armed the same way, before the click that opens it.
TEST_F(SearchDialog, ArrivalPickedOnTheMapAndWeekScopeGiveAConfirmedResult)
{
    QWidget owner;
    ASSERT_TRUE(WindowOpeners::HasSearchRunner());
    const auto onSearch = OnModal<TFrmSearch>([](TFrmSearch* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("搜索"));
        EXPECT_EQ(dialog->edtStartAddress->text(), QStringLiteral("河北省"));
        // lblEndAddress holds the arrival's ids, which are 0 before any pick.
        EXPECT_EQ(dialog->lblEndAddress->text(), QStringLiteral("0"));
        EXPECT_EQ(dialog->cbbScope->currentIndex(), 0);
        const auto onMap =
            OnModal<TFrmArea>([](TFrmArea* map) { map->MapLink(QStringLiteral("台湾"))->click(); }, dialog);
        QTest::mouseClick(dialog->edtEndAddress, Qt::LeftButton);
        EXPECT_EQ(dialog->edtEndAddress->text(), QStringLiteral("台湾"));
        dialog->cbbScope->setCurrentText(QStringLiteral("一星期内的数据"));
        dialog->btnSearch->click();
    });
    // The departure ids come back as passed in, and the arrival gains the picked area's ids.
    // Confirmed and scope read 1-1.
    const QString result = WindowOpeners::RunSearch(&owner, QStringLiteral("1"), QStringLiteral("河北省"),
                                                    QStringLiteral("3,130100"));
    // The arrival is Taiwan with its cities.
    EXPECT_EQ(result, QStringLiteral("1-3,130100-34,") + QString::fromStdString(GetChildAreaIds("34")) +
                          QStringLiteral("-1-1"));
}

TEST_F(SearchDialog, ClosedWithoutSearchIsUnconfirmedEvenAfterAnEarlierSearch)
{
    QWidget owner;
    const auto onSearch = OnModal<TFrmSearch>([](TFrmSearch* dialog) { dialog->btnSearch->click(); });
    EXPECT_EQ(
        WindowOpeners::RunSearch(&owner, QStringLiteral("2"), QStringLiteral("全国"), QStringLiteral("0")),
        QStringLiteral("2-0-0-1-0"));
    // SearchConfirmed is static and is still 1 here, so the 0 expected from the second run shows
    // that a dialog closed without searching does not inherit it.
    EXPECT_EQ(TFrmSearch::SearchConfirmed, QStringLiteral("1"));

    // The departure picker closed without a pick keeps the departure.
    const auto onSearchAgain = OnModal<TFrmSearch>([](TFrmSearch* dialog) {
        const auto onMap = OnModal<TFrmArea>([](TFrmArea* map) { map->close(); }, dialog);
        QTest::mouseClick(dialog->edtStartAddress, Qt::LeftButton);
        EXPECT_EQ(dialog->edtStartAddress->text(), QStringLiteral("河北省"));
        dialog->close();
    });
    // The start ids 3 pass through. With no arrival, no confirmation and scope index 0, the result
    // is 3-3-0-0-0.
    EXPECT_EQ(
        WindowOpeners::RunSearch(&owner, QStringLiteral("3"), QStringLiteral("河北省"), QStringLiteral("3")),
        QStringLiteral("3-3-0-0-0"));
}

}  // namespace
