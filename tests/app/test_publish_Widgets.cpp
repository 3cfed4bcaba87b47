// The shared window parts: the pager's page arithmetic and buttons, the listeners for deleted
// entries, the area field that opens the map and receives its pick, and the server-dialog base.
#include "AreaField.h"
#include "AreaMap.h"
#include "AreaPick.h"
#include "CacheCopy.h"
#include "DataHelpers.h"
#include "DllPlugin.h"
#include "ModalAction.h"
#include "Pager.h"
#include "ServerDialog.h"
#include "UserConnection.h"
#include "WindowOpeners.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

// PageCountFor rounds up: at 30 a page, 31 rows need 2 pages and 61 need 3. A count of zero or
// less, or a page size of 0, gives 0. LocalPageOffset skips the rows of earlier pages, (3-1)*30 =
// 60, and page 0 is treated like page 1.
TEST(PageArithmetic, CountsOffsetsAndButtonMoves)
{
    EXPECT_EQ(PageCountFor(0, 30), 0);
    EXPECT_EQ(PageCountFor(-5, 30), 0);
    EXPECT_EQ(PageCountFor(30, 30), 1);
    EXPECT_EQ(PageCountFor(31, 30), 2);
    EXPECT_EQ(PageCountFor(61, 30), 3);
    EXPECT_EQ(PageCountFor(10, 0), 0);
    EXPECT_EQ(LocalPageOffset(0, 30), 0);
    EXPECT_EQ(LocalPageOffset(1, 30), 0);
    EXPECT_EQ(LocalPageOffset(3, 30), 60);

    // StepPage moves the page in place, keeps it within 1..count and returns whether it changed.
    // With no pages the page stays at 1 and no move is reported.
    struct TCase {
        int current;
        int count;
        TPageMove move;
        bool moved;
        int after;
    };
    const TCase cases[] = {
        {1, 3, TPageMove::First, false, 1},    {2, 3, TPageMove::First, true, 1},
        {1, 3, TPageMove::Previous, false, 1}, {3, 3, TPageMove::Previous, true, 2},
        {2, 3, TPageMove::Next, true, 3},      {3, 3, TPageMove::Next, false, 3},
        {1, 3, TPageMove::Last, true, 3},      {3, 3, TPageMove::Last, false, 3},
        {1, 0, TPageMove::Next, false, 1},     {1, 0, TPageMove::Last, false, 1},
    };
    for (const TCase& c : cases) {
        int page = c.current;
        EXPECT_EQ(StepPage(page, c.count, c.move), c.moved) << c.current << "/" << c.count;
        EXPECT_EQ(page, c.after) << c.current << "/" << c.count;
    }
}

// The page count, a slash, then the current page, as the pager's two fields show them.
QString Shown(const TPager& pager)
{
    return pager.PageCountField->text() + QLatin1Char('/') + pager.CurrentPageField->text();
}

// A fresh pager shows 0 pages on page 1. The test looks the buttons up by their fixed object
// names.
TEST(Pager, ShowsItsTextsAndButtonsAsEveryListDid)
{
    QWidget owner;
    TPager pager(&owner);
    QStringList labels;
    for (const QLabel* label : pager.findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("总"), QStringLiteral("页  第"), QStringLiteral("页")}));
    const std::pair<const char*, const char*> buttons[] = {
        {"btn1", "首页"}, {"btn2", "上一页"}, {"btn3", "下一页"}, {"btn4", "尾页"}};
    for (const auto& [name, caption] : buttons) {
        const auto* button = pager.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->text(), QString::fromUtf8(caption)) << name;
    }
    EXPECT_EQ(pager.PageCountField->objectName(), QStringLiteral("edtAllPagesEdit12"));
    EXPECT_EQ(pager.CurrentPageField->objectName(), QStringLiteral("edtCurrentPageEdit12"));
    EXPECT_TRUE(pager.PageCountField->isReadOnly());
    EXPECT_EQ(Shown(pager), QStringLiteral("0/1"));
}

