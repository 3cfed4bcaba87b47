#pragma once
// Reads and writes a running kestrix-node's database beside the node, as another program would:
// suites arrange rows the windows then show, and check what the windows wrote. Each call opens
// the file, waits up to five seconds for the node's lock, and closes it again, so no connection
// outlives a call. A statement that fails is a broken test: it is reported as a test failure.
#include <string>
#include <utility>
#include <vector>

class TNodeDatabase {
public:
    explicit TNodeDatabase(std::string path) : m_path(std::move(path)) {}

    // Runs the statements; `newKey` receives the row id of the last insert.
    bool Exec(const std::string& sql, std::string* newKey = nullptr) const;
    // The rows of a query, each row's columns joined by "|" (a null as the empty text).
    std::vector<std::string> Rows(const std::string& sql) const;
    // The first row of a query as Rows gives it; `none` when there is no row.
    std::string Value(const std::string& sql, const std::string& none = std::string()) const;

private:
    std::string m_path;
};
