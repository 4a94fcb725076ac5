// One line of the breakdown shown after a removal run: what one part of it removed. Lines are
// told apart by their label.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova::app {

struct RunPart {
    std::string label;
    int64_t items = 0;
    int64_t bytes = 0;

    bool operator==(const RunPart&) const = default;
};

} // namespace kestrova::app
