// Empties the user's home Trash for good: every entry of its files/ folder (a folder with all it
// holds, links never followed) and the .trashinfo record of each, then the records left with no
// entry. What cannot be deleted stays and is counted.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

namespace kestrova {

class EmptyTrash {
public:
    struct Result {
        int64_t removed = 0;
        int64_t failed = 0;
        std::string firstError; // the system's text of the first failure
        bool operator==(const Result&) const = default;
    };

    // `trash` is the Trash folder itself (the one holding files/ and info/). A missing Trash is empty.
    static Result run(const std::string& trash, std::stop_token stop = {});
};

} // namespace kestrova
