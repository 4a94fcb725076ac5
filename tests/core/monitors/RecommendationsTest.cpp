/*
 * Checks the rules that turn the state of the machine and the app into a list of recommendations.
 * Most tests start from calm(), change what a rule looks at, and compare the ids, texts or effects
 * of what Recommendations::current returns. Inputs hold the state and point to an optional
 * reading, while Actions hold the callbacks that an item's run() calls. The current time is an
 * input too, so ages can be set to the exact second.
 */
#include "monitors/Recommendations.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

const Date now = Date{} + std::chrono::hours(24 * 20'000);

// The calm state in which no rule applies.
Recommendations::Inputs calm() {
    Recommendations::Inputs in;
    // An hour is well within the week after which a new sweep is advised. The reading and
    // menuEnabled keep their defaults, which must not bring up an item either.
    in.lastOmnisweepAt = now - 1h;
    in.helperStatus = HelperClient::Status::enabled;
    in.trashBytes = 0;
    in.now = now;
    return in;
}

// Keeps the order of the list, so one comparison checks both which rules applied and in what
// order.
std::vector<std::string> ids(const std::vector<Recommendation>& list) {
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(item.id);
    return out;
}

// Empty actions are enough here because no item is run.
std::vector<std::string> idsFor(const Recommendations::Inputs& in) {
    return ids(Recommendations::current(in, {}));
}

TEST(RecommendationsTest, CalmStateGivesNothing) {
    EXPECT_TRUE(idsFor(calm()).empty());
    MonitorReading reading;
    auto in = calm();
    in.reading = &reading; // a reading without values leaves the reading rules out
    EXPECT_TRUE(idsFor(in).empty());
}

TEST(RecommendationsTest, EveryRuleAtOnceInRuleOrder) {
    MonitorReading reading;
    reading.diskFree = 1;
    reading.diskTotal = 100;
    reading.ramPressure = "critical";
    // 1,000,000 s are 11.57 days, and the text below says 11: whole days, rounded down.
    reading.uptimeSeconds = 1'000'000;
    // Filled by position, so it depends on the field order of Inputs: no sweep yet, helper not
    // registered, the reading, menu off, 5 GB in the Trash, the current time.
    Recommendations::Inputs in{
        std::nullopt, HelperClient::Status::notRegistered, &reading, false, 5'000'000'000, now};
    auto list = Recommendations::current(in, {});
    EXPECT_EQ(ids(list),
              (std::vector<std::string>{"omnisweep", "trash", "disk", "memory", "uptime", "helper", "menu"}));
    ASSERT_LE(list.size(), Recommendations::maximumCount);

    // Expected wording, matched to the list by index and so kept in rule order. Sizes are decimal:
    // 5,000,000,000 bytes read as 5 GB.
    struct Text {
        const char *symbol, *text, *action;
    } texts[] = {
        {"sparkles", "Run Omnisweep once to see what can go", "Scan"},
        {"trash", "The Trash holds 5 GB", "Empty"},
        {"internaldrive", "Less than 10 % of the disk is free", "Clean Up"},
        {"memorychip", "Memory pressure is critical", "See apps"},
        {"arrow.clockwise", "Up for 11 days, a restart clears leaks", "Later"},
        {"key", "Enable the helper to clean system caches", "Enable"},
        {"menubar.rectangle", "The tray monitor is off", "Turn on"},
    };
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].symbol, texts[i].symbol);
        EXPECT_EQ(list[i].text, texts[i].text);
        EXPECT_EQ(list[i].action, texts[i].action);
        list[i].run(); // no actions given: each does nothing
    }

    // One second more than a week (604,800 s). With a sweep on record, the weekly item takes the
    // first place from the one for a first run.
    in.lastOmnisweepAt = now - 604'801s;
    EXPECT_EQ(idsFor(in)[0], "weekly");
    EXPECT_EQ(Recommendations::current(in, {})[0].text, "It has been a week since the last Omnisweep");
}

