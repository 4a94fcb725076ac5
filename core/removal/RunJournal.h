// What a removal run does, written beside the database as it happens: the item it is about to
// touch, then what it did to it. A run killed, or one whose rows the full disk refused, leaves here
// what its rows could not say; the next start stores it (RunRecovery), and a run whose rows all
// landed removes its journal. A database in memory keeps no journal.
// Room first: the journal's room is held before the run touches anything, and the journal is
// compact enough to fit it. The run's plan is in the database already (its findings), so an item
// of the plan is named by its row number there, and one removed whole as planned by that number
// alone: a few bytes an item. A scan held in memory has no rows a kill leaves: what the next start
// needs of its items is written once, compactly, before the first is touched, and each is named by
// its place there, in as few bytes. Only what the plan cannot say (a failure and why, a size other
// than the one measured) is written out in full. Where the disk gives
// no room at all, the room the program holds (DiskReserve) goes to the journal. Nothing goes to the
// runtime folder: emptied at logout and at a power cut, it would lose a record once the run said
// done.
// Room taken is no promise that a write lands (a copy-on-write file system writes anew into blocks
// it holds, and may refuse): once a line is lost, the run touches nothing more, so the journal
// never says less than was done.
#pragma once

#include "UniqueFd.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

class AppDatabase;

class RunJournal {
public:
    // Beside the database file, one file per run named after its id.
    static constexpr const char* folderName = "runs";
    static constexpr const char* suffix = ".journal";
    // Space taken at a time: room for the entries of a few thousand items.
    static constexpr int64_t chunkBytes = 256 * 1024;
    // The least a run begins with: its header and the lines of some hundred items.
    static constexpr int64_t leastBytes = 16 * 1024;

    // Keeps nothing: the journal of a database in memory.
    RunJournal() = default;
    RunJournal(RunJournal&&) = default;
    RunJournal& operator=(RunJournal&&) = default;
    // Lines still waiting go to the file: a run that ends by an error keeps its rows there.
    ~RunJournal() { flush(); }

    // An item of the run's plan as the database holds it: its finding's row number and measured size;
    // one of a scan held in memory, its place in the journal's own plan (below zero).
    struct Planned {
        int64_t key = 0;
        int64_t bytes = 0;
    };
    using Plan = std::map<std::string, Planned, std::less<>>;
    // The room an item of the plan takes in the journal: its name, and its mark once it went.
    static constexpr int64_t plannedItemBytes = 32;

    // Opens the journal of `run`, with the process that runs it and the mount points of the moment
    // (what the items lay on), which go into the run's row too, and room held for every item of
    // `plan` (by finding id) besides a chunk for what it cannot say. `held` are the run's findings
    // of a scan held in memory, in the order the run takes them: each is written into the journal
    // before anything is touched, with what the next start needs of it, as many of them as the
    // room the disk gives holds with their marks; one past those is never named, and the run stops
    // before it. Where the disk has none, the reserve is given up to it; where even then it has no
    // room for a chunk (or for the first item held in memory), throws AppDatabase::DiskFull.
    static RunJournal begin(AppDatabase& db, CleanupRun& run, Plan plan = {},
                            std::span<const Finding* const> held = {});

    bool active() const { return static_cast<bool>(fd_); }

    // Makes the journals' folder beside the database while there is room: where the disk fills
    // later, a new folder would need room no run can get.
    static void keepFolder(const AppDatabase& db);

