/*
 * Checks the texts Format gives for byte counts and for dates relative to a current time. The
 * tests walk tables of input and expected text, and a failing row prints its input. The date
 * tables pass the current time in, so their results do not depend on when the tests run.
 */
#include "cleanup/Format.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(Format, BytesInDecimalUnitsWithTheUnitsFractionDigits) {
    // Units step by 1000, so 4096 is 4.096 KB and reads "4 KB". Rounding can carry into the next
    // unit: 999499 stays "999 KB", but 999999 would round to 1000 KB and reads "1 MB".
    const std::pair<int64_t, std::string> table[] = {
        {0, "0 bytes"},          {1, "1 byte"},           {999, "999 bytes"},
        {1000, "1 KB"},          {4096, "4 KB"},          {1500, "2 KB"},
        {999499, "999 KB"},      {999999, "1 MB"},        {1500000, "1.5 MB"},
        {2000000, "2 MB"},       {2540000, "2.5 MB"},     {1200000000, "1.2 GB"},
        {1234567890, "1.23 GB"}, {1000000000000, "1 TB"}, {5678000000000000, "5.68 PB"},
        {INT64_MAX, "9.22 EB"},  {-4096, "-4 KB"},
    };
    for (const auto& [count, text] : table)
        EXPECT_EQ(Format::bytes(count), text) << count;
}

TEST(Format, RelativeDatesAgainstAFixedNow) {
    auto now = *Clock::date("2025-03-14T12:00:00Z");
    // Only whole units count: 2024-12-01 lies 103 days back and gives "3 mo. ago". An absent,
    // empty or unparsable stamp gives a dash.
    const std::pair<std::optional<std::string>, std::string> table[] = {
        {std::nullopt, "\u2014"},
        {"", "\u2014"},
        {"yesterday", "\u2014"},
        {"2025-03-14T12:00:00Z", "now"},
        {"2025-03-14T11:59:59Z", "1 sec. ago"},
        {"2025-03-14T12:00:01Z", "in 1 sec."},
        {"2025-03-14T11:59:30Z", "30 sec. ago"},
        {"2025-03-14T11:55:00Z", "5 min. ago"},
        {"2025-03-14T10:00:00Z", "2 hr. ago"},
        {"2025-03-13T12:00:00Z", "1 day ago"},
        {"2025-03-11T12:00:00Z", "3 days ago"},
        {"2025-02-28T12:00:00Z", "2 wk. ago"},
        {"2024-12-01T12:00:00Z", "3 mo. ago"},
        {"2023-01-01T00:00:00Z", "2 yr. ago"},
        {"2025-03-16T12:00:00Z", "in 2 days"},
    };
    for (const auto& [stamp, text] : table) {
        // Stays empty for an absent stamp, which keeps that case apart from the empty string.
        std::optional<std::string_view> view;
        if (stamp)
            view = *stamp;
        EXPECT_EQ(Format::relative(view, now), text) << stamp.value_or("(absent)");
    }
    // With no current time passed, only a stamp that gives the dash has a fixed answer.
    EXPECT_EQ(Format::relative(std::nullopt), "\u2014");
}

// Stored stamps carry whole seconds while the current time does not: a stamp taken a moment ago
// lies a fraction of a second in the past and must not read as a time still to come.
TEST(Format, RelativeNearThePresentMoment) {
    using std::chrono::milliseconds;
    // Fractions drop toward zero on both sides: -59999 ms reads "in 59 sec.", where rounding down
    // would reach a full minute.
    auto stamp = *Clock::date("2025-03-14T12:00:00Z");
    const std::pair<milliseconds, std::string> table[] = {
        {milliseconds(0), "now"},
        {milliseconds(1), "now"},
        {milliseconds(999), "now"},
        {milliseconds(-1), "now"},
        {milliseconds(-999), "now"},
        {milliseconds(1000), "1 sec. ago"},
        {milliseconds(1999), "1 sec. ago"},
        {milliseconds(-1000), "in 1 sec."},
        {milliseconds(-1500), "in 1 sec."},
        {milliseconds(60500), "1 min. ago"},
        {milliseconds(-59999), "in 59 sec."},
    };
    // The offset is how far the current time lies after the stamp.
    for (const auto& [offset, text] : table)
        EXPECT_EQ(Format::relative("2025-03-14T12:00:00Z", stamp + offset), text) << offset.count() << " ms";
}

} // namespace
} // namespace kestrova
