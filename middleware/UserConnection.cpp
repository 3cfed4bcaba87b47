/*
 * Owns the parts of a user connection (session state, task channel, message dispatcher, message
 * channel, heartbeat and session), builds them in a fixed order, wires their callbacks and
 * forwards each public call to one of them. Parcels received on the message channel go to the
 * dispatcher. The getters read the shared state object. The construction order and the explicit
 * teardown in the destructor keep each part alive while another part holds a reference to it.
 */
#include "UserConnection.h"

#include "MessageChannel.h"
#include "SessionHeartbeat.h"
#include "SessionState.h"
#include "SysCritical.h"
#include "TaskChannel.h"
#include "UserSession.h"
#include "VxParcel.h"
#include "WireProtocol.h"

// Each part receives references to parts built before it, and members initialize in declaration
// order, so the declarations must keep that order, for example m_state before m_tasks and
// m_channel before m_heartbeat.
TUserConnection::TUserConnection(QObject* owner)
    : QObject(owner),
      m_state(std::make_unique<TSessionState>()),
      m_tasks(std::make_unique<TTaskChannel>(m_settings, *m_state)),
      m_dispatcher(std::make_unique<TMessageDispatcher>(
          *this, m_tasks->NodeTable(), [this] { return SystemSenderId(); },
          [this] { return TransferKey(); })),
      m_channel(std::make_unique<TMessageChannel>(
          *this, [this] { return m_state->connected.load(); }, [this] { return TransferKey(); },
          [this](std::unique_ptr<TVxParcel> parcel) {
              // The supplant flag is set on the receive path before the parcel is handed to the
              // dispatcher.
              if (parcel->GetInteger(WireItem::kResponseId) == ResponseId::UserSupplanted)
                  m_state->supplantArrived = true;
              m_dispatcher->Arrived(std::move(parcel));
          })),
      m_heartbeat(std::make_unique<TSessionHeartbeat>(m_settings, *m_state, *m_channel)),
      m_session(std::make_unique<TUserSession>(*this, *this, m_settings, *m_state, *m_channel, *m_dispatcher,
                                               *m_heartbeat, *m_tasks)),
      m_systemCritical(std::make_unique<TSystemCritical>())
{
    // The session is built after the dispatcher, so it can only be attached to it here.
    m_dispatcher->SetSessionReplies(m_session.get());
    // The user hook is checked on every call, so OnHeartbeatSent and OnLoadQueryStart may be set
    // or cleared after construction.
    m_heartbeat->OnSent = [this] {
        if (OnHeartbeatSent) OnHeartbeatSent(this);
    };
    m_heartbeat->OnQueryStarted = [this] {
        if (OnLoadQueryStart) OnLoadQueryStart(this);
    };
    m_systemCritical->SetActive(true);
}

TUserConnection::~TUserConnection()
{
    // Teardown runs from the outside in: events and hooks, the dispatcher backstop, session
    // timers, the heartbeat, then the channel. The heartbeat holds a reference to the channel, so
    // it must stop before the channel is freed. The channel is reset here so that its receive
    // callback, which calls the dispatcher, cannot run once the body ends.
    ClearEvents();
    m_dispatcher->ClearHooks();
    m_dispatcher->StopBackstop();
    m_session->StopTimers();
    m_heartbeat->Terminate();
    m_channel.reset();  // joins the sender and receiver threads, frees the socket
    // Paired with SetActive(true) in the constructor, and done last.
    m_systemCritical->SetActive(false);
}

// ---------------------------------------------------------------- run-time state

bool TUserConnection::Connected() const
{
    // These getters each read one atomic value, so two calls can see the state at different
    // moments.
    return m_state->connected.load();
}

bool TUserConnection::LoggedIn() const
{
    return m_state->loggedIn.load();
}

std::int64_t TUserConnection::SessionId() const
{
    return m_state->sessionId.load();
}

std::int64_t TUserConnection::PublicSessionId() const
{
    return m_state->publicSessionId.load();
}

std::int64_t TUserConnection::ConnectionId() const
{
    return m_state->connectionId.load();
}

TConnectionState TUserConnection::State() const
{
    return m_state->state.load();
}

bool TUserConnection::LastLoginRefused() const
{
    return m_state->lastLoginRefused.load();
}

bool TUserConnection::ReloginRefused() const
{
    return m_state->reloginRefused.load();
}

std::string TUserConnection::UserName() const
{
    return m_state->UserDetails().userName;
}

std::string TUserConnection::UserAttr() const
{
    return m_state->UserDetails().userAttr;
}

std::string TUserConnection::UserDesc() const
{
    return m_state->UserDetails().userDesc;
}

std::int32_t TUserConnection::UserType() const
{
    return m_state->UserDetails().userType;
}

