// The ignore rules one scan applies, loaded once at its start for the scopes of the categories it
// produces; whatever they match never becomes a finding. Also the mapping from a finding category
// to the scope key its rules are stored under.
#pragma once

#include "models/FindingCategory.h"

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class AppDatabase;

class IgnoreList {
public:
    struct Rule {
        std::string module;
        std::string kind;
        std::string value;
        bool operator==(const Rule&) const = default;
    };

    static constexpr std::string_view pathKind = "path";
    static constexpr std::string_view globKind = "glob";
    static constexpr std::string_view bundleKind = "bundle_id";

    // The scope key rules of this category are stored under ("duplicates", "uninstaller", "other"...).
    static std::string_view module(FindingCategory category);

    static IgnoreList load(AppDatabase& db, const std::set<std::string>& modules);
    static IgnoreList load(AppDatabase& db, std::span<const FindingCategory> categories);

    // True when a "path" rule covers the standardized path or a "glob" rule matches it whole.
    bool contains(std::string_view path) const;
    // True when a "bundle_id" rule names exactly this identifier.
    bool containsBundle(std::string_view bundleId) const;

    const std::vector<Rule>& rules() const { return rules_; }

private:
    std::vector<Rule> rules_;
};

} // namespace kestrova
