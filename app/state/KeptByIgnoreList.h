// The ignore list as it is now, for the questions asked before a run: whether the run would leave a
// finding because a rule keeps its path. The run asks the rules of the finding's own scope (and
// those added in the settings, which hold for every scope) before it takes an item; the questions
// ask the same, so what they count is what the run takes.
#pragma once

#include "files/IgnoreList.h"
#include "models/Finding.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kestrova {
class AppDatabase;
}

namespace kestrova::app {

class KeptByIgnoreList {
public:
    // Keeps nothing.
    KeptByIgnoreList() = default;
    // Every scope's rules, as they are stored now.
    static KeptByIgnoreList load(AppDatabase& db);

    // Whether a run over `category` leaves the item at `path` whole. A folder that only holds a
    // kept path is not kept: the run empties it around what stays.
    bool keeps(FindingCategory category, std::string_view path) const;
    bool keeps(const Finding& finding) const { return keeps(finding.category, finding.path); }

private:
    std::map<std::string, IgnoreList, std::less<>> scopes_;
};

} // namespace kestrova::app
