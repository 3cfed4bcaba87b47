// The event-driven client socket: event order, errors and their codes, the refusals, and use of the
// socket from a worker thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "ScriptedPeer.h"
#include "TapirSocket.h"
#include "VxMisc.h"

namespace {

// Collects the names of the socket's events in the order they fire, the bytes read through OnRead,
// and whether any event ran off the application's main thread; each test attaches one and compares
// these afterwards.
struct Recorder {
    std::vector<std::string> events;
    std::string read;
    bool offMainThread = false;

    // Replaces every event handler of the socket, so handlers set earlier are lost; clearErrors
    // decides whether the error handler zeroes the code it gets by reference.
    void Attach(TBClientSocket& s, bool clearErrors = true)
    {
        auto note = [this](const char* name) {
            return [this, name](QObject*, TBCustomWinSocket*) { Note(name); };
        };
        s.OnLookup = note("lookup");
        s.OnConnecting = note("connecting");
        s.OnConnect = note("connect");
        s.OnDisconnect = note("disconnect");
        s.OnWrite = note("write");
        s.OnRead = [this](QObject*, TBCustomWinSocket* socket) {
            Note("read");
            char buf[256];
            // Takes at most 256 bytes per read event; read keeps appending what each call returns.
            const int n = socket->ReceiveBuf(buf, sizeof buf);
            if (n > 0) read.append(buf, static_cast<std::size_t>(n));
        };
        s.OnError = [this, clearErrors](QObject*, TBCustomWinSocket*, TErrorEvent e, int& code) {
            // Connect and lookup failures get labels of their own so tests can look for them with
            // Saw; other kinds share the plain label.
            Note(e == eeConnect ? "error connect" : e == eeLookup ? "error lookup" : "error");
            if (clearErrors) code = 0;
        };
    }
    void Note(const char* name)
    {
        // Compared against the thread of the application instance, so a handler run from any other
        // thread sets the flag that the tests expect to stay false.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
        events.emplace_back(name);
    }
    bool Saw(const std::string& name) const
    {
        return std::find(events.begin(), events.end(), name) != events.end();
    }
};

}  // namespace

TEST(ClientSocket, EventsInOrderAndPeerClose)
{
    TScriptedPeer peer;
    TBClientSocket socket;
    Recorder r;
    r.Attach(socket);
    socket.SetAddress("127.0.0.1");
    socket.SetPort(peer.Port());
    socket.SetActive(true);
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return socket.Active(); }, 3000));
    EXPECT_EQ(socket.Socket()->LocalAddress(), "127.0.0.1");

    peer.Send("hello");
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return r.read == "hello"; }, 3000));
    peer.CloseConnections();
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return !socket.Active(); }, 3000));

    // An IP address is set, so no lookup event is expected; write events are dropped before
    // comparing, so only the order of the others is checked.
    const std::vector<std::string> expected{"connecting", "connect", "read", "disconnect"};
    std::vector<std::string> seen;
    for (const auto& e : r.events)
        if (e != "write") seen.push_back(e);
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(r.offMainThread);
    EXPECT_FALSE(socket.Socket()->IsOpen());
}

TEST(ClientSocket, HostNameIsLookedUpFirst)
{
    TScriptedPeer peer;
    TBClientSocket socket;
    Recorder r;
    r.Attach(socket);
    socket.SetHost("localhost");
    socket.SetPort(peer.Port());
    socket.SetActive(true);
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return socket.Active(); }, 5000));
    // At least lookup, connecting and connect are expected by now, and the first two must come in
    // that order.
    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events[0], "lookup");
    EXPECT_EQ(r.events[1], "connecting");
}

TEST(ClientSocket, ConnectRefusedGoesToOnError)
{
    TBClientSocket socket;
    Recorder r;
    r.Attach(socket);
    socket.SetAddress("127.0.0.1");
    socket.SetPort(ClosedPort());
    socket.SetActive(true);
    // The port from ClosedPort is expected to refuse the connection, which must reach OnError as a
    // connect failure.
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return r.Saw("error connect"); }, 5000));
    EXPECT_FALSE(socket.Active());
    // Switching off after the failed connect still leaves the underlying socket closed.
    socket.SetActive(false);
    EXPECT_FALSE(socket.Socket()->IsOpen());
}

