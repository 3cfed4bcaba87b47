#pragma once
// TMessageDispatcher: the one place where what arrives on the message channel is sorted out. The
// receiver thread hands every parcel over (Arrived); they wait in the response queue (512 slots,
// more are dropped) and are dispatched on the main thread in arrival order: session replies go to
// the session, node notices update the node table, and pushed messages are handed to the message
// receiver (or to the peer-request hook when they carry "P2SP_RPC_Request").
//
// Each parcel is read for its "ResponseId" once, here; a receiver set with a handover hook gets
// the parcel itself (moved) with that id and its sender id, so nothing is copied or queued again.
//
// Threads: Arrived may be called from any thread; everything else runs on the main thread. A
// handler may wait in the event loop: parcels arriving meanwhile are taken by the dispatch pass
// already under way, after the handler returns, so the order never changes (and a handler that
// waits for a reply on this channel sees it only once it has returned). A handler may also
// destroy the connection; the pass then ends.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TNodeTable;
class TResponseQueue;
class TVxParcel;

// A pushed message handed over by the dispatcher: from then on the receiver owns the parcel.
struct TPushedMessage {
    std::int32_t responseId = 0;
    std::string senderId;
    std::unique_ptr<TVxParcel> parcel;
};

// Message receiver hooks (main thread). The handover form takes the parcel; the view form sees the
// dispatcher's parcel for the call only.
using TMessageHandoverHook = std::function<void(TPushedMessage&& message)>;
using TMessageReceiverHook = std::function<void(const TVxParcel& parcel, const std::string& senderId)>;
// Called with a pushed message that carries "P2SP_RPC_Request".
using TPeerRequestHook = std::function<void(const TVxParcel& parcel)>;

// What the dispatcher hands the session: the replies to its requests and the supplant notice.
class TSessionReplies {
public:
    virtual void LoginReply(const TVxParcel& reply) = 0;
    virtual void HeartbeatReply(const TVxParcel& reply) = 0;
    virtual void LogoutReply() = 0;
    virtual void Supplanted() = 0;
    virtual void BalanceQueryReply(const TVxParcel& reply) = 0;
    virtual void AddressBookReply(const TVxParcel& reply) = 0;

protected:
    ~TSessionReplies() = default;
};

class TMessageDispatcher {
public:
    static constexpr int kResponseQueueSlots = 512;

    // owner: the connection (the dispatch pass ends when it is destroyed); systemSenderId: the
    // sender id of system notices; transferKey: the key injected parcels get.
    TMessageDispatcher(QObject& owner, TNodeTable& nodes, std::function<std::string()> systemSenderId,
                       std::function<std::string()> transferKey);
    ~TMessageDispatcher();
    TMessageDispatcher(const TMessageDispatcher&) = delete;
    TMessageDispatcher& operator=(const TMessageDispatcher&) = delete;

    // Where session replies go; they are dropped until it is set.
    void SetSessionReplies(TSessionReplies* session) { m_session = session; }

    // Any thread: queues the parcel and announces it to the main thread.
    void Arrived(std::unique_ptr<TVxParcel> parcel);
    // As if the parcel had arrived on the channel (keyed with the transfer key first).
    void Inject(std::unique_ptr<TVxParcel> parcel);
    // The backstop timer dispatches whatever an announcement missed.
    void StartBackstop(int intervalMs);
    void SetBackstopInterval(int intervalMs);
    void StopBackstop();
    // Discards every waiting parcel.
    void Clear();

    // One receiver at a time; a later call replaces an earlier one.
    void SetMessageReceiver(const void* receiver, TMessageHandoverHook hook);
    void SetMessageReceiver(const void* receiver, TMessageReceiverHook hook);
    // Clears the hook if receiver is the one set.
    void ClearMessageReceiver(const void* receiver);
    const void* MessageReceiver() const { return m_receiver; }
    void SetPeerRequestHook(TPeerRequestHook hook) { m_peerRequestHook = std::move(hook); }
    void ClearHooks();

private:
    void Announce();
    void Dispatch();
    void DispatchOne(std::unique_ptr<TVxParcel> parcel);
    void Forward(std::int32_t responseId, std::unique_ptr<TVxParcel> parcel, std::string senderId);
    void ForwardOrPeer(std::int32_t responseId, std::unique_ptr<TVxParcel> parcel, std::string senderId);

    QObject& m_owner;
    TSessionReplies* m_session = nullptr;
    TNodeTable& m_nodes;
    std::function<std::string()> m_systemSenderId;
    std::function<std::string()> m_transferKey;
    std::unique_ptr<TResponseQueue> m_responses;
    QTimer m_backstop;
    bool m_dispatching = false;

    const void* m_receiver = nullptr;
    TMessageHandoverHook m_handoverHook;
    TMessageReceiverHook m_viewHook;
    TPeerRequestHook m_peerRequestHook;
};
