#pragma once
// TReconnectBackoff: the pauses between automatic reconnect attempts. The first pause is short,
// each next one twice as long up to a cap, and every pause is moved by up to ±jitter of itself
// at random, so that clients dropped together by a restarting node do not all come back in the
// same instant.
//
// Not thread-safe; the user session uses it on the main thread.
#include <functional>

class TReconnectBackoff {
public:
    // Uniform in [0, 1); the default draws from a generator seeded once per process.
    using TRandom = std::function<double()>;

    static constexpr int kFirstMs = 500;
    static constexpr int kCapMs = 30000;
    static constexpr double kJitter = 0.2;

    explicit TReconnectBackoff(int firstMs = kFirstMs, int capMs = kCapMs, double jitter = kJitter,
                               TRandom random = {});

    // The pause before the next attempt, in ms (at least 1); the one after it grows.
    int Next();
    // The next pause is the first one again.
    void Reset() { m_attempts = 0; }
    // Pauses handed out since the last Reset.
    int Attempts() const { return m_attempts; }
    void SetLimits(int firstMs, int capMs);

private:
    int m_firstMs;
    int m_capMs;
    double m_jitter;
    TRandom m_random;
    int m_attempts = 0;
};
