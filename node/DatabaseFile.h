#pragma once
// What kestrix-node finds at its database path before it opens it, and a check of the pages of
// one it found. A file that is there but empty, or that is not a database, is never started on
// silently: an empty LDB would serve an empty board as if nothing had happened.
#include <string>

namespace DatabaseFile {

enum class State {
    Missing,       // no file at the path
    Empty,         // a file of zero bytes
    Database,      // begins with the database header
    NotADatabase,  // something else, or too short for a header
    Unreadable,    // cannot be read (permissions, a directory, an I/O error)
};

// The state of `path`; `detail` says why when it is Unreadable.
State Inspect(const std::string& path, std::string& detail);

// Whether the node may open `path`. `mayCreate`: a missing or empty file becomes a new
// database; otherwise both are refused. A file that is not a database, or cannot be read, is
// always refused and never overwritten. False with `error` saying what was found and what to do.
bool MayOpen(const std::string& path, bool mayCreate, std::string& error);

// SQLite's quick check of every page of an existing database (run before anything writes to
// it). False with `error` holding the first problems found, or why the check could not run.
bool QuickCheck(const std::string& path, std::string& error);

}  // namespace DatabaseFile
