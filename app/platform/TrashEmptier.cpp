/*
 * Runs the core's trash emptying to its end on the calling thread and narrows its counts to the
 * int fields of Result.
 */
#include "platform/TrashEmptier.h"

namespace kestrova::app {

TrashEmptier::Result TrashEmptier::empty(const std::string& trashRoot, std::stop_token stop,
                                         const Progress& progress) {
    auto emptied = EmptyTrash::run(trashRoot, std::move(stop), progress);
    return {static_cast<int>(emptied.removed), static_cast<int>(emptied.failed),
            std::move(emptied.firstError)};
}

} // namespace kestrova::app
