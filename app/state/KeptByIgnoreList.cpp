#include "state/KeptByIgnoreList.h"

#include "database/EnumText.h"

#include <set>

namespace kestrova::app {

KeptByIgnoreList KeptByIgnoreList::load(AppDatabase& db) {
    KeptByIgnoreList kept;
    std::set<std::string> scopes;
    for (std::size_t i = 0; i < EnumTexts<FindingCategory>::texts.size(); ++i)
        scopes.emplace(IgnoreList::module(static_cast<FindingCategory>(i)));
    // One list per scope, as the run loads them: a rule ignored from one scope's results keeps
    // nothing in another's.
    for (const auto& scope : scopes)
        kept.scopes_.emplace(scope, IgnoreList::load(db, std::set{scope}));
    return kept;
}

bool KeptByIgnoreList::keeps(FindingCategory category, std::string_view path) const {
    const auto found = scopes_.find(IgnoreList::module(category));
    return found != scopes_.end() && found->second.contains(path);
}

} // namespace kestrova::app