TEST(Pager, ButtonsMoveThePageAndRelistOnlyWhenItChanged)
{
    // The third argument is the page size. At 30 a page, 61 rows make 3 pages and page 2 starts at
    // offset 30.
    TPager pager(nullptr, {}, 30);
    int relisted = 0;
    pager.OnMove = [&relisted] { ++relisted; };
    pager.SetCount(61);
    EXPECT_EQ(Shown(pager), QStringLiteral("3/1"));

    pager.btn2->click();  // already on the first page
    pager.btn1->click();
    // First and Previous on page 1 change nothing, so OnMove is not called.
    EXPECT_EQ(relisted, 0);
    pager.btn3->click();
    EXPECT_EQ(Shown(pager), QStringLiteral("3/2"));
    EXPECT_EQ(pager.Offset(), 30);
    pager.btn4->click();
    pager.btn3->click();  // already on the last page
    EXPECT_EQ(Shown(pager), QStringLiteral("3/3"));
    // Next to page 2 and Last to page 3 are the only real moves; Next on page 3 is not one.
    EXPECT_EQ(relisted, 2);

    // Rows deleted while on the last page: the page that is left is shown.
    pager.SetCount(31);
    EXPECT_EQ(Shown(pager), QStringLiteral("2/2"));
    // With 0 rows the count drops to 0 but the current page stays 2. Only Reset returns it to page
    // 1.
    pager.SetCount(0);
    EXPECT_EQ(Shown(pager), QStringLiteral("0/2"));
    pager.Reset();
    EXPECT_EQ(Shown(pager), QStringLiteral("0/1"));
    EXPECT_EQ(pager.CurrentPage, 1);
}

// An owner that keeps its page numbers itself, as the main window does for server pages.
struct TOwnPaging : QWidget {
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    QStringList pressed;
    void btn1Click() { pressed << QStringLiteral("first"); }
    void btn2Click() { pressed << QStringLiteral("previous"); }
    void btn3Click() { pressed << QStringLiteral("next"); }
    void btn4Click() { pressed << QStringLiteral("last"); }
};

TEST(Pager, AnAttachedOwnerTakesTheButtons)
{
    TOwnPaging owner;
    TPager pager(&owner);
    QLineEdit* count = nullptr;
    QLineEdit* current = nullptr;
    // Attach also returns the pager's two fields through its out parameters.
    pager.Attach(&owner, count, current);
    EXPECT_EQ(count, pager.PageCountField);
    EXPECT_EQ(current, pager.CurrentPageField);
    ASSERT_EQ(owner.btn3, pager.btn3);
    // ShowPages writes the count 5 and page 2 straight into the fields.
    pager.ShowPages(5, 2);
    for (QPushButton* button : {owner.btn1, owner.btn2, owner.btn3, owner.btn4}) button->click();
    EXPECT_EQ(owner.pressed, (QStringList{QStringLiteral("first"), QStringLiteral("previous"),
                                          QStringLiteral("next"), QStringLiteral("last")}));
    // The pager leaves the numbers to the owner.
    EXPECT_EQ(Shown(pager), QStringLiteral("5/2"));
}

// Listeners are kept by the id that AddDeletionListener returns. Within a round, a listener
// removed by an earlier one is not told, and one added during the round is first told in the next
// round. An empty key list tells nobody.
TEST(DeletionListeners, EachListenerIsToldWhileItIsRegisteredAndMayRemoveAnother)
{
    std::vector<std::string> told;
    int second = 0;
    int added = 0;
    const int first =
        WindowOpeners::AddDeletionListener([&](const QString& kind, const std::vector<qint64>& keys) {
            told.push_back("first " + kind.toStdString() + ":" + std::to_string(keys.size()));
            // The first one closes the second view and opens another while being told.
            WindowOpeners::RemoveDeletionListener(second);
            // The guard adds the extra listener only once, on the first round in which this one is
            // told.
            if (!added)
                added = WindowOpeners::AddDeletionListener(
                    [&](const QString&, const std::vector<qint64>&) { told.push_back("added"); });
        });
    second = WindowOpeners::AddDeletionListener(
        [&](const QString&, const std::vector<qint64>&) { told.push_back("second"); });

    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("1"), {});  // nothing deleted: nobody is told
    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("1"), {4, 5});
    EXPECT_EQ(told, (std::vector<std::string>{"first 1:2"}));
    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("3"), {7});
    EXPECT_EQ(told, (std::vector<std::string>{"first 1:2", "first 3:1", "added"}));

    // First and added are removed here, and second was removed in the first round, so the next
    // deletion reaches nobody and the list stays at 3.
    WindowOpeners::RemoveDeletionListener(first);
    WindowOpeners::RemoveDeletionListener(added);
    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("2"), {1});
    EXPECT_EQ(told.size(), 3u);
}

// Each test runs on its own copy of the cache file.
class AreaFieldOnMap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cache.Ok()); }
    TCacheCopy m_cache;
};

