// OnModal must never pass without having acted: a window that does not come, or comes as another
// type, fails the test that asked for it.
#include "ModalAction.h"

#include <gtest/gtest-spi.h>

#include <QDialog>
#include <QMessageBox>

namespace {

constexpr int kShortMs = 300;

class TOtherDialog : public QDialog {};

TEST(ModalAction, ActsOnTheModalWindowFromWithinItsLoop)
{
    QDialog dialog;
    int acted = 0;
    {
        const auto onDialog = OnModal<QDialog>([&acted](QDialog* shown) {
            ++acted;
            EXPECT_TRUE(shown->isVisible());
            shown->accept();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(acted, 1);
}

TEST(ModalAction, AWindowThatNeverComesFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE({ const auto never = OnModal<QDialog>([](QDialog*) {}, nullptr, kShortMs); },
                            "its checks did not run");
}

TEST(ModalAction, AModalWindowOfAnotherTypeFailsTheTestAndIsClosed)
{
    static QMessageBox* s_box = nullptr;
    QMessageBox box;
    s_box = &box;
    EXPECT_NONFATAL_FAILURE(
        {
            const auto wrongType = OnModal<TOtherDialog>([](TOtherDialog*) {}, nullptr, kShortMs);
            s_box->exec();
        },
        "its checks did not run");
    EXPECT_FALSE(box.isVisible());
}

}  // namespace
