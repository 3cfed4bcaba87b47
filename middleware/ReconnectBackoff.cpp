/*
 * Computes each reconnect pause from the attempt count: the first pause doubled once per earlier
 * attempt, capped, then scaled by a random factor within plus or minus jitter.
 */
#include "ReconnectBackoff.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace {

double DefaultRandom()
{
    // One generator for all instances, seeded on first use; the mutex serialises draws from any
    // thread.
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard l(lock);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

TReconnectBackoff::TReconnectBackoff(int firstMs, int capMs, double jitter, TRandom random)
    : m_jitter(std::clamp(jitter, 0.0, 1.0)), m_random(random ? std::move(random) : TRandom(DefaultRandom))
{
    SetLimits(firstMs, capMs);
}

void TReconnectBackoff::SetLimits(int firstMs, int capMs)
{
    // Example: SetLimits(0, -5) gives a first pause and a cap of 1 ms.
    m_firstMs = std::max(1, firstMs);
    m_capMs = std::max(m_firstMs, capMs);
}

int TReconnectBackoff::Next()
{
    // Doubling stops at the cap; the exponent is bounded so that it never overflows.
    const int doublings = std::min(m_attempts, 30);
    // Example with 500 and 30000: attempts 0, 1, 2 give 500, 1000, 2000; attempt 6 would give
    // 32000 and is capped to 30000.
    const double base =
        std::min(static_cast<double>(m_capMs), std::ldexp(static_cast<double>(m_firstMs), doublings));
    // Saturates so that the counter never overflows.
    if (m_attempts < 1000000) ++m_attempts;
    const double r = std::clamp(m_random(), 0.0, 1.0);
    // With jitter 0.2, r = 0 gives 0.8 times base and r = 1 gives 1.2 times base; jitter is at
    // most 1, so the pause is never negative.
    const double pause = base * (1.0 + m_jitter * (2.0 * r - 1.0));
    return std::max(1, static_cast<int>(std::lround(pause)));
}
