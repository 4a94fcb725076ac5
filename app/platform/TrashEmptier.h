// Empty Trash for the window: the core's EmptyTrash does the deleting (every entry with its
// .trashinfo record, links never followed); this gives its result in the counts the window reports.
// Blocking: run it on a worker.
#pragma once

#include "cleanup/EmptyTrash.h"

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

    // Entries dealt with so far, of how many; on the emptying's thread.
    using Progress = EmptyTrash::Progress;

    // Empties the trash whose root (the folder holding files/ and info/) is `trashRoot`; a stop
    // ends it between two files, inside an entry too. A missing trash is an empty one; records
    // left with no entry go.
    static Result empty(const std::string& trashRoot, std::stop_token stop = {},
                        const Progress& progress = {});
};

} // namespace kestrova::app