TEST(ClientSocket, Refusals)
{
    TScriptedPeer peer;
    TBClientSocket socket;
    EXPECT_THROW(
        {
            try {
                socket.SetActive(true);
            } catch (const ESocketError& e) {
                EXPECT_STREQ(e.what(), "No address specified");
                // Rethrown so EXPECT_THROW sees the ESocketError after its message has been
                // checked.
                throw;
            }
        },
        ESocketError);

    socket.SetAddress("127.0.0.1");
    socket.SetPort(peer.Port());
    socket.SetActive(true);
    try {
        // Changing the client type of an open socket must throw; ADD_FAILURE records the case
        // where it does not.
        socket.SetClientType(ctBlocking);
        ADD_FAILURE() << "client type changed on an open socket";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Can't change value while socket is active");
    }
    try {
        socket.Socket()->Open("", "127.0.0.1", "", peer.Port());
        ADD_FAILURE() << "opened twice";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Socket already open");
    }
    socket.SetActive(false);
    EXPECT_NO_THROW(socket.SetClientType(ctBlocking));
}

TEST(ClientSocket, WorkerThreadSendsReceivesAndItsFailureIsReportedOnMainThread)
{
    TScriptedPeer peer;
    // The peer answers each frame with a frame whose payload is the request prefixed by echo:.
    peer.SetResponder([](const std::string& image, int) { return TScriptedPeer::Frame("echo:" + image); });
    TBClientSocket socket;
    Recorder r;
    r.Attach(socket);
    socket.SetAddress("127.0.0.1");
    socket.SetPort(peer.Port());
    socket.SetActive(true);
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return socket.Active(); }, 3000));
    TBCustomWinSocket* s = socket.Socket();
    // Without this handler the main thread no longer drains incoming bytes, so ReceiveLength in
    // the worker sees the whole echo.
    socket.OnRead = nullptr;  // the worker reads

    std::atomic<int> sent{0}, pending{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const std::string frame = TScriptedPeer::Frame("ping");
        // A frame is the length in digits, a carriage return, then the payload, so ping goes out
        // as 4\rping, six bytes.
        sent = s->SendBuf(frame.data(), static_cast<int>(frame.size()));
        // Waits in short steps, up to 2000 of them, and stops early once the 11 bytes of the echo
        // frame are pending.
        for (int i = 0; i < 2000 && pending < 11; ++i) {
            s->WaitReadable(1);
            pending = s->ReceiveLength();
        }
        done = true;
    });
    WaitProcessingMessagesUntil([&] { return done.load(); }, 5000);
    worker.join();
    EXPECT_EQ(sent, 6);
    EXPECT_EQ(pending, 11);  // "9\recho:ping"

    // The peer goes away while a worker writes: the worker only sees the failure; the events come
    // on the main thread.
    peer.CloseConnections();
    std::thread writer([&] {
        const std::string big(65536, 'x');
        for (int i = 0; i < 200; ++i) {
            // Sends 64 KiB blocks, up to 200 of them, until SendBuf returns -2, the value these
            // checks take as a failed send.
            if (s->SendBuf(big.data(), static_cast<int>(big.size())) == -2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    writer.join();
    EXPECT_TRUE(WaitProcessingMessagesUntil([&] { return !socket.Active(); }, 3000));
    EXPECT_FALSE(r.offMainThread);
    // After the failure the socket stays unusable: sends keep returning -2 and reads report
    // nothing pending.
    EXPECT_EQ(s->SendBuf("x", 1), -2);
    EXPECT_EQ(s->ReceiveBuf(nullptr, 0), 0);
    EXPECT_EQ(s->ReceiveLength(), 0);
}
