// What must stay of an item being removed: the paths the ignore list keeps, each with everything
// below it. A folder that holds one is not removed whole; it is emptied around it, and the
// folders leading to it stay. (File systems mounted inside an item stay too; the removal finds
// those itself.)
#pragma once

#include "files/IgnoreList.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class MustStay {
public:
    // Nothing is kept.
    MustStay() = default;
    explicit MustStay(IgnoreList ignored) : ignored_(std::move(ignored)) {}

    // Whether the path (absolute, standardized) stays.
    bool keeps(std::string_view path) const;
    // Whether something below the folder `path` may stay: a kept path below it, or a pattern
    // that can match there. Cheap, so it is asked before anything is walked.
    bool mayKeepBelow(std::string_view folder) const { return mayKeepBelow(ignored_, folder); }
    static bool mayKeepBelow(const IgnoreList& ignored, std::string_view folder);
    // The kept paths strictly below `folder` that path rules name, for the helper, which
    // matches names on its walk and takes no patterns: each as it lies below the folder's path
    // given, whether the rule or the folder was reached through a link.
    std::vector<std::string> pathsBelow(std::string_view folder) const;

    // The reason given for what the ignore list kept, and the note on a row of an item emptied
    // around it: "Kept on the ignore list: PATH" (", and N more" when there were others).
    static constexpr const char* keptText = "Kept on the ignore list: ";
    static std::string keptNote(int64_t count, const std::string& first);

private:
    IgnoreList ignored_;
};

} // namespace kestrova
