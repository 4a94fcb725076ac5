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

    // True when a "path" rule covers the standardized path or a "glob" rule matches it whole. A
    // path rule covers what it names by any path: as written, where its folders really lie, what
    // it names when that is a link, and where it led when it was added; a path reached through a
    // linked folder is tested where it really lies as well.
    bool contains(std::string_view path) const;
    // True when a "bundle_id" rule names exactly this identifier.
    bool containsBundle(std::string_view bundleId) const;

    const std::vector<Rule>& rules() const { return rules_; }
    // The other paths of what the "path" rule rules()[index] keeps, besides its text: where it
    // lay when the list was loaded (its folders resolved, and the link it names followed), and
    // where it led when it was added. Empty for another kind.
    const std::vector<std::string>& places(size_t index) const { return places_[index]; }
    // Where the standardized path really lies (RealFolders::of), read once per folder while this
    // list is tested, not once per item.
    std::string realPath(std::string_view path) const;

private:
    bool matches(const std::string& path) const;
    // Where `folder`, the text of the standardized `path` up to its last component (with the "/"
    // before it), really lies, in the same form.
    const std::string& realFolder(std::string_view folder, std::string_view path) const;

    std::vector<Rule> rules_;
    std::vector<std::vector<std::string>> places_;
    // Tells this load's resolved folders from another's: links may change between two loads.
    uint64_t generation_ = 0;
};

} // namespace kestrova
