#include "LoginThrottle.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = TLoginThrottle::Clock;

TNodeLimits Limits()
{
    TNodeLimits l;
    l.loginFreePerPeer = 5;
    l.loginFreePerPair = 2;
    l.loginFreePerLogin = 3;
    l.loginDelayBase = 1s;
    l.loginDelayCap = 8s;
    l.loginDecay = 60s;
    return l;
}

TEST(LoginThrottle, FailuresPastTheFreeCountDoubleTheWaitUpToTheCap)
{
    const TNodeLimits limits = Limits();
    TLoginThrottle t(limits);
    auto now = Clock::now();
    const std::chrono::milliseconds expected[] = {0s, 0s, 1s, 2s, 4s, 8s, 8s, 8s};
    for (const auto want : expected) {
        EXPECT_EQ(t.Wait("zhang", "10.0.0.1", now), 0ms);  // each attempt made once the wait passed
        EXPECT_EQ(t.Failed("zhang", "10.0.0.1", now), want);
        EXPECT_EQ(t.Wait("zhang", "10.0.0.1", now), want);
        EXPECT_EQ(t.Wait("zhang", "10.0.0.1", now + want / 2), want / 2);
        now += want;
    }
}

TEST(LoginThrottle, CountsDecayAndSuccessClearsOnlyItsOwnPair)
{
    const TNodeLimits limits = Limits();
    TLoginThrottle t(limits);
    auto now = Clock::now();
    for (int i = 0; i < 4; ++i) t.Failed("zhang", "10.0.0.1", now);
    EXPECT_GT(t.Wait("zhang", "10.0.0.1", now), 0ms);
    // Three decay periods later one failure is left: free again.
    now += 3 * limits.loginDecay;
    EXPECT_EQ(t.Wait("zhang", "10.0.0.1", now), 0ms);
    EXPECT_EQ(t.Failed("zhang", "10.0.0.1", now), 0ms);
    t.Succeeded("zhang", "10.0.0.1");
    EXPECT_EQ(t.Failed("zhang", "10.0.0.1", now), 0ms);
    now += 10 * limits.loginDecay;
    t.Prune(now);
    EXPECT_EQ(t.Entries(), 0u);  // nothing is kept of old failures
}

TEST(LoginThrottle, AGuesserElsewhereNeverHoldsBackTheRealUser)
{
    const TNodeLimits limits = Limits();
    TLoginThrottle t(limits);
    const auto now = Clock::now();
    for (int i = 0; i < 50; ++i) t.Failed("zhang", "10.6.6.6", now);
    EXPECT_GT(t.Wait("zhang", "10.6.6.6", now), 0ms);
    EXPECT_GT(t.Wait("li", "10.6.6.6", now), 0ms);     // the guessing address, for any login
    EXPECT_EQ(t.Wait("zhang", "10.0.0.1", now), 0ms);  // the real user's own address
    EXPECT_EQ(t.Wait("ZHANG", "10.0.0.2", now), 0ms);
    // An address that failed on this login itself is held back by the login's count too.
    t.Failed("Zhang", "10.0.0.3", now);
    EXPECT_GT(t.Wait("zhang", "10.0.0.3", now), 0ms);
    EXPECT_LE(t.Wait("zhang", "10.0.0.3", now), limits.loginDelayCap);
}

TEST(LoginThrottle, RemembersABoundedNumberOfEntries)
{
    TNodeLimits limits = Limits();
    limits.loginThrottleEntries = 30;
    TLoginThrottle t(limits);
    const auto now = Clock::now();
    for (int i = 0; i < 1000; ++i)
        t.Failed("user" + std::to_string(i), "10.0.0." + std::to_string(i % 200), now);
    EXPECT_LE(t.Entries(), 30u);
}

}  // namespace
