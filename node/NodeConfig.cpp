/*
 * Builds the node's TNodeConfig from built-in defaults, then a settings file, then the command
 * line, each overriding the one before. LoadNodeConfig first collects the command-line pairs,
 * because --data and --config decide which file is read; it then writes a default file when none
 * exists, applies each key=value line through Apply, and finally applies the command-line pairs
 * over them. Apply hands each key first to ApplyLimit, which looks it up in the kLimitSettings
 * table of member pointers, and otherwise matches it by name. ToInt, ToMillis and ToCount do the
 * strict number parsing. MakeDatabaseFilesPrivate is separate: it sets file modes before the
 * database is opened.
 */
#include "NodeConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

// The settings file's name inside the data directory, used when no --config is given.
constexpr const char* kSettingsFile = "kestrix-node.conf";

// The whole text must be a decimal int within [lo, hi]: a '+', spaces or trailing characters all
// fail, and value is left unchanged on failure.
bool ToInt(const std::string& text, int& value, int lo, int hi)
{
    int v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi) return false;
    value = v;
    return true;
}

// Example: "30" gives 30000 ms and "250ms" gives 250 ms; "ms" alone keeps its letters and fails,
// as does zero. The bound 86,400,000 applies to the number as written, so seconds reach much
// further than milliseconds; the product is taken in 64 bits.
bool ToMillis(const std::string& text, std::chrono::milliseconds& value)
{
    // Seconds, with an optional "ms" suffix for the short timers of tests.
    std::string digits = text;
    bool millis = false;
    if (digits.size() > 2 && digits.compare(digits.size() - 2, 2, "ms") == 0) {
        digits.resize(digits.size() - 2);
        millis = true;
    }
    int v = 0;
    if (!ToInt(digits, v, 1, 86'400'000)) return false;
    value = millis ? std::chrono::milliseconds(v) : std::chrono::milliseconds(std::int64_t{v} * 1000);
    return true;
}

void WriteDefaults(const std::string& path, const TNodeConfig& c)
{
    // O_EXCL makes this write only when no file exists; an existing file, or any other failure to
    // open, leaves things as they are and reports nothing. Only these keys are written, none of
    // the limits.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return;
    std::ostringstream text;
    text << "# kestrix-node settings; the command line overrides them.\n"
         << "listen=" << c.listenAddress << "\n"
         << "addressing_port=" << c.addressingPort << "\n"
         << "task_port=" << c.taskPort << "\n"
         << "message_port=" << c.messagePort << "\n"
         << "node_id=" << c.nodeId << "\n"
         << "transfer_key=" << c.transferKey << "\n"
         << "service_user=" << c.serviceUser << "\n"
         << "service_password=" << c.servicePassword << "\n"
         << "heartbeat_seconds=" << c.heartbeatInterval.count() / 1000 << "\n"
         << "query_expiry_seconds=" << c.queryExpiry.count() / 1000 << "\n"
         << "workers=" << c.workers << "\n";
    const std::string s = text.str();
    const ssize_t written = ::write(fd, s.data(), s.size());
    (void)written;
    ::close(fd);
}

// Example: "64k" gives 65536 and "2G" gives 2147483648; a bare suffix leaves no digits and fails.
// Comparing v with 2^50 divided by the unit before multiplying keeps the product from overflowing.
bool ToCount(const std::string& text, std::int64_t& value)
{
    // A count or a size, with an optional k, m or g (binary) suffix.
    std::string digits = text;
    std::int64_t unit = 1;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'k':
            case 'K':
                unit = 1024;
                break;
            case 'm':
            case 'M':
                unit = 1024 * 1024;
                break;
            case 'g':
            case 'G':
                unit = 1024 * 1024 * 1024;
                break;
            default:
                break;
        }
        if (unit > 1) digits.pop_back();
    }
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    constexpr std::int64_t kMax = std::int64_t{1} << 50;
    if (ec != std::errc() || p != digits.data() + digits.size() || v < 0 || v > kMax / unit) return false;
    value = v * unit;
    return true;
}

