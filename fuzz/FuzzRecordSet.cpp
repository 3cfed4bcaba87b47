// The record-set decoder over arbitrary streams, under the limits of a page and of a push.
// What it accepts must be exactly what the writer makes of the result, and must read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RecordSet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TRecordSet page;
    std::string error;
    const bool asPage = page.LoadFromBytes(bytes, TRecordSetLimits::Page(), &error);
    if (!asPage) {
        if (error.empty() || page.ColumnCount() != 0 || page.RowCount() != 0) __builtin_trap();
    } else {
        if (page.SaveToBytes() != bytes) __builtin_trap();
        for (page.First(); !page.Eof(); page.Next()) {
            for (int c = 0; c < page.ColumnCount(); ++c) {
                const TFieldValue& v = page.Field(c);
                (void)v.AsText();
                (void)v.AsInteger();
                (void)v.AsFloat();
                (void)page.FieldByName(page.ColumnName(c));
            }
        }
    }
    // A push is held to less than a page.
    TRecordSet push;
    if (push.LoadFromBytes(bytes, TRecordSetLimits::Push()) && !asPage) __builtin_trap();
    return 0;
}
