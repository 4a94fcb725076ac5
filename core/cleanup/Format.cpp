/*
 * Turns a byte count into a short decimal-unit text, and a stored time stamp into its distance
 * from a given moment. Both look for the largest unit the value reaches; byte counts are then
 * rounded, while time spans are cut down to whole units. The one-argument relative() only supplies
 * the system clock to the other, so a caller that passes its own moment gets repeatable texts.
 */
#include "cleanup/Format.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace kestrova {

std::string Format::bytes(int64_t count) {
    static constexpr std::array<std::string_view, 7> units{"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    // Negated as unsigned because the lowest int64_t has no positive counterpart in the signed
    // type.
    uint64_t magnitude =
        count < 0 ? uint64_t(0) - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    std::string sign = count < 0 ? "-" : "";
    if (magnitude < 1000)
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");

    size_t unit = 0;
    double scale = 1;
    while (unit + 1 < units.size() && double(magnitude) >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    // A second pass runs only when rounding reaches 1,000: 999,960,000 bytes is 999.96 MB, rounds
    // to 1000.0 at one digit, and comes out as "1 GB" on the next pass.
    for (;;) {
        int digits = unit == 1 ? 0 : unit == 2 ? 1 : 2;
        double factor = std::pow(10.0, digits);
        double value = std::round(double(magnitude) / scale * factor) / factor;
        // 999,999 bytes rounds to 1,000 KB: shown as 1 MB instead.
        if (value >= 1000 && unit + 1 < units.size()) {
            scale *= 1000;
            ++unit;
            continue;
        }
        std::string text = fmt::format("{:.{}f}", value, digits);
        // Without this test a whole number would lose real zeros: "120" KB would read "12".
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
        }
        return sign + text + " " + std::string(units[unit]);
    }
}

std::string Format::relative(std::optional<std::string_view> stamp) {
    return relative(stamp, std::chrono::system_clock::now());
}

std::string Format::relative(std::optional<std::string_view> stamp, Date now) {
    if (!stamp)
        return std::string(absentDate);
    auto date = Clock::date(stamp);
    if (!date)
        return std::string(absentDate);
    using namespace std::chrono;
    // Whole seconds towards zero: stamps are stored in whole seconds while now is not, so a stamp
    // taken a moment ago lies a fraction of a second behind and is the present, not a time to come.
    int64_t seconds = duration_cast<std::chrono::seconds>(*date - now).count();
    if (seconds == 0)
        return "now";
    bool future = seconds > 0;
    int64_t span = future ? seconds : -seconds;

    struct Unit {
        int64_t seconds;
        const char* one;
        const char* many;
    };
    static constexpr std::array<Unit, 7> table{{{365 * 86400, "yr.", "yr."},
                                                {30 * 86400, "mo.", "mo."},
                                                {7 * 86400, "wk.", "wk."},
                                                {86400, "day", "days"},
                                                {3600, "hr.", "hr."},
                                                {60, "min.", "min."},
                                                {1, "sec.", "sec."}}};
    // Rows run from largest to smallest, so the first match wins. The span is at least 1 here, so
    // the last row matches at the latest.
    const Unit* chosen = &table.back();
    for (const auto& unit : table) {
        if (span >= unit.seconds) {
            chosen = &unit;
            break;
        }
    }
    // The remainder is dropped: 90 seconds reads "1 min. ago", and 364 days "12 mo. ago".
    int64_t amount = span / chosen->seconds;
    std::string text = std::to_string(amount) + " " + (amount == 1 ? chosen->one : chosen->many);
    return future ? "in " + text : text + " ago";
}

} // namespace kestrova
