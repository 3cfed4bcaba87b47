/*
 * Checks TPagedQueries' byte accounting. Each kept query is charged for its statement text, and a
 * user's new query may push out his own older one but never another user's. Expiry returns the
 * bytes, and the expected record count does not change the charge.
 */
#include "PagedQueries.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TPagedQueries::Query Statement(std::size_t bytes, std::int32_t records = 1'000'000)
{
    // The statement text is the requested bytes plus nine characters, so 80,000 gives 80,009. Two
    // of those exceed both the 100,000 per-user limit and the 150,000 total.
    return {"select '" + std::string(bytes, 'x') + "'", records};
}

TEST(PagedQueries, KeptBytesAreBoundedPerUserAndInAllWithoutEvictingOthers)
{
    TPagedQueries::Limits limits;
    limits.maxBytesPerUser = 100'000;
    limits.maxBytesTotal = 150'000;
    TPagedQueries q(300s, limits);
    using R = TPagedQueries::Refusal;
    EXPECT_EQ(q.Open("zhang", Statement(110'000)).refusal, R::TooLarge);
    const auto first = q.Open("zhang", Statement(80'000));
    EXPECT_EQ(first.refusal, R::None);
    EXPECT_NE(first.queryId, 0);
    // His own older query makes room for his new one.
    const auto second = q.Open("Zhang", Statement(80'000));
    // The second Open is spelled "Zhang", yet it is accepted and zhang's first query disappears.
    // The owner is therefore matched without regard to letter case.
    EXPECT_EQ(second.refusal, R::None);
    TPagedQueries::Query query;
    EXPECT_FALSE(q.Find("zhang", first.queryId, first.querySessionId, query));
    EXPECT_TRUE(q.Find("zhang", second.queryId, second.querySessionId, query));
    // Another user's does not.
    EXPECT_EQ(q.Open("li", Statement(80'000)).refusal, R::Full);
    EXPECT_TRUE(q.Find("zhang", second.queryId, second.querySessionId, query));
    EXPECT_EQ(q.Open("li", Statement(40'000)).refusal, R::None);
    // 80,009 for zhang plus 40,009 for li fits under 150,000; li's 80,009 did not.
    EXPECT_LE(q.Bytes(), 150'000u);
    // Expiry gives the bytes back.
    q.Expire(TPagedQueries::Clock::now() + 301s);
    EXPECT_EQ(q.Bytes(), 0u);
    EXPECT_EQ(q.Open("li", Statement(80'000)).refusal, R::None);
}

TEST(PagedQueries, AQuerysMemoryDoesNotGrowWithItsResult)
{
    TPagedQueries q(300s);
    const auto small = q.Open("zhang", Statement(100, 10));
    const std::size_t afterSmall = q.Bytes();
    const auto huge = q.Open("zhang", Statement(100, 1'000'000));
    EXPECT_EQ(huge.allRecords, 1'000'000);
    // The second query expects 100,000 times more records than the first but is charged exactly
    // the same, because its statement is just as long.
    EXPECT_EQ(q.Bytes(), 2 * afterSmall);
    EXPECT_NE(small.queryId, huge.queryId);
}

}  // namespace