// TAreaField takes its parent, its own object name, the name of the hidden label that holds its
// ids, the caller code the map is opened with, and its initial id text.
TEST_F(AreaFieldOnMap, AClickOrTheSpaceBarOpensTheMapWhosePickLandsInTheField)
{
    QWidget window;
    AreaPick::RegisterCaller(&window, QStringLiteral("TFrmSearch"));
    auto* field = new TAreaField(&window, "edtStartAddress", "lblStartAddress", QStringLiteral("7"),
                                 QStringLiteral("0"));
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("点击选择地区"));
    EXPECT_TRUE(field->Ids()->isHidden());
    EXPECT_EQ(field->IdsText(), QStringLiteral("0"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblStartAddress")), field->Ids());

    QString caller;
    {
        const auto onMap = OnModal<TFrmArea>([&caller](TFrmArea* map) {
            caller = map->CallerCode;
            EXPECT_TRUE(map->parentWidget());
            map->MapLink(QStringLiteral("台湾"))->click();
        });
        // A left click opens the map modally, so its action is armed before the click. The map
        // receives the field's caller code and a parent.
        QTest::mouseClick(field, Qt::LeftButton);
    }
    EXPECT_EQ(caller, QStringLiteral("7"));
    EXPECT_EQ(field->text(), QStringLiteral("台湾"));
    // A search from Taiwan reaches its cities too.
    EXPECT_EQ(field->IdsText(), QStringLiteral("34,") + QString::fromStdString(GetChildAreaIds("34")));

    {
        const auto onMap =
            OnModal<TFrmArea>([](TFrmArea* map) { map->MapLink(QStringLiteral("澳门"))->click(); });
        // The space bar opens the map just as a click does.
        QTest::keyClick(field, Qt::Key_Space);
    }
    EXPECT_EQ(field->text(), QStringLiteral("澳门"));
    const QString macau = QStringLiteral("33,") + QString::fromStdString(GetChildAreaIds("33"));
    EXPECT_EQ(field->IdsText(), macau);

    // Typing never changes the area, nor does a map closed without a pick.
    QTest::keyClicks(field, QStringLiteral("abc"));
    {
        const auto onMap = OnModal<TFrmArea>([](TFrmArea* map) { QTest::keyClick(map, Qt::Key_Escape); });
        QTest::keyClick(field, Qt::Key_Space);
    }
    EXPECT_EQ(field->text(), QStringLiteral("澳门"));
    EXPECT_EQ(field->IdsText(), macau);

    // Delete empties it (back to its initial id text), as Clear does.
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->IdsText(), QStringLiteral("0"));
}

// For 130100, ShowArea sets the ids and shows the full name, province then city. An empty id
// clears the ids but keeps the last name.
TEST_F(AreaFieldOnMap, ALoadedAreaShowsItsFullName)
{
    QWidget window;
    TAreaField field(&window, "cxtxtdtStartAddress", "cxlblStartAddress", QStringLiteral("3"));
    field.ShowArea("130100");
    EXPECT_EQ(field.IdsText(), QStringLiteral("130100"));
    EXPECT_EQ(field.text(), QStringLiteral("河北省石家庄市"));
    field.ShowArea("");
    EXPECT_TRUE(field.IdsText().isEmpty());
    EXPECT_EQ(field.text(), QStringLiteral("河北省石家庄市"));  // no id, no new name
}

// A window on the base: counts its fillings and tells which components it would call.
struct TCountingDialog : TServerDialog {
    int shown = 0;
    void FormShow() override { ++shown; }
    TDllPlugin* Plugin() const { return m_server.Plugin(); }
    TUserConnection* Connection() const { return m_server.Connection(); }
    template <class Window>
    void HandTo(Window& window) const
    {
        m_server.HandTo(window);
    }
};

// FormShow runs on each showing, not only the first. SetServer stores the plugin and the
// connection, and HandTo passes both on to another window built on the base.
TEST(ServerDialog, EveryShowingFillsTheWindowAndHandedInComponentsArePassedOn)
{
    TCountingDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.shown, 1);
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.shown, 2);

    // Nothing handed in: the data module's components, none in this process.
    EXPECT_EQ(dialog.Plugin(), nullptr);
    EXPECT_EQ(dialog.Connection(), nullptr);
    TCountingDialog opened;
    dialog.HandTo(opened);
    EXPECT_EQ(opened.Plugin(), nullptr);

    TDllPlugin plugin;
    TUserConnection offline;
    dialog.SetServer(&plugin, &offline);
    EXPECT_EQ(dialog.Plugin(), &plugin);
    EXPECT_EQ(dialog.Connection(), &offline);
    dialog.HandTo(opened);
    EXPECT_EQ(opened.Plugin(), &plugin);
    EXPECT_EQ(opened.Connection(), &offline);
}

}  // namespace
