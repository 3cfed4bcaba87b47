#include "StatementItem.h"

#include "NodeLimits.h"
#include "VxParcel.h"

namespace StatementItem {

bool Read(const TVxParcel& parcel, std::string_view name, std::string& sql, std::string& error)
{
    sql.clear();
    const std::string item(name);
    if (!parcel.ItemExists(name)) {
        error = item + " is missing.";
        return false;
    }
    sql = parcel.GetCodePageString(name);
    if (!sql.empty()) return true;
    // Code page, length and check value take four hexadecimal digits each around the text: an
    // item larger than that frame around the longest text holds a longer one.
    static constexpr std::size_t kFrame = 12;
    const std::size_t raw = parcel.GetString(name).size();
    if (raw > kFrame + kMaxTextBytes)
        error = item + ": " + std::string(NodeRefusal::kTextItemTooLong);
    else if (raw <= kFrame)
        error = item + " is empty.";
    else
        error = item + " is not a readable text.";
    return false;
}

}  // namespace StatementItem
