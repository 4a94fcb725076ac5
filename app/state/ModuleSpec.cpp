/*
 * Holds the fixed texts and category rows of the module screens as compile-time constants, with
 * the lookups that read them. `spec` maps a module to its constant or to null, and the constant's
 * rows then give the live categories. Since the specs are static, callers may keep the pointers
 * for the whole program. Apart from these, `meta` reads one value of a finding's metadata as plain
 * text, with `numberText` writing the numbers.
 */
#include "state/ModuleSpec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace kestrova::app {

namespace {

using design::AppModule;
// The texts below are what the module screens show, word for word.
using Category = ModuleSpec::CategorySpec;

// Each row gives the category, whether it is live, the banner's lead and body, and whether the
// banner is a warning. The values go by position, and the two flags are both bool, so swapping
// them still compiles. Rows that are not live have empty banner texts. The order here is the order
// on screen.
constexpr Category cleanupCategories[] = {
    {FindingCategory::systemJunk, true, "These files go to the Trash",
     "Cache folders are kept and emptied; apps rebuild what they need. Empty the Trash afterwards to reclaim "
     "the space.",
     false},
    {FindingCategory::mailAttachments, true, "Copies of attachments you opened",
     "Thunderbird and Evolution keep a copy of every attachment you open. The originals stay in your "
     "mailbox; these copies go to the Trash.",
     false},
    {FindingCategory::trash, true, "Items in the Trash are deleted for good",
     "They are already in the Trash, so cleaning here removes them permanently.", true},
    {FindingCategory::aiClutter, false, "", "", false},
};

// Malware is the only live row, so `liveCategories` gives one category for this module although
// the table has three.
constexpr Category protectionCategories[] = {
    {FindingCategory::malware, true, "Matches are removed with the app or file they belong to",
     "Signatures come from an open feed (MalwareBazaar) plus the EICAR test file. Suspicious startup items "
     "are "
     "listed with the reason and left for you to decide.",
     true},
    {FindingCategory::privacy, false, "", "", false},
    {FindingCategory::permission, false, "", "", false},
};

// The maintenance row is the one whose button reads "Run" instead of the module's "Remove"; see
// `actionTitleFor`.
constexpr Category performanceCategories[] = {
    {FindingCategory::loginItem, true, "Removing stops the item from starting when you log in",
     "The app itself stays installed. Its autostart entry goes to the Trash; a service of yours is stopped "
     "and disabled first.",
     false},
    {FindingCategory::backgroundItem, true, "Removing an item installed for everyone stops it for every user",
     "The administrator's autostart entry or service unit is stopped, disabled and deleted. Needs the "
     "privileged helper (Settings \u25B8 General).",
     true},
    {FindingCategory::maintenanceTask, true, "Tasks run one after another and can take a few minutes",
     "Rebuilding the file search index takes a while; most other tasks finish in seconds. A locked task "
     "says what it needs.",
     true},
};

constexpr Category applicationsCategories[] = {
    {FindingCategory::app, true, "Apps are uninstalled with their settings and caches",
     "AppImages and apps you added yourself go to the Trash; packages, Flatpaks and snaps are removed "
     "by their package manager. The app's settings, caches and data go to the Trash. System apps are "
     "protected.",
     false},
    {FindingCategory::leftover, true, "Leftovers of apps that are no longer installed",
     "No installed app uses these files any more. They go to the Trash.", false},
    {FindingCategory::update, false, "", "", false},
};

// The 50 MB and 30 days are only words here. Nothing in this table applies them, so they have to
// be kept in step with the rule that picks the files.
constexpr Category clutterCategories[] = {
    {FindingCategory::largeOld, true, "Files go to the Trash",
     "Only files over 50 MB that you haven't opened in 30 days are listed. Nothing is pre-selected.", false},
    {FindingCategory::duplicate, true, "Keep one, remove the rest",
     "Smart selection keeps the newest copy of each group. Removed copies go to the Trash.", false},
    {FindingCategory::download, true, "Downloads grouped by where they came from",
     "Installers and archives you already used are the usual suspects. They go to the Trash.", false},
    {FindingCategory::similar, false, "", "", false},
};

// A whole number prints without a fraction as long as it fits an integer; beyond that (and for
// every fraction) the shortest text that reads back as the same number.
std::string numberText(const nlohmann::json& number) {
    // Tested first because the JSON library also counts an unsigned number as an integer. Read as
    // int64_t, 18446744073709551615 would come out as -1.
    if (number.is_number_unsigned())
        return std::to_string(number.get<uint64_t>());
    if (number.is_number_integer())
        return std::to_string(number.get<int64_t>());
    double value = number.get<double>();
    constexpr double integerLimit = 9223372036854775808.0; // 2^63
    // The bound is strict because 2^63 is one more than the largest int64_t, and casting it would
    // be undefined. So 3.0 gives "3", where `dump` would give "3.0", while 2.5 and 1e19 go on to
    // `dump`. Infinity fails the bound and NaN fails the equality, so neither reaches the cast.
    if (std::trunc(value) == value && std::fabs(value) < integerLimit)
        return std::to_string(static_cast<int64_t>(value));
    return number.dump();
}

} // namespace

