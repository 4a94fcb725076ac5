// The one text form of every stored time: ISO-8601 UTC with whole seconds ("2025-03-07T14:05:09Z").
// Fixed width and zone, so stored times sort as text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

using Date = std::chrono::system_clock::time_point;

struct Clock {
    static std::string now();
    // Drops the fraction of a second (towards the past, also before 1970).
    static std::string string(Date date);
    // Accepts "Z" or a numeric offset; no fractional seconds, no date without time.
    static std::optional<Date> date(std::optional<std::string_view> text);
};

// A new random (version 4) UUID as 36 lowercase characters.
std::string newID();

// An identifier of the same form for rows written by the hundred thousand. A random key lands
// anywhere in its index, so every transaction of a bulk write rewrites index pages all over the
// file; these begin with the time in milliseconds and a counter (the version 7 layout), so one
// writer's rows go to the end of the index. Increasing within the process, also within one
// millisecond and across threads; 62 random bits keep them apart from every other identifier.
std::string newOrderedID();

} // namespace kestrova
