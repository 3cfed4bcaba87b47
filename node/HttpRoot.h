#pragma once
// A folder served read-only over HTTP/1.x (--http-root): the update manifest and the files it
// names. GET and HEAD of regular files only; every answer closes its connection. What a request
// may reach is the folder's own files: a path with "..", one not starting with "/" (an absolute
// URL or "*") and one whose real location (symbolic links followed) lies outside the folder are
// refused; a directory is never listed.
//
// Limits (TNodeLimits): connections in all and per peer address, refused at once past them; one
// exchange, request to last byte of the answer, within httpTimeout. Each connection is served on
// its own short-lived thread; the accepting thread never waits for a peer.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "NodeLimits.h"

namespace HttpRoot {

// The longest request head read; a longer one is answered 400.
inline constexpr std::size_t kMaxHeadBytes = 8 * 1024;

struct TRequest {
    int status = 0;  // 0: fine; else the answer (400, 405)
    bool head = false;
    std::string path;  // percent-decoded, without the query, always starting with "/"
};

// Reads a request head (everything before the blank line).
TRequest ParseHead(std::string_view head);

// The file under `realRoot` (a canonical path) that `path` names, checked as above: 0 and
// `file` set, or the status to answer (400 for a refused path, 404 for none).
int Resolve(const std::string& realRoot, const std::string& path, std::string& file);

}  // namespace HttpRoot

class THttpRoot {
public:
    THttpRoot(std::string root, const TNodeLimits& limits);
    ~THttpRoot();
    THttpRoot(const THttpRoot&) = delete;
    THttpRoot& operator=(const THttpRoot&) = delete;

    // Binds address:port (0 = any free port) and starts accepting. False with `error` when the
    // folder is not a readable directory or the port cannot be bound.
    bool Start(const std::string& address, int port, std::string& error);
    int Port() const { return m_port; }
    // Closes the listener and every open connection and waits for their threads. Thread-safe.
    void Stop();

private:
    struct TShared;
    void AcceptLoop();

    std::string m_root;
    // Shared with the connections' threads, which may outlive Stop() by the few instructions
    // after their last use of it.
    std::shared_ptr<TShared> m_shared;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_stopMutex;
};