// The values go by position: screen module, database module, hero title and body, scanning title,
// manager title, action title, rows, and whether a location is needed. Neighbouring texts share a
// type, so a swapped pair compiles and shows up only on screen. `constinit` guarantees the value
// is ready before any dynamic initialisation, whichever source file uses it first.
constinit const ModuleSpec ModuleSpec::cleanup{
    AppModule::cleanup,
    Module::cleanup,
    "Clear out what's piling up",
    "Caches, logs, developer tool caches, mail attachment copies and whatever sits in the Trash. Every item "
    "is listed before it goes. Your own files go to the Trash; system items and what is in the Trash "
    "already are deleted for good.",
    "Looking for junk\u2026",
    "Cleanup Manager",
    "Clean Up",
    cleanupCategories,
    false,
};

constinit const ModuleSpec ModuleSpec::protection{
    AppModule::protection,
    Module::protection,
    "Keep threats off your computer",
    "Checks apps, downloads and startup items against known-malware signatures and flags startup items that "
    "hide "
    "in odd places.",
    "Checking for threats\u2026",
    "Protection Manager",
    "Remove",
    protectionCategories,
    false,
};

// "Remove" suits the startup rows; the maintenance tasks in the same table get their own label
// from `actionTitleFor`.
constinit const ModuleSpec ModuleSpec::performance{
    AppModule::performance,
    Module::performance,
    "Make it feel new again",
    "Programs that start when you log in, services installed for everyone, and the maintenance tasks the "
    "system never runs on its own.",
    "Checking what runs at startup\u2026",
    "Performance Manager",
    "Remove",
    performanceCategories,
    false,
};

constinit const ModuleSpec ModuleSpec::applications{
    AppModule::applications,
    Module::applications,
    "Every app, fully removed",
    "Uninstall apps with the settings and caches they keep in your home folder, and find leftovers of "
    "apps you already removed.",
    "Reading your applications\u2026",
    "Applications Manager",
    "Uninstall",
    applicationsCategories,
    false,
};

// The one spec whose screen module and database module have different names, heapwise and clutter,
// so neither can be derived from the other. It is also the only one here that needs a location.
constinit const ModuleSpec ModuleSpec::clutter{
    AppModule::heapwise,
    Module::clutter,
    "Find what's taking space",
    "Large files you haven't opened in a month, exact duplicates, and old downloads. Nothing is selected for "
    "you.",
    "Walking your files\u2026",
    "Heapwise Manager",
    "Remove",
    clutterCategories,
    true,
};

// Keeps the table's order: for cleanup it gives systemJunk, mailAttachments and trash, and leaves
// out aiClutter. The vector is built anew on each call.
std::vector<FindingCategory> ModuleSpec::liveCategories() const {
    std::vector<FindingCategory> live;
    for (const auto& entry : categories)
        if (entry.live)
            live.push_back(entry.category);
    return live;
}

std::string_view ModuleSpec::actionTitleFor(FindingCategory category) const {
    // Decided by the category alone, so a maintenance task is "Run" whichever spec is asked.
    return category == FindingCategory::maintenanceTask ? "Run" : actionTitle;
}

const ModuleSpec* ModuleSpec::spec(design::AppModule module) {
    // There is no default case, so a compiler that checks enum switches can point out a new module
    // not handled here.
    switch (module) {
    case AppModule::cleanup:
        return &cleanup;
    case AppModule::protection:
        return &protection;
    case AppModule::performance:
        return &performance;
    case AppModule::applications:
        return &applications;
    case AppModule::heapwise:
        return &clutter;
    // Listed by name to show that these have no generic screen; callers must check for null.
    case AppModule::omnisweep:
    case AppModule::orbiscope:
    case AppModule::myTools:
    case AppModule::myActivity:
        return nullptr;
    }
    // Reached only by a value outside the enum's named ones, such as a bad cast.
    return nullptr;
}

// Nothing is returned both for a missing key and for a value that is null, an array or an object,
// so a caller cannot tell these apart. An empty string is still a value and is returned as one.
std::optional<std::string> meta(const Finding& finding, std::string_view key) {
    auto value = finding.metaValue(key);
    if (!value)
        return std::nullopt;
    // Taken out as a string rather than dumped, which would add quotes and escapes.
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_boolean())
        return value->get<bool>() ? "true" : "false";
    if (value->is_number())
        return numberText(*value);
    return std::nullopt;
}

} // namespace kestrova::app
