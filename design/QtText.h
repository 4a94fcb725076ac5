// The core keeps texts as UTF-8 bytes; Qt wants QString. The one conversion the Qt side uses.
#pragma once

#include <QString>

#include <string_view>

namespace kestrova::qt {

inline QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace kestrova::qt
