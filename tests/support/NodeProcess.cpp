/*
 * Runs the node binary as a child process for end-to-end tests. The constructor makes a private
 * data directory and calls Launch. Launch forks and execs the node, pipes its stdout back, and
 * sends its stderr into node.log in that directory. It then reads stdout until the node announces
 * its ports, collecting demo accounts on the way. Kill and Restart reuse that directory and the
 * ports read back. The destructor ends the process and removes the directory.
 */
#include "NodeProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef KX_DEFAULT_BIN_DIR
#define KX_DEFAULT_BIN_DIR "."
#endif

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);

}  // namespace

TNodeProcess::TNodeProcess(const TNodeOptions& options) : m_options(options)
{
    // mkdtemp fills in the six X characters in place and creates the directory. On failure
    // m_dataDir stays empty, so Launch never runs and Started() stays false.
    char tmpl[] = "/tmp/kx-node-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_error = "cannot create a data directory";
        return;
    }
    m_dataDir = tmpl;
    Launch(0, 0, 0, options.demo);
}

void TNodeProcess::Launch(int addressingPort, int taskPort, int messagePort, bool demo)
{
    const TNodeOptions& options = m_options;
    const char* binEnv = std::getenv("KX_BIN_DIR");
    const std::string bin = std::string(binEnv && *binEnv ? binEnv : KX_DEFAULT_BIN_DIR) + "/kestrix-node";
    // These are reset so that a relaunch from Restart reports only its own pid, ports and error.
    m_pid = -1;
    m_addressingPort = m_taskPort = m_messagePort = 0;
    m_error.clear();

    std::vector<std::string> args = {bin,
                                     "--data",
                                     m_dataDir,
                                     "--addressing-port",
                                     std::to_string(addressingPort),
                                     "--task-port",
                                     std::to_string(taskPort),
                                     "--message-port",
                                     std::to_string(messagePort),
                                     "--workers",
                                     "2"};
    if (demo) args.push_back("--demo");
    if (options.create) args.push_back("--create");
    if (options.shareDatabase) args.push_back("--share-database");
    if (!options.heartbeat.empty()) args.insert(args.end(), {"--heartbeat", options.heartbeat});
    if (!options.queryExpiry.empty()) args.insert(args.end(), {"--query-expiry", options.queryExpiry});
    if (options.simulatePerMinute > 0)
        args.insert(args.end(), {"--simulate", std::to_string(options.simulatePerMinute)});
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    int out[2];
    if (::pipe(out) != 0) {
        m_error = "pipe failed";
        return;
    }
    const std::string logPath = m_dataDir + "/node.log";
    // A restarted node appends, so that Log() tells the whole story.
    const bool append = addressingPort != 0;
    m_pid = ::fork();
    // In the child, stdout goes to the pipe and stderr to the log; if the log cannot be opened,
    // stderr stays inherited. Exit status 127 means execv itself failed.
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::FILE* log = std::fopen(logPath.c_str(), append ? "a" : "w");
        if (log) ::dup2(::fileno(log), STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(out[0]);
        m_error = "fork failed";
        return;
    }

    // Read stdout until the line with the ports.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (m_messagePort == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Polling in 100 ms steps lets the deadline be checked even while the node prints nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // End of file or a read error means the node's stdout closed, so the loop ends without
        // waiting out the timeout.
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        std::size_t eol;
        // Only complete lines are parsed; a partial line stays in `text` until its newline
        // arrives. No further reads happen once the message port is nonzero.
        while ((eol = text.find('\n')) != std::string::npos) {
            const std::string line = text.substr(0, eol);
            text.erase(0, eol + 1);
            char name[256], password[256];
            // Each field is read up to whitespace and at most 255 characters, which fits the
            // 256-byte buffers.
            if (std::sscanf(line.c_str(), "demo account: %255s %255s", name, password) == 2) {
                m_accounts.push_back({name, password});
            } else if (line.rfind("kestrix-node listening on", 0) == 0) {
                const char* ports = std::strstr(line.c_str(), "addressing=");
                if (ports)
                    std::sscanf(ports, "addressing=%d task=%d message=%d", &m_addressingPort, &m_taskPort,
                                &m_messagePort);
            }
        }
    }
    ::close(out[0]);
    // A message port still at zero covers every failure: timeout, early end of output, or a
    // listening line without ports. The log is attached to show what the node said.
    if (m_messagePort == 0) m_error = "kestrix-node did not start (" + bin + "): " + Log();
}

TNodeProcess::~TNodeProcess()
{
    // SIGTERM comes first, then waitpid is polled every 10 ms for up to five seconds before
    // SIGKILL and a blocking wait reap the child.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!m_dataDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dataDir, ec);
    }
}

void TNodeProcess::Kill()
{
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // A pid of -1 makes Started and Running false and keeps the destructor from signalling a
    // process that was already reaped.
    m_pid = -1;
}

bool TNodeProcess::Restart()
{
    // The ports are copied first because Launch zeroes the members before starting again.
    const int addressing = m_addressingPort, task = m_taskPort, message = m_messagePort;
    if (message == 0 || m_dataDir.empty()) {
        m_error = "the node never started";
        return false;
    }
    Kill();
    // The ports were just released; another process may hold one briefly.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    do {
        // Demo is false on relaunch because the data from the first start is already in the
        // directory.
        Launch(addressing, task, message, false);
        if (Started()) return true;
        Kill();
        // Retries every 200 ms until the 20-second start timeout, because a just-freed port may be
        // briefly held elsewhere. Each failed try's process is killed and reaped.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool TNodeProcess::Running() const
{
    if (m_pid <= 0) return false;
    int status = 0;
    // WNOHANG returns 0 while the child lives. Once the child has exited, this call reaps it, and
    // later calls return -1, which also reads as not running.
    return ::waitpid(m_pid, &status, WNOHANG) == 0;
}

std::string TNodeProcess::Log() const
{
    std::ifstream in(m_dataDir + "/node.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
