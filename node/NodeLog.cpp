/*
 * Writes one escaped, length-bounded line per call to stderr, stamped with the local time to the
 * millisecond; a static mutex keeps lines from several threads from interleaving.
 */
#include "NodeLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

std::string NodeLogText(std::string_view line)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // The cut is by bytes before escaping, so the returned text can be longer than kMaxLogLine:
    // each escaped byte takes four characters and the mark adds eight.
    const bool cut = line.size() > kMaxLogLine;
    if (cut) line = line.substr(0, kMaxLogLine);
    text.reserve(line.size() + 16);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // U+0080..U+009F arrive as C2 80..C2 9F in UTF-8; both bytes are escaped.
        const bool c1 = c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(line[i + 1]) <= 0x9f;
        // Example: C2 85 becomes \xc2\x85, while C2 A9 passes through unchanged because its second
        // byte lies above 0x9f.
        if (c < 0x20 || c == 0x7f || c == '\\' || c1) {
            const std::size_t n = c1 ? 2 : 1;
            for (std::size_t k = 0; k < n; ++k) {
                const auto b = static_cast<unsigned char>(line[i + k]);
                text += "\\x";
                text += kHex[b >> 4];
                text += kHex[b & 15];
            }
            // Skips the second byte of an escaped pair; the loop's own ++i steps past the first.
            i += n - 1;
        } else {
            text += static_cast<char>(c);
        }
    }
    if (cut) text += "...(cut)";
    return text;
}

void NodeLog(std::string_view line)
{
    static std::mutex mutex;
    const std::string text = NodeLogText(line);
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // The lock is taken only after escaping and formatting, so it covers just the write itself.
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s.%03d kestrix-node: %.*s\n", stamp, ms, static_cast<int>(text.size()),
                 text.data());
}
