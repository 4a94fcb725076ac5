// The disk map's move to the Trash: the ticked items of the level on screen, one after the other on
// a worker, each checked again right before it moves as a cleanup checks its items (not protected,
// not denied by the safety rules, not on the ignore list, still the entry that was mapped, reached
// without a link on the way). Every item that does not move is counted with its reason, and what
// the ignore list kept inside an item that moved is named; nothing is dropped silently.
#pragma once

#include "removal/MustStay.h"

#include "platform/Clock.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrova {

class AppDatabase;
class Trash;

class OrbiscopeRemoval {
public:
    struct Item {
        int64_t id = 0;
        std::string path;
        std::string name;
        int64_t bytes = 0;
        bool isProtected = false;
    };

    // Which entry a path named: the map keeps no inode, so the level's entries are read when the
    // level is shown, and an entry put under the same name since then is not the one the user saw.
    // A freed inode number goes to the next new file at once, so the birth time (to the
    // nanosecond) tells them apart; where the file system keeps none, the status-change time does,
    // which also refuses an item whose metadata changed since.
    struct Identity {
        uint64_t device = 0;
        int64_t inode = 0;
        std::optional<Date> born;
        std::optional<Date> statusChanged;
        bool operator==(const Identity&) const = default;
    };
    // By node id; an empty value records that nothing was there.
    using Identities = std::unordered_map<int64_t, std::optional<Identity>>;

    struct Problem {
        std::string name;
        std::string path;
        std::string reason;
    };

    struct Outcome {
        int64_t moved = 0;
        int64_t bytesMoved = 0;
        std::vector<Problem> kept; // the ignore list keeps all of it: nothing of it was touched
        // Refused by a check: still where it was. A disk mounted as the item is left whole so.
        std::vector<Problem> skipped;
        std::vector<Problem> failed; // the move itself went wrong
        // Moved, but emptied around what the ignore list keeps inside; the reason names that.
        std::vector<Problem> keptInside;
    };

    // What the map's removal leaves: the ignore rules every removal of a map item honours (the
    // user's own from the settings window among them). Throws when they cannot be read; a
    // removal that does not know them moves nothing.
    static MustStay mustStay(AppDatabase* db);

    // The entry at the path itself (a link is not followed), or nothing.
    static std::optional<Identity> identify(const std::string& path);
    static Identities identify(const std::vector<Item>& items, std::stop_token stop);

    // `scanEnded` is when the map's scan finished: an entry born after it was put there since.
    // What `stay` keeps (the ignore list's paths) stays: an item it keeps is not touched, and a
    // folder holding something it keeps is emptied around that. Without a `trash` the items are
    // deleted for good (the Trash had no room for them), checked all the same.
    static Outcome run(const std::vector<Item>& items, const Identities& shown, std::optional<Date> scanEnded,
                       const Trash* trash, const MustStay& stay = MustStay());
};

} // namespace kestrova
