// What a removal run does, written beside the database as it happens: the item it is about to
// touch, then the log row of what it did. The space is taken before the items are touched, so the
// journal is written when the database's disk has no room left. A run killed, or one whose rows the
// full disk refused, leaves here what its rows could not say; the next start stores it
// (RunRecovery), and a run whose rows all landed removes its journal. A database in memory keeps
// no journal.
// This is the one place that decides where a run's records go when the disk refuses them: where the
// database's disk takes no more of the journal (its data or its metadata full, or root's), the
// journal goes on in the user's runtime folder (XDG_RUNTIME_DIR, in memory), and back beside the
// database once the removals have given the disk room and the database holds every line. A power
// cut in between loses what the database did not hold yet.
// Room taken is no promise that a write lands (a copy-on-write file system writes anew into blocks
// it holds, and may refuse): once a line is lost, the run touches nothing more, so the journal
// never says less than was done.
#pragma once

#include "UniqueFd.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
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

    // Keeps nothing: the journal of a database in memory.
    RunJournal() = default;
    RunJournal(RunJournal&&) = default;
    RunJournal& operator=(RunJournal&&) = default;
    // Lines still waiting go to the file: a run that ends by an error keeps its rows there.
    ~RunJournal() { flush(); }

    // Opens the journal of `run`, with room taken for its first items, the process that runs it and
    // the mount points of the moment (what the items lay on), which go into the run's row too.
    // Throws AppDatabase::DiskFull when neither the disk nor the runtime folder has room.
    static RunJournal begin(AppDatabase& db, CleanupRun& run);

    bool active() const { return static_cast<bool>(fd_); }

    // Makes the journals' folder beside the database while there is room: where the disk fills
    // later, a new folder would need room no run can get.
    static void keepFolder(const AppDatabase& db);

    // Takes room for the entries of `items` items whose paths are `pathBytes` long together, before
    // they are touched; false when neither the disk nor the runtime folder has any left, or when a
    // line was lost, and then none of them may be touched.
    bool makeRoom(size_t items, size_t pathBytes);
    // The run is about to touch the findings' items, in this order; false when that, or any line
    // before it, could not be written, and then none of them may be touched.
    bool taking(std::span<const std::string> findingIds);
    bool taking(const std::string& findingId) { return taking(std::span(&findingId, 1)); }
    // How many items to name in one taking(): one, unless each write waits for the disk to find
    // room (a btrfs disk whose metadata is full), where a write an item would cost more than the
    // removals. Lines other than those of items about to be touched wait for the next write.
    size_t itemsAtOnce() const { return slow_ ? aheadItems : 1; }
    // A write that took this long waited for the disk. Tests make every write count as one.
    static inline std::chrono::nanoseconds slowWrite = std::chrono::milliseconds(1);
    // An uninstall is about to move or empty one of the files of the application the finding is:
    // a kill in the middle of it leaves no row, and recovery measures what went. False as for
    // taking().
    bool takingFile(const std::string& findingId, const std::string& path);
    // The row of what the run did to an item, as it was made.
    void logged(const CleanupLog& row);
    // An application's file that went (or was found gone) and the application whose record goes.
    void gonePath(const std::string& path);
    void goneApp(const std::string& bundleId);
    // Where the journal's lines end now: a batch of rows stored later holds every row up to here.
    // Items named and not touched yet have no row in it: the journal keeps their lines.
    int64_t mark() const { return untouched_.empty() ? written_ : untouchedFrom_; }
    // Every row and removal the journal names up to `upTo` (a mark(); all of them when none) is
    // stored in the database. Where that is every line, on btrfs (and in the runtime folder) the
    // next lines go over them, so a long run on a disk with no room to give keeps its journal to
    // the room of a batch of rows rather than of all of them. A journal in the runtime folder goes
    // back beside the database where it can, with the lines after `upTo` alone.
    void stored(int64_t upTo = -1);
    // How the run ended, written before its last rows are stored. The room taken beyond it is
    // given back: the disk may need it for those rows.
    void ended(CleanupRun::Status status);
    // The last rows found no room: whatever the journal holds beyond its lines goes to the disk.
    void spare();
    // The run has ended with rows the database did not take, which wait here for its disk to have
    // room: a journal in the runtime folder goes beside the database where the disk takes it, so
    // that the end of the session or a power cut does not lose them.
    void keepBesideDatabase();
    // Every row of the run is stored: the journal goes.
    void remove();

    // What a journal holds.
    struct Contents {
        std::string runId;
        std::optional<std::string> owner;
        std::vector<std::string> mounts;
        std::set<std::string> taken;
        // The application's files an uninstall was about to move: finding id and path.
        std::vector<std::pair<std::string, std::string>> takenFiles;
        std::vector<CleanupLog> rows;
        std::vector<std::string> gonePaths;
        std::vector<std::string> goneApps;
        std::optional<CleanupRun::Status> ended;
        // Whole lines whose fields could not be read (a number out of range, say).
        std::vector<std::string> unreadable;
    };
    // The journals left by the runs of the database in folder `folder`, and in the runtime folder.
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
    // Where journals go that the database's disk has no room for; none without a runtime folder.
    static std::optional<std::filesystem::path> runtimeFolder();
    // Makes the journal a new file in `runs` with `room` taken and what is written so far, and gives
    // up the old one; the error that refused it otherwise, the journal as it was.
    // With `linesFrom`, only the lines from there on follow the header (the rest are stored).
    int openIn(const std::filesystem::path& runs, int64_t room, int64_t linesFrom = -1);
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
    // Lines stored in the database are written over (stored()).
    bool overwrites_ = false;
    // A line could not be written: nothing more may be touched.
    bool lost_ = false;
    // The journal is in the runtime folder; its place beside the database.
    bool inMemory_ = false;
    std::filesystem::path diskFolder_;
};

} // namespace kestrova