    // Takes room for the entries of `items` items outside the plan whose paths are `pathBytes` long
    // together, before they are touched (items of the plan have theirs); false when the disk has
    // none left, or when a line was lost, and then none of them may be touched.
    bool makeRoom(size_t items, size_t pathBytes);
    // Whether the finding is an item of the run's plan, its room held.
    bool planned(const std::string& findingId) const { return plan_.contains(findingId); }
    // The run is about to touch the findings' items, in this order; false when that, or any line
    // before it, could not be written, or when one is of a scan held in memory that the plan could
    // not hold, and then none of them may be touched.
    bool taking(std::span<const std::string> findingIds);
    bool taking(const std::string& findingId) { return taking(std::span(&findingId, 1)); }
    bool taking(std::span<const Finding* const> findings);
    // How many items to name in one taking(): one, unless writes wait for the disk to find room
    // (one took long, or the disk makes no new file: a btrfs disk whose metadata is full), where a
    // write an item would cost more than the removals. Lines other than those of items about to be
    // touched wait for the next write.
    size_t itemsAtOnce() const { return slow_ ? aheadItems : 1; }
    // A write that took this long waited for the disk. Tests make every write count as one.
    static inline std::chrono::nanoseconds slowWrite = std::chrono::milliseconds(1);
    // An uninstall is about to move or empty one of the files of the application the finding is:
    // a kill in the middle of it leaves no row, and recovery measures what went. False as for
    // taking().
    bool takingFile(const std::string& findingId, const std::string& path);
    // The row of what the run did to an item, as it was made: for one of the plan gone whole, its
    // mark alone.
    void logged(const CleanupLog& row);
    // An application's file that went (or was found gone) and the application whose record goes.
    void gonePath(const std::string& path);
    void goneApp(const std::string& bundleId);
    // Where the journal's lines end now: a batch of rows stored later holds every row up to here.
    // Items named and not touched yet have no row in it: the journal keeps their lines.
    int64_t mark() const { return untouched_.empty() ? written_ : untouchedFrom_; }
    // Every row and removal the journal names up to `upTo` (a mark(); all of them when none) is
    // stored in the database. Where that is every line, the next lines go over them, so a long
    // run whose rows the disk takes keeps its journal to the room of a batch of rows.
    void stored(int64_t upTo = -1);
    // How the run ended, written before its last rows are stored. The room taken beyond it is
    // given back (the disk may need it for those rows), unless it is the reserve's.
    void ended(CleanupRun::Status status);
    // Every line the run gave it is on the disk: the next start can store the run's rows from it.
    bool holdsEveryLine() const { return fd_ && !lost_ && pending_.empty(); }
    // The same once the lines that wait to be written together (where every write waits for the
    // disk) are written.
    bool writesEveryLine() {
        flush();
        return holdsEveryLine();
    }
    // How many of the rows given to logged(), the first ones, are on the disk: those after them
    // were in a write the disk refused, and are nowhere but in the run's memory.
    size_t rowsOnDisk() const { return rowsOnDisk_; }
    // The last rows found no room: whatever the journal holds beyond its lines goes to the disk.
    void spare();
    // Every row of the run is stored: the journal goes.
    void remove();
    // A journal done with goes; the reserve's file, where it was one (begin()), reads as empty again.
    static void discard(const std::filesystem::path& file);
    // The run a journal file is of.
    static std::string runOf(const std::filesystem::path& file);

