// The node's HTTP folder over loopback: what a request may reach, the answers' framing, and the
// connection limits.
#include "HttpRoot.h"
#include "NodeConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opens a blocking loopback connection to port; returns -1 if the connect fails, which callers
// treat as no answer.
int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes (or 30 s pass).
std::string ReadAll(int fd)
{
    std::string out;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Polls one second at a time so the deadline is checked even while the server stays
        // silent; recv returning zero or less means closed or failed and ends the read.
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

std::string Exchange(int port, const std::string& request)
{
    const int fd = Connect(port);
    if (fd < 0) return {};
    // MSG_NOSIGNAL keeps a send to a connection the server already closed from raising SIGPIPE and
    // ending the test program.
    const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(sent, static_cast<ssize_t>(request.size()));
    std::string answer = ReadAll(fd);
    ::close(fd);
    return answer;
}

int StatusOf(const std::string& answer)
{
    // The status is the three characters after the nine of HTTP/1.1 and a space, so HTTP/1.1 404
    // Not Found gives 404; anything else, an empty answer included, gives -1.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return -1;
    return std::stoi(answer.substr(9, 3));
}

std::string BodyOf(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    // Everything after the first blank line; an answer without one has no body.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class HttpRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root holds update.ini and sub/file.bin, whose bytes include a zero and 0xff to check
        // binary bodies; secret lies outside root, and link-out, dir-out and link-in link to a
        // file outside, the whole base folder and a file inside.
        char pattern[] = "/tmp/kx-http-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_base = pattern;
        m_root = m_base / "root";
        fs::create_directories(m_root / "sub");
        WriteFile(m_root / "update.ini", "[a]\nName=a.txt\n");
        WriteFile(m_root / "sub" / "file.bin", std::string("\x00\x01\xff", 3));
        WriteFile(m_base / "secret", "outside");
        fs::create_symlink(m_base / "secret", m_root / "link-out");
        fs::create_symlink(m_base, m_root / "dir-out");
        fs::create_symlink(m_root / "update.ini", m_root / "link-in");
    }
    void TearDown() override
    {
        // The server is stopped before its folder is removed.
        m_server.reset();
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }
    void StartServer(const TNodeLimits& limits = {})
    {
        m_server = std::make_unique<THttpRoot>(m_root.string(), limits);
        std::string error;
        // Port 0 lets the system choose a free port, read back through Port().
        ASSERT_TRUE(m_server->Start("127.0.0.1", 0, error)) << error;
    }

    fs::path m_base, m_root;
    std::unique_ptr<THttpRoot> m_server;
};

}  // namespace

// Each request goes over its own connection and ReadAll reads until the server closes it, so every
// answer is complete when checked.
TEST_F(HttpRootTest, AnswersOnlyTheFolderOwnFiles)
{
    StartServer();
    const std::string manifest = "[a]\nName=a.txt\n";
    struct Case {
        const char* request;
        int status;
        std::string body;  // checked for 200 answers
    };
    const Case cases[] = {
        {"GET /update.ini HTTP/1.1\r\nHost: x\r\n\r\n", 200, manifest},
        {"GET /update.ini?v=2 HTTP/1.0\r\n\r\n", 200, manifest},
        {"GET /sub/./file.bin HTTP/1.1\r\n\r\n", 200, std::string("\x00\x01\xff", 3)},
        {"GET /%75pdate.ini HTTP/1.1\r\n\r\n", 200, manifest},
        {"GET /link-in HTTP/1.1\r\n\r\n", 200, manifest},
        {"GET //update.ini HTTP/1.1\r\n\r\n", 200, manifest},
        // Traversal, however spelt.
        {"GET /../secret HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /sub/../update.ini HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /%2e%2e/secret HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /sub/%2E%2E/%2e%2e/secret HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /..%2fsecret HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /update.ini%00.txt HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /%zz HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /% HTTP/1.1\r\n\r\n", 400, {}},
        // Absolute paths and URLs name nothing of the folder.
        {"GET http://127.0.0.1/update.ini HTTP/1.1\r\n\r\n", 400, {}},
        {"GET * HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /etc/passwd HTTP/1.1\r\n\r\n", 404, {}},
        // Links out of the folder, directories, missing files.
        {"GET /link-out HTTP/1.1\r\n\r\n", 404, {}},
        {"GET /dir-out/secret HTTP/1.1\r\n\r\n", 404, {}},
        {"GET / HTTP/1.1\r\n\r\n", 404, {}},
        {"GET /sub/ HTTP/1.1\r\n\r\n", 404, {}},
        {"GET /missing HTTP/1.1\r\n\r\n", 404, {}},
        // Methods and malformed requests.
        {"POST /update.ini HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, {}},
        {"DELETE /update.ini HTTP/1.1\r\n\r\n", 405, {}},
        {"GET /update.ini HTTP/2.0\r\n\r\n", 400, {}},
        {"GET /update.ini\r\n\r\n", 400, {}},
        {"GET  /update.ini HTTP/1.1\r\n\r\n", 400, {}},
        {"nonsense\r\n\r\n", 400, {}},
    };
    // Every answer, errors included, must carry a Content-Length equal to the body actually
    // received, and no error body may contain the text of secret.
    for (const Case& c : cases) {
        const std::string answer = Exchange(m_server->Port(), c.request);
        EXPECT_EQ(StatusOf(answer), c.status) << c.request;
        const std::string body = BodyOf(answer);
        EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos)
            << c.request;
        if (c.status == 200) {
            EXPECT_EQ(body, c.body) << c.request;
        } else {
            EXPECT_EQ(body.find("outside"), std::string::npos) << c.request;
        }
        if (c.status == 405) {
            EXPECT_NE(answer.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);
        }
    }
}

