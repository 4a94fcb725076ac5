// The popover's own Trash work: emptying the user's home Trash for good, entry by entry, with each
// entry's .trashinfo record. Blocking: the presenter runs it on a worker.
#pragma once

#include <string>

namespace kestrova::app {

class PopoverTrash {
public:
    // The files/ folder of the user's home Trash.
    static std::string filesFolder();
    // Deletes every entry directly inside `filesFolder` (folders with all they hold) and its record
    // in the Trash's info/ folder. Links are deleted, never followed, also when `filesFolder` itself
    // is one (then nothing is touched). An entry that cannot be deleted stays and the next is tried;
    // an unreadable folder leaves everything as it is. Nothing is reported.
    static void empty(const std::string& filesFolder);
};

} // namespace kestrova::app
