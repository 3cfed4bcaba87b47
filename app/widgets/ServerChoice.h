#pragma once
// The server components a window calls: those handed in with Set (tests, a window opened by
// another that was given them), else the data module's. Every server call of a window goes
// through Call().
#include "ServerCall.h"

class TDllPlugin;
class TUserConnection;

class TServerChoice {
public:
    void Set(TDllPlugin* plugin, TUserConnection* connection)
    {
        m_plugin = plugin;
        m_connection = connection;
    }
    TDllPlugin* Plugin() const;
    TUserConnection* Connection() const;
    TServerCall Call() const { return TServerCall(Plugin(), Connection()); }

    // Gives a window opened from this one the same components, when some were handed in.
    template <class Window>
    void HandTo(Window& window) const
    {
        if (m_plugin) window.SetServer(m_plugin, m_connection);
    }

private:
    TDllPlugin* m_plugin = nullptr;
    TUserConnection* m_connection = nullptr;
};
