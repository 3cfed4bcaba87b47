#pragma once
// Test peers on loopback.
//
// TScriptedPeer: a listener on a free 127.0.0.1 port, run on its own thread. It accepts any number
// of connections, cuts the frames each one sends (decimal length, CR, image), records the images
// and answers each through the responder (or the queued replies) the test chose. The test can also
// push raw bytes, in one piece or in timed pieces, and close the connections. Bytes, not parcels:
// it can send malformed frames as easily as good ones.
//
// TScriptedNode: a middleware node made of two scripted peers, the message port and the task port,
// answering login, heartbeat, logout and address-book requests and calling a test handler for
// every task. Configure() points a TUserConnection at it with short timings.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TVxParcel;
class TUserConnection;

// A loopback port with nothing listening on it.
int ClosedPort();

class TScriptedPeer {
public:
    // Gets a received image and the index of its connection (0-based, in accept order); returns
    // the bytes to send back, empty for no answer.
    using TResponder = std::function<std::string(const std::string& image, int connection)>;

    TScriptedPeer();
    ~TScriptedPeer();
    TScriptedPeer(const TScriptedPeer&) = delete;
    TScriptedPeer& operator=(const TScriptedPeer&) = delete;

    int Port() const { return m_port; }

    // Sent to every connection as soon as it is accepted.
    void SetGreeting(std::string bytes);
    void SetResponder(TResponder responder);
    // The next received frames are answered with these bytes, in order, before the responder.
    void QueueReply(std::string bytes);
    // Closes a connection right after answering a frame on it.
    void SetCloseAfterReply(bool close);

    // Pushes bytes to a connection (-1: the most recent one).
    void Send(std::string bytes, int connection = -1);
    // Pushes pieces one after another, delayMs apart.
    void SendPieces(std::vector<std::string> pieces, int delayMs, int connection = -1);
    // Closes every accepted connection (the listener stays).
    void CloseConnections();

    // Images received so far, in order of arrival over all connections.
    std::vector<std::string> Received() const;
    int Connections() const;
    bool WaitForFrames(std::size_t count, int timeoutMs) const;
    bool WaitForConnections(int count, int timeoutMs) const;

    // "length CR image".
    static std::string Frame(std::string_view image);
    static std::string Frame(const TVxParcel& parcel);

private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_port = 0;
};

class TScriptedNode {
public:
    // Gets the task request (keyed with the node's key) and fills the response; the response
    // starts with "ProcessResult" true.
    using TTaskHandler = std::function<void(const TVxParcel& request, TVxParcel& response)>;

    explicit TScriptedNode(std::string transferKey = "q4m!2x7k~3_8vb11h#-ptr");

    TScriptedPeer messagePort;
    TScriptedPeer taskPort;
    std::string key;
    std::int64_t connectionId = 7001;
    std::int64_t sessionId = 8001;
    std::int64_t publicSessionId = 9001;
    // Read on the peer's thread: a test may change them while a connection is up.
    std::atomic<bool> loginSucceeds{true};
    std::atomic<bool> answerHeartbeats{true};
    std::atomic<bool> answerLogins{true};
    bool sendAddressBook = true;  // the address book on accept, with connectionId
    std::string balanceNodeList;  // answers balance queries when not empty

    void SetTaskHandler(TTaskHandler handler);
    // Node ids "china", address 127.0.0.1, this node's ports, timings short enough for tests; sets
    // the greeting (the address book with connectionId, when sendAddressBook).
    void Configure(TUserConnection& connection);
    // A parcel keyed with the node's key, as the node would push it.
    std::unique_ptr<TVxParcel> NewParcel() const;
    std::string FrameOf(const std::function<void(TVxParcel&)>& fill) const;
    // Message-channel requests seen so far, as "RequestId" values.
    std::vector<int> RequestIds() const;

private:
    std::string Answer(const std::string& image);
    std::string AnswerTask(const std::string& image);

    TTaskHandler m_taskHandler;
};
