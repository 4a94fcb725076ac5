// The user's preferences that outlive the process: a small typed key-value store kept as one JSON
// object in $XDG_CONFIG_HOME/Kestrova/defaults.json, so a Boolean false never reads as the text "false".
#pragma once

#include "models/FindingCategory.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova::app {

class SerialQueue;

// One store per file; instances live on the thread that made them (the main thread for the
// standard one). Every read is answered from memory. Every change rewrites the whole file
// atomically, so a crash leaves either the old or the new file, never half of one; the rewrite
// runs on a worker, after the ones asked for before it, and a rewrite still waiting when a newer
// one is asked for is dropped for it (the last value wins), so the caller never waits for a disk.
//
// A rewrite the file refused (the disk full, say) leaves the change in memory for the session:
// `unsaved()` says so until a rewrite succeeds. One refused for want of room is asked for again by
// whoever learns of room (`saveAgain`), and once more as the program ends (`saveBeforeEnd`).
//
// A file that cannot be parsed is moved aside to "defaults.json.corrupt" (a numbered name when
// that is taken) and the store starts empty. A file that exists but cannot be read is left alone:
// the store starts empty and keeps later changes in memory only, so the file is never replaced by
// a store that never saw it. `problem()` says which of these happened.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    using Value = std::variant<bool, std::string, std::vector<std::string>>;

    // Whether the menu-bar monitor is shown: a Boolean, absent or not a Boolean meaning true.
    static constexpr std::string_view menuEnabledKey = "menu.enabled";
    // Removal moves to the Trash: a Boolean, false meaning delete, absent or not a Boolean meaning true.
    static constexpr std::string_view cleanupPolicyTrashKey = "cleanup.policy.trash";
    // The categories scans skip: their stored names, sorted ascending by code point.
    static constexpr std::string_view scanExcludedKey = "scan.excluded";
    // The favourite tools' ids joined by commas: one text.
    static constexpr std::string_view toolsFavoritesKey = "tools.favorites";

    // A store of its own on `file`. Two stores on one file would each rewrite it with only their
    // own changes, so the program takes its stores from `at` and `standard`.
    // `writes` is the queue the rewrites run on; by default one of the store's own on the shared pool.
    explicit UserDefaults(std::filesystem::path file, QObject* parent = nullptr,
                          std::shared_ptr<SerialQueue> writes = nullptr);
    // Waits for the rewrites asked for so far, but for one saveBeforeEnd gave up on.
    ~UserDefaults() override;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME/Kestrova/defaults.json (default ~/.config), read from the environment now.
    static std::filesystem::path standardPath();
    // The process's one store on `file` (the same object for every spelling of the same absolute
    // path), made on first use and kept until the process ends. Main thread only.
    static UserDefaults& at(const std::filesystem::path& file);
    // `at(standardPath())`, with the environment read on every call.
    static UserDefaults& standard();

    const std::filesystem::path& file() const { return file_; }

    // Reads look in the volatile values first, then in the stored ones. A typed read of a value
    // of another type gives nothing, exactly as if the key were absent.
    bool contains(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // The Boolean under the key; `fallback` when it is absent or holds anything else.
    bool flag(std::string_view key, bool fallback) const;
    std::optional<std::string> string(std::string_view key) const;
    // Only an array made entirely of texts counts.
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;

    // Store or drop a value and have the file rewritten. False when the file is known not to be
    // writable (the change is kept in memory and `problem()` says why); a rewrite that fails later
    // shows in `flush()` and `problem()`. `changed` is emitted only when the stored value really
    // changed; the file is rewritten either way.
    bool set(std::string_view key, const Value& value);
    bool remove(std::string_view key);
    // Waits until every rewrite asked for so far has ended; true when the last one succeeded (or
    // none was needed).
    bool flush();

    // Whether a change of this session is held in memory only: the file refused the last rewrite,
    // or it is left alone (see problem()) and something was changed since.
    bool unsaved() const;
    // Whether the file refused the last rewrite for want of room: the disk full, or the user's quota.
    bool waitsForRoom() const;
    // Where the file refused the last rewrite, asks for another of the values held now (queued as
    // set() queues it). False when there is nothing to write again.
    bool saveAgain();
    // At the program's end, main thread: where the file refused the last rewrite, one more, waited
    // for at most `atMost` (with any rewrite still under way) on a thread of its own that the end
    // does not wait for: a disk that hangs does not hold the program. True when the file holds
    // every change.
    bool saveBeforeEnd(std::chrono::milliseconds atMost);

    // Values that shadow the stored ones for the life of this object and are never written,
    // replacing whatever the volatile domain held (the end-to-end run uses this to delete rather
    // than trash without touching the user's choice).
    void setVolatileDomain(const std::map<std::string, Value, std::less<>>& values);

    // "scan.excluded" read as categories: names no category carries, and repeats, are dropped.
    std::set<FindingCategory> excludedCategories() const;
    // Writes the names of `categories` sorted by their text, not by the enumeration's order, so
    // the stored array reads the same whatever order the categories were added in.
    bool storeExcludedCategories(const std::set<FindingCategory>& categories);

    // What went wrong with the file: the last failed save, else what reading it found; nothing
    // when all is well.
    std::optional<std::string> problem() const;

signals:
    // The value visible under `key` may have changed (a stored or a volatile one).
    void changed(const QString& key);
    // unsaved() or waitsForRoom() may have changed; on the thread the store lives on.
    void unsavedChanged();

private:
    struct Values;
    struct Writer;

    void load();
    std::string text() const;
    bool save();
    void setAside(std::string_view why);

    std::filesystem::path file_;
    std::unique_ptr<Values> values_;
    bool writable_ = true;
    // A change was made to a file left alone (not writable_).
    bool keptOnly_ = false;
    std::optional<std::string> loadProblem_;
    std::shared_ptr<SerialQueue> writes_;
    std::shared_ptr<Writer> writer_;
};

} // namespace kestrova::app
