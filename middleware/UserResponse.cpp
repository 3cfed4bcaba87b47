#include "UserResponse.h"

#include <QPointer>

#include "FrameCutter.h"
#include "TapirSocket.h"
#include "UserConnection.h"
#include "UserRequest.h"
#include "VxMisc.h"
#include "VxParcel.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxPrefixWithoutCr = 32;
constexpr auto kRootDroppedAge = std::chrono::seconds(180);
constexpr int kResponseSettleMs = 50;
}  // namespace

// ---------------------------------------------------------------- frame cutting

bool CutMessageFrames(std::string& buffer, std::vector<std::string>& images, std::int64_t maxLength)
{
    const TFrameLimits limits{kMaxPrefixWithoutCr, maxLength, true};
    std::size_t start = 0;
    for (;;) {
        const std::string_view rest = std::string_view(buffer).substr(start);
        const TFrameCut cut = CutFrame(rest, limits);
        if (cut.status == TFrameStatus::Bad) {
            buffer.clear();
            return false;
        }
        if (cut.status == TFrameStatus::NeedMore) break;
        images.emplace_back(rest.substr(cut.prefixLength, cut.imageLength));
        start += cut.FrameEnd();
    }
    buffer.erase(0, start);
    return true;
}

// ---------------------------------------------------------------- receiver thread

TReceiveResponseThread::TReceiveResponseThread(TBCustomWinSocket& socket, std::function<bool()> connectionUp,
                                               std::function<std::string()> transferKey, TDeliver deliver,
                                               std::int64_t maxLength)
    : m_socket(socket),
      m_connectionUp(std::move(connectionUp)),
      m_transferKey(std::move(transferKey)),
      m_deliver(std::move(deliver)),
      m_maxLength(maxLength)
{
}

TReceiveResponseThread::~TReceiveResponseThread()
{
    Terminate();
    WaitFor();
}

void TReceiveResponseThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

void TReceiveResponseThread::Terminate()
{
    m_terminated = true;
}

void TReceiveResponseThread::WaitFor()
{
    if (m_thread.joinable()) m_thread.join();
}

void TReceiveResponseThread::DeliverFrames()
{
    std::vector<std::string> images;
    CutMessageFrames(m_buffer, images, m_maxLength);
    for (const std::string& image : images) {
        auto parcel = std::make_unique<TVxParcel>();
        if (!parcel->LoadFromString(image) || parcel->ItemCount() == 0) continue;
        parcel->SetTransferKey(m_transferKey());
        m_deliver(std::move(parcel));
    }
}

// Reads what is waiting; false when the read failed (the frame attempt ends).
bool TReceiveResponseThread::ReadPending()
{
    const int pending = m_socket.ReceiveLength();
    if (pending <= 0) return pending == 0;
    const std::size_t old = m_buffer.size();
    m_buffer.resize(old + static_cast<std::size_t>(pending));
    const int n = m_socket.ReceiveBuf(m_buffer.data() + old, pending);
    m_buffer.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
    return n > 0;
}

