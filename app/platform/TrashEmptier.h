// Empty Trash: deletes every entry of the user's freedesktop Trash for good, each with its
// .trashinfo record. The files/ folder is opened once and every entry is removed through it, so a
// link in the Trash is deleted itself and nothing it points to is touched. Blocking: run it on a
// worker.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

namespace kestrova::app {

struct TrashEmptier {
    struct Result {
        int removed = 0;
        int failed = 0;
        std::string firstError; // the system's text of the first failure
    };

    // Empties the trash whose root (the folder holding files/ and info/) is `trashRoot`; a stop
    // ends it before the next entry. A missing trash is an empty one.
    static Result empty(const std::string& trashRoot, std::stop_token stop = {});
};

} // namespace kestrova::app
