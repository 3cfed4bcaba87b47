#include "PagedQueries.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TRecordSet Blobs(int rows, std::size_t bytes)
{
    TRecordSet set;
    set.AddColumn("B", TFieldKind::Binary);
    for (int i = 0; i < rows; ++i) {
        set.AppendRow();
        set.SetValue(0, TFieldValue::Binary(std::string(bytes, 'x')));
    }
    return set;
}

TEST(PagedQueries, KeptBytesAreBoundedPerUserAndInAllWithoutEvictingOthers)
{
    TPagedQueries q(300s, 100'000, 150'000);
    using R = TPagedQueries::Refusal;
    EXPECT_EQ(q.Open("zhang", Blobs(11, 10'000)).refusal, R::TooLarge);
    const auto first = q.Open("zhang", Blobs(8, 10'000));
    EXPECT_EQ(first.refusal, R::None);
    EXPECT_NE(first.queryId, 0);
    // His own older query makes room for his new one.
    const auto second = q.Open("Zhang", Blobs(8, 10'000));
    EXPECT_EQ(second.refusal, R::None);
    TRecordSet page;
    EXPECT_FALSE(q.Page("zhang", first.queryId, first.querySessionId, 10, 0, page));
    EXPECT_TRUE(q.Page("zhang", second.queryId, second.querySessionId, 10, 0, page));
    // Another user's does not.
    EXPECT_EQ(q.Open("li", Blobs(8, 10'000)).refusal, R::Full);
    EXPECT_TRUE(q.Page("zhang", second.queryId, second.querySessionId, 10, 0, page));
    EXPECT_EQ(q.Open("li", Blobs(4, 10'000)).refusal, R::None);
    EXPECT_LE(q.Bytes(), 150'000u);
    // Expiry gives the bytes back.
    q.Expire(TPagedQueries::Clock::now() + 301s);
    EXPECT_EQ(q.Bytes(), 0u);
    EXPECT_EQ(q.Open("li", Blobs(8, 10'000)).refusal, R::None);
}

}  // namespace