// The limits as settings: "key=value" in the settings file, "--key value" (dashes or
// underscores) on the command line.
struct LimitSetting {
    // Each entry sets exactly one of the four member pointers, and that choice decides how
    // ApplyLimit parses and bounds the value.
    const char* key;
    int TNodeLimits::*count = nullptr;
    std::size_t TNodeLimits::*bytes = nullptr;
    std::chrono::milliseconds TNodeLimits::*time = nullptr;
    std::int64_t TNodeLimits::*bytes64 = nullptr;
};
const LimitSetting kLimitSettings[] = {
    {"max_addressing_connections", &TNodeLimits::maxAddressingConnections},
    {"max_task_connections", &TNodeLimits::maxTaskConnections},
    {"max_message_channels", &TNodeLimits::maxMessageChannels},
    {"max_addressing_per_peer", &TNodeLimits::maxAddressingPerPeer},
    {"max_task_per_peer", &TNodeLimits::maxTaskPerPeer},
    {"max_message_per_peer", &TNodeLimits::maxMessagePerPeer},
    {"addressing_idle", nullptr, nullptr, &TNodeLimits::addressingIdle},
    {"max_frame_bytes", nullptr, nullptr, nullptr, &TNodeLimits::maxFrameBytes},
    {"frame_timeout", nullptr, nullptr, &TNodeLimits::frameTimeout},
    {"max_buffered_total", nullptr, &TNodeLimits::maxBufferedTotal},
    {"frame_allowance", nullptr, &TNodeLimits::frameAllowance},
    {"max_pending_output", nullptr, &TNodeLimits::maxPendingOutput},
    {"max_pending_output_total", nullptr, &TNodeLimits::maxPendingOutputTotal},
    {"tasks_in_flight_per_user", &TNodeLimits::tasksInFlightPerUser},
    {"sql_max_result_rows", &TNodeLimits::sqlMaxResultRows},
    {"max_queries_per_user", &TNodeLimits::maxQueriesPerUser},
    {"max_queries_total", &TNodeLimits::maxQueriesTotal},
    {"max_query_bytes_per_user", nullptr, &TNodeLimits::maxQueryBytesPerUser},
    {"max_query_bytes_total", nullptr, &TNodeLimits::maxQueryBytesTotal},
    {"login_free_per_peer", &TNodeLimits::loginFreePerPeer},
    {"login_free_per_pair", &TNodeLimits::loginFreePerPair},
    {"login_free_per_login", &TNodeLimits::loginFreePerLogin},
    {"login_delay_base", nullptr, nullptr, &TNodeLimits::loginDelayBase},
    {"login_delay_cap", nullptr, nullptr, &TNodeLimits::loginDelayCap},
    {"login_decay", nullptr, nullptr, &TNodeLimits::loginDecay},
    {"login_throttle_entries", nullptr, &TNodeLimits::loginThrottleEntries},
    {"max_http_connections", &TNodeLimits::maxHttpConnections},
    {"max_http_per_peer", &TNodeLimits::maxHttpPerPeer},
    {"http_timeout", nullptr, nullptr, &TNodeLimits::httpTimeout},
};

