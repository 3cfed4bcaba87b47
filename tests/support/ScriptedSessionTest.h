#pragma once
// Base of the suites that drive a user connection ("alice"/"secret") against a scripted node. The
// connection uses a socket pool of its own that neither reaps nor delays reuse. The connection is
// destroyed before the node, so its threads end while the node still answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "ScriptedPeer.h"
#include "SocketPool.h"
#include "UserConnection.h"

class ScriptedSessionTest : public ::testing::Test {
protected:
    // configure: point the connection at the node now; a suite that changes the set-up first
    // calls node.Configure itself.
    explicit ScriptedSessionTest(bool configure = true)
    {
        using namespace std::chrono_literals;
        TSocketPool::TOptions o;
        o.reaperInterval = 0ms;
        o.reuseDelay = 0ms;
        pool = std::make_unique<TSocketPool>(o);
        conn = std::make_unique<TUserConnection>();
        conn->SetSocketPool(pool.get());
        conn->SetUserId("alice");
        conn->SetUserPassword("secret");
        if (configure) node.Configure(*conn);
    }
    ~ScriptedSessionTest() override { conn.reset(); }

    bool Login() { return conn->Connect() && conn->Login(); }
    // The component's last error, which reading clears.
    template <class Component>
    static std::pair<std::string, std::string> LastErrorOf(Component& component)
    {
        std::pair<std::string, std::string> e;
        component.GetLastError(e.first, e.second);
        return e;
    }

    TScriptedNode node;
    std::unique_ptr<TSocketPool> pool;
    std::unique_ptr<TUserConnection> conn;
};
