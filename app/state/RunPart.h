// One line of the breakdown shown after a removal run: what one part of it removed. Lines are
// told apart by their label. And one item a run left where it was, with what happened to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::app {

// The labels of the applications part of a run: "Leftovers" when it removed leftovers only.
inline constexpr std::string_view applicationsPartLabel = "Applications";
inline constexpr std::string_view leftoversPartLabel = "Leftovers";

struct RunPart {
    std::string label;
    int64_t items = 0;
    int64_t bytes = 0;
    // Its items were deleted rather than moved to the Trash: the Trash's own items, or any under
    // the delete policy.
    bool forGood = false;
    // Those items were the Trash's own; otherwise they were deleted for good by their nature (the
    // delete policy, or the helper, which never moves to a user's Trash).
    bool fromTrash = false;
    // Its items were launchers of programs no package owns: the entries went, the programs they
    // start stay where they are.
    bool programsStay = false;
    // Its items are files of removed applications that stayed because another application uses
    // them: counted apart, never among what was removed.
    bool othersUse = false;
    // Items of which only some went (their bytes are in `bytes`), not counted in `items`.
    int64_t inPart = 0;
    // Its items went to the Trash, as their log rows say, whatever the removal policy: an
    // uninstall moves applications there under either.
    bool toTrash = false;

    bool operator==(const RunPart&) const = default;
};

// An item a run did not remove: its path, its log row's action ("failed" or "skipped") and the
// message saying why.
struct LeftItem {
    std::string path;
    std::string action;
    std::string message;

    bool operator==(const LeftItem&) const = default;
};

// A maintenance task a run ran, by its title, with what it said it did ("Gave you back 3 items").
struct TaskOutcome {
    std::string task;
    std::string message;

    bool operator==(const TaskOutcome&) const = default;
};

// Why a run's log file is not written: the disk had no room for it (it is written once there is),
// or another failure, in the system's words.
struct LogUnwritten {
    bool forRoom = false;
    std::string reason;

    bool operator==(const LogUnwritten&) const = default;
};

} // namespace kestrova::app