// Nothing when `key` names no limit.
std::optional<bool> ApplyLimit(TNodeLimits& limits, std::string key, const std::string& value)
{
    // Dashes become underscores so that the command-line spelling matches too: "max-frame-bytes"
    // and "max_frame_bytes" name one limit.
    std::replace(key.begin(), key.end(), '-', '_');
    for (const LimitSetting& s : kLimitSettings) {
        if (key != s.key) continue;
        // Times take seconds or Nms through ToMillis and no k/m/g suffix; everything else goes
        // through ToCount.
        if (s.time) return ToMillis(value, limits.*s.time);
        std::int64_t v = 0;
        if (!ToCount(value, v)) return false;
        // Int counts must lie in 1..1,000,000,000, while size_t sizes accept anything ToCount
        // allows, zero included.
        if (s.count) {
            if (v < 1 || v > 1'000'000'000) return false;
            limits.*s.count = static_cast<int>(v);
        } else if (s.bytes) {
            limits.*s.bytes = static_cast<std::size_t>(v);
        } else {
            // A frame's length is an int32 on the wire.
            if (v < 1 || v > 0x7fffffff) return false;
            limits.*s.bytes64 = v;
        }
        return true;
    }
    return std::nullopt;
}

bool Apply(TNodeConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    bool ok = true;
    // Limits are tried first; only a key that names no limit falls through to the named settings
    // below, and the last branch rejects anything else with a message of its own.
    if (const std::optional<bool> limit = ApplyLimit(c.limits, key, value)) {
        ok = *limit;
    } else if (key == "data")
        c.dataDir = value;
    else if (key == "listen")
        c.listenAddress = value;
    else if (key == "addressing-port" || key == "addressing_port")
        ok = ToInt(value, c.addressingPort, 0, 65535);
    else if (key == "task-port" || key == "task_port")
        ok = ToInt(value, c.taskPort, 0, 65535);
    else if (key == "message-port" || key == "message_port")
        ok = ToInt(value, c.messagePort, 0, 65535);
    else if (key == "http-root" || key == "http_root")
        c.httpRoot = value;
    else if (key == "http-port" || key == "http_port")
        ok = ToInt(value, c.httpPort, 0, 65535);
    else if (key == "node-id" || key == "node_id")
        ok = !(c.nodeId = value).empty();
    else if (key == "transfer_key")
        ok = !(c.transferKey = value).empty() && value.size() <= 56;
    else if (key == "service_user")
        ok = !(c.serviceUser = value).empty();
    else if (key == "service_password")
        c.servicePassword = value;
    else if (key == "database")
        c.databasePath = value;
    else if (key == "areas")
        c.areasPath = value;
    else if (key == "simulate")
        ok = ToInt(value, c.simulatePerMinute, 0, 6000);
    else if (key == "workers")
        ok = ToInt(value, c.workers, 1, 64);
    else if (key == "heartbeat" || key == "heartbeat_seconds")
        ok = ToMillis(value, c.heartbeatInterval);
    else if (key == "query-expiry" || key == "query_expiry_seconds")
        ok = ToMillis(value, c.queryExpiry);
    else if (key == "task-idle" || key == "task_idle")
        ok = ToMillis(value, c.taskIdleExpiry);
    else {
        error = "unknown setting: " + key;
        return false;
    }
    // The value of a secret is never echoed.
    if (!ok) error = "bad value for " + key;
    return ok;
}

}  // namespace

