// The node's SQL translator over arbitrary client text. It must never fail on its own, and a
// date-time it makes canonical always has the one canonical shape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SqlDialect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Column types vary with the name, so "+" meets texts, numbers and unknowns alike.
    const SqlDialect::ColumnTypeLookup columns = [](std::string_view column) {
        switch (column.size() % 3) {
            case 0:
                return SqlDialect::ColumnType::Text;
            case 1:
                return SqlDialect::ColumnType::Number;
            default:
                return SqlDialect::ColumnType::Unknown;
        }
    };
    const SqlDialect::Translation t = SqlDialect::Translate(text, columns);
    if (!t.ok && t.error.empty()) __builtin_trap();
    (void)SqlDialect::Translate(text);
    const std::string canonical = SqlDialect::CanonicalDateTime(text);
    if (!canonical.empty() && canonical.size() != 23) __builtin_trap();
    return 0;
}