TEST(RecommendationsTest, Thresholds) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; now is a
        // constant at namespace scope and needs no capture.
        void (*change)(Recommendations::Inputs&, MonitorReading&);
        std::vector<std::string> expected;
    } cases[] = {
        {"Trash exactly 1 GB", [](auto& in, auto&) { in.trashBytes = 1'000'000'000; }, {}},
        {"Trash a byte over 1 GB", [](auto& in, auto&) { in.trashBytes = 1'000'000'001; }, {"trash"}},
        {"swept exactly a week ago", [](auto& in, auto&) { in.lastOmnisweepAt = now - 604'800s; }, {}},
        {"swept a week and a second ago",
         [](auto& in, auto&) { in.lastOmnisweepAt = now - 604'801s; },
         {"weekly"}},
        {"disk 9 of 100 free",
         [](auto&, auto& r) {
             // 9 / 100 is under the 10 % limit. The next case sits exactly on it and gives
             // nothing, so the comparison is strict.
             r.diskFree = 9;
             r.diskTotal = 100;
         },
         {"disk"}},
        {"disk 10 of 100 free",
         [](auto&, auto& r) {
             r.diskFree = 10;
             r.diskTotal = 100;
         },
         {}},
        {"disk of no size counts as 1",
         [](auto&, auto& r) {
             // With the size counted as 1 the free share is 0 / 1 = 0, which is under the limit,
             // and there is no division by zero.
             r.diskFree = 0;
             r.diskTotal = 0;
         },
         {"disk"}},
        {"disk total unknown", [](auto&, auto& r) { r.diskFree = 0; }, {}},
        {"pressure warning", [](auto&, auto& r) { r.ramPressure = "warning"; }, {"memory"}},
        {"pressure normal", [](auto&, auto& r) { r.ramPressure = "normal"; }, {}},
        {"pressure capitalised", [](auto&, auto& r) { r.ramPressure = "Warning"; }, {}},
        {"up exactly a week", [](auto&, auto& r) { r.uptimeSeconds = 604'800; }, {}},
        {"up a week and a second", [](auto&, auto& r) { r.uptimeSeconds = 604'801; }, {"uptime"}},
        {"helper needs approval",
         [](auto& in, auto&) { in.helperStatus = HelperClient::Status::requiresApproval; },
         {}},
        {"helper not found", [](auto& in, auto&) { in.helperStatus = HelperClient::Status::notFound; }, {}},
        {"helper unavailable",
         [](auto& in, auto&) { in.helperStatus = HelperClient::Status::unavailable; },
         {}},
        {"menu stored as on", [](auto& in, auto&) { in.menuEnabled = true; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorReading reading;
        auto in = calm();
        // Only a pointer is stored, so the rules see the change made to the reading afterwards,
        // and the reading has to outlive the call.
        in.reading = &reading;
        c.change(in, reading);
        EXPECT_EQ(idsFor(in), c.expected);
    }
}

// The helper's advice fits its state: installed with its socket unit off, it is one step from
// working and is to be enabled, never installed again; in any other state there is no advice.
TEST(RecommendationsTest, HelperAdviceByItsStatus) {
    using Status = HelperClient::Status;
    struct Case {
        Status status;
        std::vector<std::string> texts; // the item's text and button, none when no item
    } cases[] = {
        {Status::notRegistered, {"Enable the helper to clean system caches", "Enable"}},
        {Status::enabled, {}},
        {Status::requiresApproval, {}},
        {Status::notFound, {}},
        {Status::unavailable, {}},
    };
    for (const auto& c : cases) {
        auto in = calm();
        in.helperStatus = c.status;
        // Counts calls of the install action, to show that the button is wired to it and not just
        // labelled.
        int installs = 0;
        Recommendations::Actions actions;
        actions.installHelper = [&] { ++installs; };
        std::vector<std::string> texts;
        for (const auto& item : Recommendations::current(in, actions)) {
            // Each item overwrites the one before, which works because the calm state leaves the
            // helper's item as the only possible one. With no item the list stays empty, as the
            // cases expect.
            texts = {item.text, item.action};
            item.run();
        }
        EXPECT_EQ(texts, c.texts) << static_cast<int>(c.status);
        EXPECT_EQ(installs, c.texts.empty() ? 0 : 1) << static_cast<int>(c.status);
    }
}

TEST(RecommendationsTest, TextsThatCarryValues) {
    MonitorReading reading;
    auto in = calm();
    in.reading = &reading;
    reading.ramPressure = "warning";
    // One second over the limit: the item appears, and the 7.00001 days are written as 7.
    reading.uptimeSeconds = 604'801;
    auto list = Recommendations::current(in, {});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "Memory pressure is warning");
    EXPECT_EQ(list[1].text, "Up for 7 days, a restart clears leaks");
}

TEST(RecommendationsTest, ActionsCallWhatTheCallerGave) {
    // All callbacks append to this one list, so the order of calls is checked across the different
    // actions too.
    std::vector<std::string> calls;
    Recommendations::Actions actions;
    actions.openModule = [&](Module m) { calls.push_back("open " + std::string(rawValue(m))); };
    actions.scan = [&](Module m) { calls.push_back("scan " + std::string(rawValue(m))); };
    actions.emptyTrash = [&] { calls.push_back("empty"); };
    actions.installHelper = [&] { calls.push_back("install"); };
    actions.turnOnMenu = [&] { calls.push_back("menu"); };

    MonitorReading reading;
    reading.diskFree = 0;
    reading.diskTotal = 100;
    reading.ramPressure = "warning";
    reading.uptimeSeconds = 700'000;
    // The sweep is just over a week old, so the weekly item leads here and not the one for a first
    // run.
    Recommendations::Inputs in{
        now - 604'801s, HelperClient::Status::notRegistered, &reading, false, 2'000'000'000, now};
    for (const auto& item : Recommendations::current(in, actions))
        item.run();
    // Seven items and seven calls, but not one for one: the weekly item first opens the module and
    // then scans, while the uptime item calls nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"open omnisweep", "scan omnisweep", "empty", "open cleanup",
                                               "open performance", "install", "menu"}));
}

} // namespace
} // namespace kestrova
