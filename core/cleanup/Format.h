// Display texts shared by every screen and the run-log file: byte counts in decimal units
// ("999 bytes", "4 KB", "1.5 MB", "1.2 GB") and stored time stamps relative to now.
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class Format {
public:
    static constexpr std::string_view absentDate = "\u2014";

    // Below 1,000 in bytes; KB without fraction, MB with one digit, GB and up with two,
    // trailing zeros dropped; 1 KB = 1,000 bytes.
    static std::string bytes(int64_t count);
    // "5 min. ago", "in 2 days", "now" within a second either way; "—" when the text is absent or
    // not a stored time stamp.
    static std::string relative(std::optional<std::string_view> stamp);
    static std::string relative(std::optional<std::string_view> stamp, Date now);
};

} // namespace kestrova
