#include "FairTaskQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TTaskJob Job(const std::string& key, std::uint64_t serial)
{
    return TTaskJob{serial, key, "image", "127.0.0.1"};
}

TEST(FairTaskQueue, UsersAreTakenInTurnAndEachIsCapped)
{
    TFairTaskQueue q(2);
    for (std::uint64_t i = 0; i < 6; ++i) q.Push(Job("hog", i));
    q.Push(Job("a", 100));
    q.Push(Job("b", 200));
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) order.push_back(q.Pop()->key);
    // The hog got in first, but only two of his run at once; the others are not behind him.
    EXPECT_EQ(order, (std::vector<std::string>{"hog", "a", "b", "hog"}));
    EXPECT_EQ(q.InFlight("hog"), 2);
    EXPECT_EQ(q.Waiting(), 4u);

    // His next one goes only when one of his is done, in his own order.
    q.Done("a");
    q.Push(Job("a", 101));
    auto next = q.Pop();
    EXPECT_EQ(next->key, "a");
    q.Done("hog");
    next = q.Pop();
    EXPECT_EQ(next->key, "hog");
    EXPECT_EQ(next->serial, 2u);
}

TEST(FairTaskQueue, StopWakesWaitingWorkers)
{
    TFairTaskQueue q(1);
    std::thread worker([&] { EXPECT_FALSE(q.Pop().has_value()); });
    q.Stop();
    worker.join();
}

}  // namespace
