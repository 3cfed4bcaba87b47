#include "UserResponse.h"

#include "FrameCutter.h"
#include "TapirSocket.h"
#include "VxParcel.h"

namespace {
constexpr std::size_t kMaxPrefixWithoutCr = 32;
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
            // A frame read whole is delivered even when the close was noticed meanwhile: the last
            // thing a node sends before closing (a supplant) must not be lost.
            if (CutFrame(m_buffer, limits).status != TFrameStatus::NeedMore) break;  // DeliverFrames takes it
            if (m_terminated || !m_connectionUp()) {
                m_buffer.clear();
                break;
            }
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
