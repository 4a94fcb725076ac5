// What sets apart the five modules that share the generic module screen: their texts, the module key
// their scans are stored under, their finding categories with a banner each, and whether the user
// picks the folder they scan. Also the reading of one metadata value of a finding as display text.
#pragma once

#include "design/AppModule.h"
#include "models/Finding.h"
#include "models/FindingCategory.h"
#include "models/Module.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app {

struct ModuleSpec {
    struct CategorySpec {
        FindingCategory category{};
        // Listed by `liveCategories`; a category that is not live has empty banner texts.
        bool live = false;
        std::string_view bannerLead;
        std::string_view bannerBody;
        // The banner warns rather than informs.
        bool warning = false;

        bool operator==(const CategorySpec&) const = default;
    };

    design::AppModule module{};
    Module core{};
    std::string_view heroTitle;
    std::string_view heroBody;
    std::string_view scanningTitle;
    std::string_view managerTitle;
    std::string_view actionTitle;
    std::span<const CategorySpec> categories; // display order
    bool needsLocation = false;

    // The categories of `categories` that are live, in display order.
    std::vector<FindingCategory> liveCategories() const;
    // The title of a button that acts on one category alone: maintenance tasks are run, not
    // removed; every other category takes `actionTitle`.
    std::string_view actionTitleFor(FindingCategory category) const;

    // Constant-initialised, so they are usable from any thread and at any time.
    static const ModuleSpec cleanup;
    static const ModuleSpec protection;
    static const ModuleSpec performance;
    static const ModuleSpec applications;
    static const ModuleSpec clutter; // the Heapwise section; its scans are stored as "clutter"

    // What the generic module screen shows for a section that uses it; null for Omnisweep,
    // Orbiscope, My Tools and My Activity.
    static const ModuleSpec* spec(design::AppModule module);
};

// The value under `key` in the finding's metadata as text: a string as it is (empty included),
// a Boolean as "true" or "false", a number in decimal with no fraction when it has none (42.0
// gives "42"). Nothing for a missing key, null, an array, an object, or metadata that is not a
// JSON object.
std::optional<std::string> meta(const Finding& finding, std::string_view key);

} // namespace kestrova::app
