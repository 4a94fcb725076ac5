// The seven module keys that scans are stored under (not the nine sidebar sections).
#pragma once

#include "database/EnumText.h"

namespace kestrova {

enum class Module { omnisweep, cleanup, protection, performance, applications, clutter, orbiscope };

template <> struct EnumTexts<Module> {
    static constexpr std::array<std::string_view, 7> texts{"omnisweep",    "cleanup", "protection", "performance",
                                                           "applications", "clutter", "orbiscope"};
};

} // namespace kestrova
