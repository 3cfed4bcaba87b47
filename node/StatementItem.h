#pragma once
// A client's SQL text as a parcel carries it: a code-page string item, whose length field has
// four hexadecimal digits, so an item holds at most 65,535 bytes of text in the client's code
// page. A longer text cannot be written into the item whole (its length no longer fits), and
// the node cannot read it; Read says so rather than calling the item missing.
#include <cstddef>
#include <string>
#include <string_view>

class TVxParcel;

namespace StatementItem {

inline constexpr std::size_t kMaxTextBytes = 0xFFFF;

// The statement of item `name`, as UTF-8. False with `error` naming the item and saying
// whether it is missing, empty, longer than an item carries, or not a readable text.
bool Read(const TVxParcel& parcel, std::string_view name, std::string& sql, std::string& error);

}  // namespace StatementItem
