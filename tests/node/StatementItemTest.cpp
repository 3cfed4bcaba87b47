#include "StatementItem.h"

#include <gtest/gtest.h>

#include "VxParcel.h"

namespace {

// Each way a statement item can fail to be read, and the reason the node gives for it.
TEST(StatementItem, SaysWhyAnItemCannotBeRead)
{
    struct Case {
        const char* name;
        std::string raw;  // the item's bytes as the parcel carries them; empty: no item
        const char* error;
    };
    const std::string text(70'000, 'x');
    const Case cases[] = {
        {"missing", "", "strSQL is missing."},
        {"empty",
         "03A80000"
         "03A8",
         "strSQL is empty."},
        // What a sender writes for a text past 65,535 bytes: a five-digit length.
        {"too long",
         "03A8"
         "11170" +
             text + "3A8D",
         "strSQL: the statement is too long"},
        {"bad check value",
         "03A80003abc"
         "FFFF",
         "strSQL is not a readable text."},
        {"short body",
         "03A80010abc"
         "03B8",
         "strSQL is not a readable text."},
    };
    for (const Case& c : cases) {
        TVxParcel parcel;
        if (!c.raw.empty()) parcel.PutString("strSQL", c.raw);
        std::string sql, error;
        EXPECT_FALSE(StatementItem::Read(parcel, "strSQL", sql, error)) << c.name;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
    TVxParcel good;
    good.PutCodePageString("strSQL", "select 1");
    std::string sql, error;
    ASSERT_TRUE(StatementItem::Read(good, "strSQL", sql, error)) << error;
    EXPECT_EQ(sql, "select 1");
}

}  // namespace
