#pragma once
// Unpacks one gzip container (RFC 1952) from bytes a peer sent, refusing output larger than
// `maxOutput` before producing it, so a small bomb cannot exhaust memory. The middleware's own
// gunzip has no such bound. Qt-free.
#include <cstddef>
#include <string>
#include <string_view>

// False with `error` for a bad header, corrupt or truncated data, a wrong CRC or length, or
// output above maxOutput.
bool BoundedGunzip(std::string_view gz, std::size_t maxOutput, std::string& out, std::string& error);
