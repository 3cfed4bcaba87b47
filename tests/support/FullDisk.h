#pragma once
// A full disk for the length of a scope, without privileges: the process may not grow any regular
// file past `bytes` (RLIMIT_FSIZE), and with SIGXFSZ ignored such a write fails with EFBIG after
// writing what fits, the way a write to a full file system fails with ENOSPC. Files already larger
// stay readable and renamable. Sockets and pipes are not limited, so loopback peers still work.
//
// Process-wide: no other thread of the test may rely on writing files meanwhile.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

class TFullDisk {
public:
    explicit TFullDisk(rlim_t bytes = 16)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~TFullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = SIG_DFL;
};
