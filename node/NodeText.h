#pragma once
// Text comparisons of the node. Names on the wire (user ids, node ids, database ids, SQL words)
// compare without regard to ASCII case, as the client's peers always have.
#include <algorithm>
#include <cctype>
#include <string_view>

inline bool IEq(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