std::string TUserConnection::ResolvedUserNodeAddress() const
{
    return m_state->ResolvedUserNodeAddress();
}

std::string TUserConnection::AdapterAddress() const
{
    return m_state->AdapterAddress();
}

std::string TUserConnection::SystemSenderId() const
{
    // For a node id "N7" this gives "system@N7".
    return "system@" + UserNodeId();
}

// ---------------------------------------------------------------- session

bool TUserConnection::Connect()
{
    return m_session->Connect();
}

bool TUserConnection::Disconnect()
{
    return m_session->Disconnect();
}

bool TUserConnection::Login()
{
    return m_session->Login();
}

bool TUserConnection::Logout()
{
    return m_session->Logout();
}

bool TUserConnection::SetConnectionIntProp(std::int32_t value)
{
    // Recorded in the session whether or not the task channel call below succeeds.
    m_session->RememberIntProp(value);
    return m_tasks->SetConnectionIntProp(value);
}

// ---------------------------------------------------------------- task channel

bool TUserConnection::SubmitTask(const std::string& targetNodeId, const TVxParcel& request, int timeoutSec,
                                 std::string& response)
{
    return m_tasks->SubmitTask(targetNodeId, request, timeoutSec, response);
}

bool TUserConnection::SubmitTaskToAddress(const std::string& address, int port, const std::string& frame,
                                          int timeoutSec, std::string& response)
{
    return m_tasks->SubmitTaskToAddress(address, port, frame, timeoutSec, response);
}

bool TUserConnection::SubmitTaskBalanced(const std::string& targetNodeId, TVxParcel& request, int timeoutSec,
                                         std::string& response)
{
    return m_tasks->SubmitTaskBalanced(targetNodeId, request, timeoutSec, response);
}

bool TUserConnection::ResolveNodeAddress(const std::string& nodeId, std::string& address, int& msgPort,
                                         int& taskPort)
{
    return m_tasks->ResolveNodeAddress(nodeId, address, msgPort, taskPort);
}

bool TUserConnection::AddressNode(const std::string& nodeId, std::string& address, int& msgPort,
                                  int& taskPort)
{
    return m_tasks->AddressNode(nodeId, address, msgPort, taskPort);
}

std::optional<TLoadNodeRecord> TUserConnection::PickLeastLoadedNode() const
{
    return m_tasks->PickLeastLoadedNode();
}

void TUserConnection::BuildTaskEnvelope(TVxParcel& request, const std::string& targetNodeId,
                                        std::int32_t taskId) const
{
    m_tasks->BuildTaskEnvelope(request, targetNodeId, taskId);
}

TTaskIdentity TUserConnection::TaskIdentity() const
{
    return m_tasks->TaskIdentity();
}

TNodeTable& TUserConnection::NodeTable()
{
    return m_tasks->NodeTable();
}

TBalanceTable& TUserConnection::BalanceTable()
{
    return m_tasks->BalanceTable();
}

void TUserConnection::SetSocketPool(TSocketPool* pool)
{
    m_tasks->SetSocketPool(pool);
}

// ---------------------------------------------------------------- hooks and set-up

void TUserConnection::SetMessageReceiver(const void* receiver, TMessageHandoverHook hook)
{
    m_dispatcher->SetMessageReceiver(receiver, std::move(hook));
}

void TUserConnection::SetMessageReceiver(const void* receiver, TMessageReceiverHook hook)
{
    // Overload for the other hook type; both pass the receiver key to the dispatcher.
    m_dispatcher->SetMessageReceiver(receiver, std::move(hook));
}

void TUserConnection::ClearMessageReceiver(const void* receiver)
{
    m_dispatcher->ClearMessageReceiver(receiver);
}

const void* TUserConnection::MessageReceiver() const
{
    return m_dispatcher->MessageReceiver();
}

void TUserConnection::SetPeerRequestHook(TPeerRequestHook hook)
{
    m_dispatcher->SetPeerRequestHook(std::move(hook));
}

void TUserConnection::SetTimings(const TConnectionTimings& timings)
{
    // Stored in the settings and also passed directly to the heartbeat and the dispatcher, so
    // parts that are already running get the new tick and dispatch intervals.
    m_settings.SetTimings(timings);
    m_heartbeat->SetTickInterval(timings.heartbeatTickMs);
    m_dispatcher->SetBackstopInterval(timings.dispatchIntervalMs);
}

void TUserConnection::InjectResponse(std::unique_ptr<TVxParcel> parcel)
{
    // Goes straight to the dispatcher and skips the channel callback above, so an injected
    // UserSupplanted parcel does not set supplantArrived.
    m_dispatcher->Inject(std::move(parcel));
}
