// Empties the user's home Trash for good: every entry of its files/ folder (a folder with all it
// holds, links never followed) and the .trashinfo record of each, then the records left with no
// entry. What cannot be deleted stays and is counted, and so does what another file system mounted
// inside holds. A Trash reached through a link is refused whole.
#pragma once

#include <cstdint>
#include <functional>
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

    // Why nothing was deleted when the Trash, or a folder on the way to it, is a symbolic link;
    // the Trash then counts as the one entry that failed.
    static constexpr const char* linkedTrashText =
        "The Trash is reached through a link to another folder, so nothing was deleted.";

    // How far it is: the entries of files/ dealt with (deleted or failed) and how many it holds.
    // Called on the emptying's thread, once before the first entry and after each one.
    using Progress = std::function<void(int64_t handled, int64_t total)>;

    // `trash` is the Trash folder itself (the one holding files/ and info/), an absolute path. A
    // missing Trash is empty. A stop request ends it between two files, also inside an entry: what
    // is left of that entry stays, with its record, and is counted neither removed nor failed.
    static Result run(const std::string& trash, std::stop_token stop = {}, const Progress& progress = {});
};

} // namespace kestrova
