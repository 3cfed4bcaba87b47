#pragma once
// kestrix-node's settings: built-in defaults, then the settings file "kestrix-node.conf" in the
// data directory (written with the defaults, owner-only, when missing) or the file --config names
// (read only), then the command line.
// The transfer key and the service account's password are secrets: never logged or printed.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "NodeLimits.h"

struct TNodeConfig {
    std::string dataDir = ".";
    std::string listenAddress = "127.0.0.1";
    int addressingPort = 5880;  // 0 = any free port
    int taskPort = 5881;
    int messagePort = 5882;
    // A folder served read-only over HTTP (update manifests and files); empty: no HTTP listener.
    std::string httpRoot;
    int httpPort = 5883;
    std::string nodeId = "china";  // also the root node's id
    std::string transferKey = "q4m!2x7k~3_8vb11h#-ptr";
    std::string serviceUser = "admin";
    std::string servicePassword = "947";
    std::string databasePath;  // empty: LDB.db in the data directory
    std::string areasPath;     // empty: CustDateFile.db beside the executable
    bool demo = false;
    // A missing or empty database file becomes a new database only when asked (--create; --demo
    // for a missing one): otherwise the node refuses to start on it.
    bool create = false;
    // Other programs may open the database beside the node (--share-database); by default the
    // node holds it for itself and maps no shared-memory file (TLdb::ShareFileWithOtherPrograms).
    bool shareDatabase = false;
    int simulatePerMinute = 0;
    int workers = 4;
    // A message connection silent for more than three heartbeat intervals is dropped.
    std::chrono::milliseconds heartbeatInterval{150'000};
    std::chrono::milliseconds queryExpiry{300'000};
    // Twice the client pool's own idle limit: a well-behaved client always closes first.
    std::chrono::milliseconds taskIdleExpiry{60'000};
    // What a peer can make the node hold; each limit is also a setting (see NodeUsage()).
    TNodeLimits limits;

    std::string DatabasePath() const;
};

// Parses argv over the settings file. False with `error` for a bad option (`usage` is then
// worth printing); --help sets `help`.
bool LoadNodeConfig(int argc, char** argv, TNodeConfig& config, std::string& error, bool& help);
const char* NodeUsage();

// Creates the database file owner-only when missing and makes it and its -wal/-shm/-journal
// companions owner-only when they exist with wider modes. False with `error` when the file
// cannot be created or its mode not set.
bool MakeDatabaseFilesPrivate(const std::string& databasePath, std::string& error);
