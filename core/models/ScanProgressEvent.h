// Progress of a junk or clutter scan as the screens show it: which category is being looked at,
// a line of text (an item's name or path) and how many bytes the scan has found so far.
#pragma once

#include "models/FindingCategory.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrova {

struct ScanProgressEvent {
    FindingCategory category{};
    std::string message;
    int64_t bytesSoFar = 0;

    bool operator==(const ScanProgressEvent&) const = default;
};

// Called synchronously on the scan's thread; the receiver does its own locking.
using ScanProgress = std::function<void(const ScanProgressEvent&)>;

} // namespace kestrova