// O_CREAT without O_TRUNC creates an empty file when none exists and leaves an existing file's
// contents alone; fchmod then narrows an existing file's mode as well.
bool MakeDatabaseFilesPrivate(const std::string& databasePath, std::string& error)
{
    // SQLite gives its -wal and -shm files the database file's mode, so a database that is
    // owner-only before it is opened keeps its companions owner-only too.
    if (databasePath.find("://") != std::string::npos) return true;  // a server's, not a file
    const int fd = ::open(databasePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + databasePath + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    if (!ok) error = "cannot make " + databasePath + " owner-only: " + std::strerror(errno);
    ::close(fd);
    // The companion files may not exist yet, so these results are ignored; only the database
    // file's own mode decides what is returned.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::chmod((databasePath + suffix).c_str(), 0600);
    return ok;
}

std::string TNodeConfig::DatabasePath() const
{
    // Without a database setting, the file is LDB.db in the data directory.
    return databasePath.empty() ? dataDir + "/LDB.db" : databasePath;
}

const char* NodeUsage()
{
    return "usage: kestrix-node [--data DIR] [--config FILE] [--listen ADDR] [--demo] [--simulate "
           "PER_MINUTE]\n"
           "                    [--create] [--share-database]\n"
           "                    [--addressing-port N] [--task-port N] [--message-port N] (0 = any free "
           "port)\n"
           "                    [--node-id ID] [--database FILE] [--areas FILE] [--workers N]\n"
           "                    [--http-root DIR] [--http-port N] (serves DIR read-only over HTTP)\n"
           "                    [--heartbeat SECONDS|Nms] [--query-expiry SECONDS|Nms] [--task-idle "
           "SECONDS|Nms]\n"
           "                    [--LIMIT VALUE]... (counts and sizes: N, Nk, Nm, Ng; times: SECONDS|Nms)\n"
           "Limits: max-addressing-connections, max-task-connections, max-message-channels,\n"
           "  max-addressing-per-peer, max-task-per-peer, max-message-per-peer, addressing-idle,\n"
           "  max-frame-bytes, frame-timeout, max-buffered-total, frame-allowance, max-pending-output,\n"
           "  max-pending-output-total, tasks-in-flight-per-user, sql-max-result-rows, "
           "max-queries-per-user,\n"
           "  max-queries-total, max-query-bytes-per-user, max-query-bytes-total,"
           " login-free-per-peer, login-free-per-pair, login-free-per-login,\n"
           "  login-delay-base, login-delay-cap, login-decay, login-throttle-entries,\n"
           "  max-http-connections, max-http-per-peer, http-timeout\n"
           "--create makes a new database when the file is missing or empty (--demo: when missing);\n"
           "  without it the node refuses to start on either. A file that is not a database is never\n"
           "  overwritten. --share-database lets other programs open the database beside the node\n"
           "  (it then maps the shared-memory file LDB.db-shm); by default the node holds it alone.\n"
           "Settings also come from DIR/kestrix-node.conf (written with the defaults when missing,\n"
           "limits with underscores: frame_timeout=30), or from FILE with --config (read only, never\n"
           "written; it must exist).\n";
}

// Returns true with help set as soon as --help or -h appears, before anything is applied;
// otherwise true once every setting is applied, or false with error set.
bool LoadNodeConfig(int argc, char** argv, TNodeConfig& config, std::string& error, bool& help)
{
    help = false;
    std::vector<std::pair<std::string, std::string>> cli;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        // These three flags take no value; they are stored with an empty one and turned into
        // booleans after the settings file has been read.
        if (arg == "--demo" || arg == "--create" || arg == "--share-database") {
            cli.emplace_back(arg.substr(2), "");
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument: " + arg;
            return false;
        }
        // Both "--key=value" and "--key value" work; in the second form the next argument is taken
        // even when it starts with dashes.
        std::string key = arg.substr(2), value;
        const auto eq = key.find('=');
        if (eq != std::string::npos) {
            value = key.substr(eq + 1);
            key.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = "missing value for --" + key;
            return false;
        }
        // Only the underscore spellings are checked here; a dashed form such as --transfer-key
        // reaches Apply, which knows only the underscore key and reports it as unknown.
        if (key == "transfer_key" || key == "service_user" || key == "service_password") {
            error = "--" + key + " is a setting of the settings file only";
            return false;
        }
        cli.emplace_back(key, value);
    }
    std::string settings;
    // --data and --config are needed before the file is read, so they are picked out first; for
    // each, the last one given wins.
    for (const auto& [k, v] : cli) {
        if (k == "data") config.dataDir = v;
        if (k == "config") settings = v;
    }
    ::mkdir(config.dataDir.c_str(), 0700);
    std::ifstream in;
    if (settings.empty()) {
        settings = config.dataDir + "/" + kSettingsFile;
        // The defaults written are the built-in values: apart from the data directory, no
        // command-line setting has been applied yet.
        WriteDefaults(settings, config);
        // It holds the transfer key and the service password, whatever mode an older one had.
        ::chmod(settings.c_str(), 0600);
        // If the file still cannot be opened here, no lines are read and no error is raised, so
        // the values already in config stand.
        in.open(settings);
    } else {
        // A settings file of its own (a system's /etc/kestrix-node) belongs to whoever installed
        // it: read as it is, never written or re-moded; missing, it is a mistake worth stopping on.
        in.open(settings);
        if (!in) {
            error = "cannot read the settings file " + settings + ": " + std::strerror(errno);
            return false;
        }
    }
    std::string line;
    int number = 0;
    // Each line is split at the first '=' with no trimming: "a=b=c" sets a to "b=c", and "listen =
    // x" has the key "listen ", which is unknown. Only a '#' in the first column starts a comment.
    while (std::getline(in, line)) {
        ++number;
        // Strips the carriage return of files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = settings + ":" + std::to_string(number) + ": expected key=value";
            return false;
        }
        if (!Apply(config, line.substr(0, eq), line.substr(eq + 1), error)) {
            error = settings + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    // Applied after the file so that the command line overrides it; an error here carries no
    // file-and-line prefix.
    for (const auto& [k, v] : cli) {
        if (k == "config") continue;
        if (k == "demo" || k == "create" || k == "share-database") {
            (k == "demo" ? config.demo : k == "create" ? config.create : config.shareDatabase) = true;
            continue;
        }
        if (!Apply(config, k, v, error)) return false;
    }
    return true;
}