TEST_F(HttpRootTest, HeadAnnouncesTheLengthWithoutTheBodyAndLongHeadsAreRefused)
{
    StartServer();
    const std::string head = Exchange(m_server->Port(), "HEAD /update.ini HTTP/1.1\r\n\r\n");
    EXPECT_EQ(StatusOf(head), 200);
    // The manifest is 15 bytes: [a] and its newline make 4, Name=a.txt and its newline 11 more;
    // HEAD announces that length but sends no body.
    EXPECT_NE(head.find("\r\nContent-Length: 15\r\n"), std::string::npos);
    EXPECT_TRUE(BodyOf(head).empty());

    // A header twice the head limit must be refused with 400.
    const std::string huge =
        "GET /update.ini HTTP/1.1\r\nX-Filler: " + std::string(HttpRoot::kMaxHeadBytes * 2, 'a') + "\r\n\r\n";
    EXPECT_EQ(StatusOf(Exchange(m_server->Port(), huge)), 400);
}

TEST_F(HttpRootTest, ConnectionsPastTheLimitsAreRefusedAndSilentOnesExpire)
{
    TNodeLimits limits;
    // Two connections per peer address and a 1.5-second limit on silent ones keep this test short.
    limits.maxHttpPerPeer = 2;
    limits.httpTimeout = std::chrono::milliseconds(1500);
    StartServer(limits);
    // Two silent connections take this address's share; a third is refused at once.
    const int first = Connect(m_server->Port());
    const int second = Connect(m_server->Port());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    bool refused = false;
    // One deadline of 20 seconds bounds both loops below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The server may not have accepted the first two yet: ask until it has.
    while (!refused && std::chrono::steady_clock::now() < deadline)
        refused = StatusOf(Exchange(m_server->Port(), "GET /update.ini HTTP/1.1\r\n\r\n")) == 503;
    EXPECT_TRUE(refused);
    // The silent ones are closed when their time is up; then the address is served again.
    EXPECT_TRUE(ReadAll(first).empty());
    EXPECT_TRUE(ReadAll(second).empty());
    ::close(first);
    ::close(second);
    bool served = false;
    // Once those two are closed the address has room again, and a plain request must be served.
    while (!served && std::chrono::steady_clock::now() < deadline)
        served = StatusOf(Exchange(m_server->Port(), "GET /update.ini HTTP/1.1\r\n\r\n")) == 200;
    EXPECT_TRUE(served);
}

TEST_F(HttpRootTest, StopEndsOpenConnectionsAndAMissingFolderIsRefused)
{
    StartServer();
    // An open connection that never sends anything would hold a Stop that waited for its time-out.
    const int idle = Connect(m_server->Port());
    ASSERT_GE(idle, 0);
    const auto before = std::chrono::steady_clock::now();
    m_server->Stop();  // the default time-out is minutes: Stop must not wait for it
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    ::close(idle);

    THttpRoot missing((m_base / "none").string(), TNodeLimits{});
    std::string error;
    EXPECT_FALSE(missing.Start("127.0.0.1", 0, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(HttpRootTest, TheFolderAndPortAreSettings)
{
    const std::string data = (m_base / "data").string();
    const std::string root = m_root.string();
    std::vector<std::string> args = {
        "kestrix-node", "--data", data, "--http-root", root, "--http-port=6001", "--max-http-per-peer", "3"};
    // argv points into the strings of args, so it is rebuilt whenever args is reassigned.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    TNodeConfig config;
    std::string error;
    bool help = false;
    // Both spellings are taken: --http-port=6001 in one argument and --max-http-per-peer 3 as two.
    ASSERT_TRUE(LoadNodeConfig(static_cast<int>(argv.size()), argv.data(), config, error, help)) << error;
    EXPECT_EQ(config.httpRoot, root);
    EXPECT_EQ(config.httpPort, 6001);
    EXPECT_EQ(config.limits.maxHttpPerPeer, 3);

    // 70000 is above 65535, the largest TCP port, so loading must fail.
    args = {"kestrix-node", "--data", data, "--http-port", "70000"};
    argv.clear();
    for (std::string& a : args) argv.push_back(a.data());
    TNodeConfig refused;
    EXPECT_FALSE(LoadNodeConfig(static_cast<int>(argv.size()), argv.data(), refused, error, help));
    EXPECT_EQ(refused.httpRoot, "");  // none given: no HTTP listener
}