    // What a journal holds.
    struct Contents {
        std::string runId;
        std::optional<std::string> owner;
        std::vector<std::string> mounts;
        std::set<std::string> taken;
        // Items of the plan the run took, by their finding's row number, and those that went whole,
        // with their action and, where it differs from the measured one, their size.
        std::set<int64_t> takenKeys;
        struct Gone {
            int64_t key = 0;
            std::string action;
            std::optional<int64_t> bytes;
            // The finding, where the journal's own plan describes it (a scan held in memory).
            std::optional<std::string> findingId = std::nullopt;
        };
        std::vector<Gone> gone;
        // The findings the database's file did not hold (a scan held in memory), as it described
        // them: those of its plan, whether taken or not, and (as earlier versions wrote them) each
        // it took.
        std::vector<Finding> described;
        // The application's files an uninstall was about to move: finding id and path.
        std::vector<std::pair<std::string, std::string>> takenFiles;
        std::vector<CleanupLog> rows;
        std::vector<std::string> gonePaths;
        std::vector<std::string> goneApps;
        std::optional<CleanupRun::Status> ended;
        // Whole lines whose fields could not be read (a number out of range, say).
        std::vector<std::string> unreadable;
        // The findings it names as taken or with a row; `idOf` those it names by row number.
        std::set<std::string> named(const std::map<int64_t, std::string>& idOf) const;
    };
    // The row numbers of a scan session's findings, by finding id: what a plan names them by.
    static std::map<std::string, int64_t, std::less<>> findingKeys(AppDatabase& db,
                                                                   const std::string& sessionId);
    // The journals left by the runs of the database in folder `folder`, and in the runtime folder
    // (where an earlier version of the program wrote them when the disk had no room).
    static std::vector<std::filesystem::path> in(const std::filesystem::path& folder);
    // Reads one a line at a time; an entry cut short by a kill is left out. Nothing when the file
    // cannot be read or names no run.
    static std::optional<Contents> read(const std::filesystem::path& file);
    // The mount points as the run's row keeps them, and back.
    static std::string mountsText(const std::vector<std::string>& points);
    static std::vector<std::string> mountsOf(const std::string& text);
    // Gives back the room a journal left by a run that has gone holds beyond what read() reads of
    // it (room taken ahead, lines written over once stored): on a disk with none to spare, that is
    // the room its rows need to be stored. True when it gave some.
    static bool trim(const std::filesystem::path& file);
    // Moves a journal that recovery could not take whole out of the way, with why beside it (the
    // same name ending in ".why"), so that it is neither read again nor lost.
    static void setAside(const std::filesystem::path& file, const std::vector<std::string>& reasons);
    static constexpr const char* setAsideSuffix = ".set-aside";

private:
    static constexpr size_t aheadItems = 64;
    // Each line is written at once, unless writes wait for the disk: then lines wait in memory for
    // the next one an item needs (flush(), false when they could not be written whole). A run
    // killed meanwhile loses their rows, and the next start measures those items as it does one
    // taken with no row.
    void append(std::string_view line);
    bool flush();
    // Where earlier versions wrote journals the database's disk had no room for.
    static std::optional<std::filesystem::path> runtimeFolder();
    // Makes the journal a new file in `runs` with `room` taken; the error that refused it otherwise.
    int openIn(const std::filesystem::path& runs, int64_t room);
    // Opens the reserve's file as the journal, with its blocks and `room` where the disk gives it.
    int openReserve(const std::filesystem::path& reserve, int64_t room);
    static bool isReserve(const std::filesystem::path& file);
    // Takes `length` bytes of `fd` from `offset` on, once more after a commit of the disk where it is
    // refused; the error otherwise.
    static int allocate(int fd, int64_t offset, int64_t length);
    // Takes room for `bytes` more of lines; false when the disk has none.
    bool grow(size_t bytes);
    static bool roomRefused(int error);

    std::filesystem::path file_;
    UniqueFd fd_;
    int64_t written_ = 0;
    int64_t taken_ = 0;
    // Where the run's lines start (after its id and mount points), and how far any line went.
    int64_t headerEnd_ = 0;
    int64_t highest_ = 0;
    std::string pending_;
    bool slow_ = false;
    // Items named and not touched yet, and where the first of their lines is.
    std::set<std::string> untouched_;
    int64_t untouchedFrom_ = 0;
    // A line could not be written: nothing more may be touched.
    bool lost_ = false;
    // Rows given to logged(), and of them the first ones written before any line was lost.
    size_t rowsLogged_ = 0;
    size_t rowsOnDisk_ = 0;
    // The disk made the journal's file when last asked (openIn()).
    bool madeFiles_ = true;
    // The journal is the reserve's file (openReserve()).
    bool ofReserve_ = false;
    Plan plan_;
    // The run's findings are held in memory: one outside the plan cannot be named.
    bool held_ = false;
};

} // namespace kestrova
