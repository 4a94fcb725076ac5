// Empty Trash for the window: the core's EmptyTrash does the deleting (every entry with its
// .trashinfo record, links never followed); this gives its result in the counts the window reports.
// Blocking: run it on a worker.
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
    // ends it between two files, inside an entry too. A missing trash is an empty one; records
    // left with no entry go.
    static Result empty(const std::string& trashRoot, std::stop_token stop = {});
};

} // namespace kestrova::app
