// The one order for names shown in lists: letters compared without regard to case, and where two
// names differ only in case, plain byte order decides, so every sort gives the same result on
// every run.
#pragma once

#include <algorithm>
#include <string_view>

namespace kestrova::TextOrder {

// Negative, zero or positive as a sorts before, with or after b.
inline int compare(std::string_view a, std::string_view b) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        unsigned char x = fold(static_cast<unsigned char>(a[i]));
        unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

inline bool less(std::string_view a, std::string_view b) {
    return compare(a, b) < 0;
}

} // namespace kestrova::TextOrder
