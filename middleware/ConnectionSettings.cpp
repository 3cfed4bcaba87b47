/*
 * Validates and stores the user connection's settings. Strings are read and written under m_lock
 * and handed out as copies. Ports and the heartbeat interval are range-checked and stored in
 * atomics without the lock. A refused value is reported through ShowInvalidValue and leaves the
 * stored one as it was. The root and user node addresses are coupled: while the user node id
 * equals the root node id, each address setter also writes the other, and AddressesForConnect
 * repeats that copy before connecting. Timings have a lock of their own.
 */
#include "ConnectionSettings.h"

#include "VxMisc.h"

namespace {

constexpr const char* kPortMessage = "Invalid server port! (1-65535 allowed)";
constexpr const char* kRootAddressMessage =
    "Invalid root node address (Please input a valid IP address or domain)! ";
constexpr std::size_t kMaxTransferKeyBytes = 56;  // what the cipher can take

// Trims first, so only a space inside the text counts.
bool HasSpace(const std::string& text)
{
    return TrimText(text).find(' ') != std::string::npos;
}

// Reports the refusal itself, so the port setters only pass on false.
bool ValidPort(int port)
{
    if (port >= 1 && port <= 65535) return true;
    ShowInvalidValue(kPortMessage);
    return false;
}

}  // namespace

// A copy taken under the lock, so a setter on the main thread never changes the string while
// another thread reads it.
std::string TConnectionSettings::TransferKey() const
{
    std::lock_guard l(m_lock);
    return m_transferKey;
}

std::string TConnectionSettings::RootNodeId() const
{
    std::lock_guard l(m_lock);
    return m_rootNodeId;
}

std::string TConnectionSettings::RootNodeAddress() const
{
    std::lock_guard l(m_lock);
    return m_rootNodeAddress;
}

std::string TConnectionSettings::StandbyRootNodeAddress() const
{
    std::lock_guard l(m_lock);
    return m_standbyRootNodeAddress;
}

std::string TConnectionSettings::UserNodeId() const
{
    std::lock_guard l(m_lock);
    return m_userNodeId;
}

std::string TConnectionSettings::UserNodeAddress() const
{
    std::lock_guard l(m_lock);
    return m_userNodeAddress;
}

std::string TConnectionSettings::UserId() const
{
    std::lock_guard l(m_lock);
    return m_userId;
}

std::string TConnectionSettings::UserPassword() const
{
    std::lock_guard l(m_lock);
    return m_userPassword;
}

// No trimming or check: the password is stored as given.
void TConnectionSettings::SetUserPassword(const std::string& value)
{
    std::lock_guard l(m_lock);
    m_userPassword = value;
}

bool TConnectionSettings::SetTransferKey(const std::string& value)
{
    // Trimmed only to test for emptiness: the value is stored, and its length checked, untrimmed.
    // So " k " is kept with its spaces, while "   " is refused.
    const std::string t = TrimText(value);
    // A key the cipher cannot take would leave parcels on their built-in key: refused as well.
    if (t.empty() || value.size() > kMaxTransferKeyBytes) {
        ShowInvalidValue("Invalid transfer key! ");
        return false;
    }
    std::lock_guard l(m_lock);
    m_transferKey = value;
    return true;
}

bool TConnectionSettings::SetRootNodeId(const std::string& value)
{
    const std::string t = TrimText(value);
    // An empty id passes; the trimmed text is what is stored.
    if (t.find(' ') != std::string::npos || t.find('#') != std::string::npos) {
        ShowInvalidValue("Invalid root node id (do not includes space or #, please)! ");
        return false;
    }
    std::lock_guard l(m_lock);
    m_rootNodeId = t;
    return true;
}

bool TConnectionSettings::SetRootNodeAddress(const std::string& value)
{
    const std::string t = TrimText(value);
    // Empty text passes. The all-zero address is refused here, while the user node address setter
    // accepts it.
    if (HasSpace(t) || t == "0.0.0.0") {
        ShowInvalidValue(kRootAddressMessage);
        return false;
    }
    std::lock_guard l(m_lock);
    // An unchanged address returns before the coupling below, so the user address is not
    // rewritten.
    if (SameTrimmedText(t, m_rootNodeAddress)) return true;
    m_rootNodeAddress = t;
    if (SameTrimmedText(m_userNodeId, m_rootNodeId)) m_userNodeAddress = t;
    return true;
}