// Waits up to ms for bytes. A socket that is readable with nothing pending has been closed by the
// peer; the main thread will notice and close it, meanwhile plain sleeping avoids a busy loop.
void TReceiveResponseThread::WaitForBytes(int ms)
{
    if (m_socket.WaitReadable(ms) && m_socket.ReceiveLength() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TReceiveResponseThread::Execute()
{
    const TFrameLimits limits{kMaxPrefixWithoutCr, m_maxLength, true};
    while (!m_terminated) {
        DeliverFrames();
        if (!m_socket.Connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWaitMs));
            continue;
        }
        if (m_socket.ReceiveLength() <= 0) {
            WaitForBytes(kIdleWaitMs);
            continue;
        }
        // Assemble one frame, reading while it is incomplete.
        for (;;) {
            if (m_terminated || !m_connectionUp()) {
                m_buffer.clear();
                break;
            }
            if (CutFrame(m_buffer, limits).status != TFrameStatus::NeedMore) break;  // DeliverFrames takes it
            if (m_socket.ReceiveLength() == 0) {
                WaitForBytes(kFrameWaitMs);
                continue;
            }
            if (!ReadPending()) {
                m_buffer.clear();
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- the connection's dispatcher

void TUserConnection::ResponseArrived(std::unique_ptr<TVxParcel> parcel)
{
    if (!m_responses->Push(std::move(parcel))) return;  // 512 waiting: dropped
    QMetaObject::invokeMethod(
        this, [this] { AnnounceResponses(); }, Qt::QueuedConnection);
}

void TUserConnection::InjectResponse(std::unique_ptr<TVxParcel> parcel)
{
    parcel->SetTransferKey(TransferKey());
    ResponseArrived(std::move(parcel));
}

void TUserConnection::AnnounceResponses()
{
    // Posted, so this never runs inside another handler's frame; a dispatch already under way
    // (a handler waiting in the event loop) takes the new parcel itself.
    if (!m_dispatching) Dispatch();
}

void TUserConnection::Dispatch()
{
    if (m_dispatching) return;
    m_dispatching = true;
    QPointer<QObject> self(this);
    while (std::unique_ptr<TVxParcel> parcel = m_responses->Pop()) {
        DispatchOne(*parcel);
        if (!self) return;
    }
    m_dispatching = false;
}

void TUserConnection::Forward(const TVxParcel& parcel, const std::string& senderId)
{
    if (!m_receiverHook) return;
    const TMessageReceiverHook hook = m_receiverHook;
    hook(parcel, senderId);
}

void TUserConnection::ForwardOrPeer(const TVxParcel& parcel, const std::string& senderId)
{
    if (parcel.ItemExists("P2SP_RPC_Request")) {
        if (m_peerRequestHook) {
            const TPeerRequestHook hook = m_peerRequestHook;
            hook(parcel);
        }
        return;
    }
    Forward(parcel, senderId);
}

TNodeAddressRecord TUserConnection::NodeFromParcel(const TVxParcel& parcel) const
{
    TNodeAddressRecord node;
    node.nodeId = parcel.GetSecureString("NodeId");
    node.nodeName = parcel.GetSecureString("NodeName");
    node.nodeAddress = parcel.GetSecureString("NodeAddress");
    node.nodeType = parcel.GetInteger("NodeType");
    node.msgPort = parcel.GetInteger("NodeMsgPort");
    node.taskPort = parcel.GetInteger("NodeTaskPort");
    return TNodeTable::Unresolved(std::move(node), Clock::now());
}

void TUserConnection::DispatchOne(const TVxParcel& parcel)
{
    const std::int32_t responseId = parcel.GetInteger("ResponseId");
    const std::string system = SystemSenderId();
    switch (responseId) {
        case 1:
            if (parcel.GetBoolean("ProcessResult")) {
                m_sessionId = parcel.GetInt64("SessionId");
                m_publicSessionId = parcel.GetInt64("PublicSessionId");
                {
                    std::lock_guard l(m_props);
                    m_userName = parcel.GetSecureString("UserName");
                    m_userType = parcel.GetInteger("UserType");
                    m_userAttr = parcel.GetSecureString("UserAttr");
                    m_userDesc = parcel.GetSecureString("UserDesc");
                }
                m_nodeTable.MergeNodeList(parcel.GetBinary("NodeList"), Clock::now());
                m_loggedIn = true;
                m_loginTimer.stop();
                {
                    std::lock_guard l(m_heartbeatLock);
                    m_lastHeartbeat = Clock::now();
                }
                Fire(OnLoginSuccess);
            } else {
                m_loginTimer.stop();
                m_sessionId = 0;
                CloseSocket();
                QPointer<QObject> self(this);
                WaitProcessingMessages(kResponseSettleMs);
                if (!self) return;
                m_loginFailFired = true;
                Fire(OnLoginFail);
            }
            break;
        case 2:
            if (parcel.GetBoolean("ProcessResult")) {
                m_publicSessionId = parcel.GetInt64("PublicSessionId");
                m_nodeTable.MergeNodeList(parcel.GetBinary("NodeList"), Clock::now());
            }
            Fire(OnHeartbeatOk);
            break;
        case 3: {
            m_loggedIn = false;
            QPointer<QObject> self(this);
            Disconnect();
            if (self) WaitProcessingMessages(kResponseSettleMs);
            if (self) m_logoutTimer.stop();
            break;
        }
        case 4:
        case 5:
        case 22:
        case 23:
        case 24:
        case 25:
            ForwardOrPeer(parcel, parcel.GetSecureString("FromUserId"));
            break;
        case 6:
            m_nodeTable.AddNode(NodeFromParcel(parcel));
            Forward(parcel, system);
            break;
        case 7:
            m_nodeTable.UpdateNode(parcel.GetSecureString("OldNodeId"), NodeFromParcel(parcel));
            Forward(parcel, system);
            break;
        case 8:
            m_nodeTable.RemoveNode(parcel.GetSecureString("NodeId"));
            Forward(parcel, system);
            break;
        case 9:
            m_nodeTable.RemoveUnaddressed(Clock::now(), kRootDroppedAge);
            Forward(parcel, system);
            break;
        case 10:
            m_nodeTable.MarkOffline(parcel.GetSecureString("OfflineNodeId"), Clock::now());
            Forward(parcel, system);
            break;
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
            Forward(parcel, system);
            break;
        case 12:
            m_loggedIn = false;
            if (Fire(OnUserSupplant)) CloseSocket();
            break;
        case 19:
        case 20:
            ForwardOrPeer(parcel, system);
            break;
        case 21:
            ForwardOrPeer(parcel, parcel.GetSecureString("FromPluginId"));
            break;
        case RequestId::BalanceQuery:
            if (parcel.GetBoolean("ProcessResult")) {
                m_balanceTable.Rebuild(parcel.GetBinary("BalanceNodeList"));
                Fire(OnLoadQueryEnd);
            }
            break;
        case RequestId::AddressBook:
            if (parcel.GetBoolean("ProcessResult")) {
                if (parcel.ItemExists("ConnectionId")) m_connectionId = parcel.GetInt64("ConnectionId");
                if (parcel.ItemExists("PublicSessionId"))
                    m_publicSessionId = parcel.GetInt64("PublicSessionId");
                m_nodeTable.MergeNodeList(parcel.GetBinary("NodeList"), Clock::now());
                Fire(OnNABArrived);
            }
            break;
        default:
            break;
    }
}
