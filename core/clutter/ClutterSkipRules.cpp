/*
 * Answers two separate questions about a path: whether it lies in a denied or skipped place, and
 * whether its extension marks a package.
 */
#include "clutter/ClutterSkipRules.h"

#include "files/PathText.h"
#include "files/SafetyRules.h"

#include <algorithm>

namespace kestrova::ClutterSkipRules {

const std::vector<std::string>& clutterSkipPaths() {
    // Built on the first call and kept, so home is read once.
    static const std::vector<std::string> paths = [] {
        const std::string& home = SafetyRules::home();
        return std::vector<std::string>{home + "/Library", home + "/.Trash",
                                        home + "/Library/Mobile Documents", home + "/Library/CloudStorage"};
    }();
    return paths;
}

bool isSkippedForClutter(std::string_view path) {
    if (SafetyRules::isDenied(path))
        return true;
    std::string standardized = SafetyRules::standardize(path);
    // The slash test keeps a sibling such as HOME/LibraryOld from matching HOME/Library. Equality
    // is tested first, so skip.size() is a valid index.
    for (const auto& skip : clutterSkipPaths())
        if (standardized == skip || (standardized.starts_with(skip) && standardized[skip.size()] == '/'))
            return true;
    return false;
}

bool isPackage(std::string_view path) {
    std::string extension = PathText::lowered(PathText::extension(path));
    return std::find(packageExtensions.begin(), packageExtensions.end(), extension) !=
           packageExtensions.end();
}

} // namespace kestrova::ClutterSkipRules
