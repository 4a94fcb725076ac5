// The "system ones hidden" half of the Applications check: the run places applications where the
// default Ignore List rules hide them (below the inventory's system folder override, inside its
// throw-away home), and the check fails when one of them is listed or when none was hidden, so
// rules that hide nothing cannot pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app::E2ESystemApps {

// Where the run places them, relative to the scan home; the inventory's system folder override.
inline constexpr std::string_view systemFolder = "system-root";
// Below that folder: one application in each place a default rule hides.
inline constexpr std::string_view utilityApp = "Applications/Utilities/Helper Utility.app";
inline constexpr std::string_view systemApp = "System/Applications/Calculator.app";

// Writes the two applications' bundles below `folder` (the system folder override).
void write(const std::string& folder);

// True when the application lies where the default rules hide applications, seen from "/".
bool isHiddenPlace(std::string_view path);

struct Verdict {
    bool ok = false;
    std::string detail;
};

// "F03-E2" from the listed applications' paths and the paths of every application the scan's
// inventory found: passes when some are listed, none of them in a hidden place, and at least
// one application found in a hidden place is not listed.
Verdict check(const std::vector<std::string>& listed, const std::vector<std::string>& found);

} // namespace kestrova::app::E2ESystemApps
