/*
 * Copies the text members in and out under the state's mutex, so a reader on another thread never
 * sees a half-written string.
 */
#include "SessionState.h"

TUserDetails TSessionState::UserDetails() const
{
    std::lock_guard l(m_lock);
    return m_user;
}

void TSessionState::SetUserDetails(TUserDetails details)
{
    std::lock_guard l(m_lock);
    m_user = std::move(details);
}

std::string TSessionState::ResolvedUserNodeAddress() const
{
    std::lock_guard l(m_lock);
    return m_resolvedUserNodeAddress;
}

void TSessionState::SetResolvedUserNodeAddress(const std::string& address)
{
    std::lock_guard l(m_lock);
    m_resolvedUserNodeAddress = address;
}

std::string TSessionState::AdapterAddress() const
{
    std::lock_guard l(m_lock);
    return m_adapterAddress;
}

void TSessionState::SetAdapterAddress(const std::string& address)
{
    std::lock_guard l(m_lock);
    m_adapterAddress = address;
}

void TSessionState::ForgetIds()
{
    // Each id is atomic, so no lock is taken here; the three are reset one after another, not as a
    // single step.
    connectionId = 0;
    sessionId = 0;
    publicSessionId = 0;
}