bool TConnectionSettings::SetRootNodeAddressingPort(int value)
{
    if (!ValidPort(value)) return false;
    m_rootNodeAddressingPort = value;
    return true;
}

bool TConnectionSettings::SetStandbyRootNodeAddress(const std::string& value)
{
    const std::string t = TrimText(value);
    if (HasSpace(t) || t == "0.0.0.0") {
        ShowInvalidValue(kRootAddressMessage);
        return false;
    }
    std::lock_guard l(m_lock);
    m_standbyRootNodeAddress = t;
    return true;
}

bool TConnectionSettings::SetStandbyRootNodeAddressingPort(int value)
{
    if (!ValidPort(value)) return false;
    m_standbyRootNodeAddressingPort = value;
    return true;
}

bool TConnectionSettings::SetUserNodeId(const std::string& value)
{
    const std::string t = TrimText(value);
    if (t.find(' ') != std::string::npos) {
        ShowInvalidValue("Invalid node id (do not includes space, please)! ");
        return false;
    }
    std::lock_guard l(m_lock);
    if (SameTrimmedText(t, m_userNodeId)) return true;
    m_userNodeId = t;
    // Moving onto the root node id gives the user node the root's address, and moving away clears
    // a user address that was only the root's copy. With root id A and root address R, user id A
    // sets the user address to R; a later user id B finds it equal to R and clears it.
    if (SameTrimmedText(t, m_rootNodeId))
        m_userNodeAddress = m_rootNodeAddress;
    else if (SameTrimmedText(m_userNodeAddress, m_rootNodeAddress))
        m_userNodeAddress.clear();
    return true;
}

bool TConnectionSettings::SetUserNodeAddress(const std::string& value)
{
    const std::string t = TrimText(value);
    if (t.find(' ') != std::string::npos) {
        ShowInvalidValue("Invalid node address (Please input a valid IP, domain, or '0.0.0.0')! ");
        return false;
    }
    std::lock_guard l(m_lock);
    if (SameTrimmedText(t, m_userNodeAddress)) return true;
    m_userNodeAddress = t;
    // The reverse of SetRootNodeAddress's coupling: when the user node is the root node, the root
    // address follows.
    if (SameTrimmedText(m_userNodeId, m_rootNodeId)) m_rootNodeAddress = t;
    return true;
}

bool TConnectionSettings::SetUserNodeMsgPort(int value)
{
    if (!ValidPort(value)) return false;
    m_userNodeMsgPort = value;
    return true;
}

bool TConnectionSettings::SetUserNodeTaskPort(int value)
{
    if (!ValidPort(value)) return false;
    m_userNodeTaskPort = value;
    return true;
}

bool TConnectionSettings::SetUserHeartbeatInterval(int seconds)
{
    if (seconds < 15 || seconds > 300) {
        ShowInvalidValue("Invalid value! (Must be 15-300 seconds)");
        return false;
    }
    m_userHeartbeatInterval = seconds;
    return true;
}

// Stored as given, neither trimmed nor checked.
void TConnectionSettings::SetUserId(const std::string& value)
{
    std::lock_guard l(m_lock);
    if (!SameText(value, m_userId)) m_userId = value;
}

TNodeAddresses TConnectionSettings::AddressesForConnect()
{
    std::lock_guard l(m_lock);
    // Writes as well as reads: when the ids match, the user address is overwritten by the root's.
    // The ids are compared here with SameText, not the setters' SameTrimmedText, and the addresses
    // come back trimmed.
    if (SameText(m_userNodeId, m_rootNodeId)) m_userNodeAddress = m_rootNodeAddress;
    return {m_rootNodeId, m_userNodeId, TrimText(m_userNodeAddress), TrimText(m_rootNodeAddress),
            TrimText(m_standbyRootNodeAddress)};
}

void TConnectionSettings::SetFoundUserNodeAddress(const std::string& address)
{
    std::lock_guard l(m_lock);
    // Stored as found, without the root-address coupling, so the two addresses can differ
    // afterwards even when the ids match; AddressesForConnect copies them again.
    m_userNodeAddress = address;
}

TConnectionTimings TConnectionSettings::Timings() const
{
    // Under its own lock, so the whole struct is copied at once and reading it never waits on the
    // string settings.
    std::lock_guard l(m_timingLock);
    return m_timings;
}

void TConnectionSettings::SetTimings(const TConnectionTimings& timings)
{
    std::lock_guard l(m_timingLock);
    m_timings = timings;
}
