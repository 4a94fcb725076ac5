// What the Qt Quick tests of the state layer and the screens are given as `testSupport`: real
// application states over in-memory databases, each in a temporary home of its own with the
// fixture files every module finds, and a way to wait for their jobs without sleeping.
#pragma once

#include "state/AppStore.h"

#include <QObject>
#include <QString>

namespace kestrova::app::test {

class QmlTestSupport : public QObject {
    Q_OBJECT
    // How long a test waits for the state's work (a scan, a run, a read or write of the database, a
    // picture saved) before it fails: a wait ends as soon as what it waits for holds, and a loaded
    // machine (CI on two cores) can take many times longer than an idle one.
    Q_PROPERTY(int patience READ patience CONSTANT)

public:
    static constexpr int patienceMs = 60000;
    int patience() const { return patienceMs; }

    using QObject::QObject;
    ~QmlTestSupport() override;

    // A new state, not yet booted, whose scan home (`store.scanHome`) is a fresh folder; with
    // `withFixtures` that folder holds something for every module to find. Without
    // `definitionsFeed` the build names no definitions URL. It lives until destroyStore() or the
    // end of the run.
    Q_INVOKABLE kestrova::app::AppStore* makeStore(bool withFixtures = true, bool definitionsFeed = true);
    // Lets the state's jobs end, then frees it and its folder.
    Q_INVOKABLE void destroyStore(kestrova::app::AppStore* store);
    // Spins the event loop until no job runs (twice in a row, as a posted call may start one more);
    // false when `milliseconds` pass first.
    Q_INVOKABLE bool waitForIdle(int milliseconds = patienceMs);
    // A file below a test folder, with the parent folders it needs.
    Q_INVOKABLE void writeFile(const QString& path, const QString& text);
    Q_INVOKABLE bool exists(const QString& path) const;
    // Removes a file or folder below a test folder, with everything in it.
    Q_INVOKABLE void removePath(const QString& path);
    // A file of `bytes` bytes below a test folder, with the parent folders it needs.
    Q_INVOKABLE void writeSized(const QString& path, qint64 bytes);
    // A file taking `bytes` on disk (allocated, not written) whose access and change times lie `daysAgo` days
    // back.
    Q_INVOKABLE void writeAgedFile(const QString& path, qint64 bytes, int daysAgo);
    // Where the screen tests save their pictures: KESTROVA_RENDER_DIR, or empty for none.
    Q_INVOKABLE QString renderFolder() const;

    // Screens: a removal's progress as the run engine reports it, a start-up failure, a stored
    // Boolean of the user defaults.
    Q_INVOKABLE void showCleanProgress(kestrova::app::ModuleRun* run, const QString& path, qint64 bytesFreed,
                                       qint64 done, qint64 total);
    // The run has begun removing the item at `path`, `done` of `total` handled before it.
    Q_INVOKABLE void showItemUnderWay(kestrova::app::ModuleRun* run, const QString& path, qint64 bytesFreed,
                                      qint64 done, qint64 total);
    // The monitor's next Empty Trash reports `handled` of `total` entries and holds there until
    // releaseTrashEmptying(), then ends with `removed` entries gone and `failed` left with `error`.
    Q_INVOKABLE void holdTrashEmptying(kestrova::app::AppStore* store, qint64 handled, qint64 total,
                                       int removed, int failed, const QString& error);
    Q_INVOKABLE void releaseTrashEmptying();
    // The last run's record waits for room on the disk for `items` of its items.
    Q_INVOKABLE void setRecordsWaiting(kestrova::app::ModuleRun* run, qint64 items);
    // The helper at work for the run: `step` "removing", "emptying" or "runningTask"; `path` the
    // first of its `items` (a task's name). `stopping`: Stop was pressed meanwhile.
    Q_INVOKABLE void showHelperWork(kestrova::app::ModuleRun* run, const QString& path, const QString& step,
                                    qint64 items, qint64 bytes, qint64 done, qint64 total, bool stopping);
    // A scan's progress as the run engine reports it: the message, the bytes found so far and,
    // when `module` is given, that module's state in the run's per-module progress.
    Q_INVOKABLE void showScanProgress(kestrova::app::ModuleRun* run, const QString& message, qint64 bytes,
                                      const QString& module = {}, const QString& state = {});
    // The stand-in helper's registration as the system would report it ("notRegistered",
    // "requiresApproval", ...), what a registration leaves, and the error it throws (none when
    // empty); the state reads the status again.
    Q_INVOKABLE void setHelperRegistration(kestrova::app::AppStore* store, const QString& status,
                                           const QString& afterRegister, const QString& registerError);
    // What the stand-in helper answers when asked to run `task` (its stored name); `partly` marks
    // a failure of which some part was done.
    Q_INVOKABLE void setHelperTaskAnswer(kestrova::app::AppStore* store, const QString& task, bool ok,
                                         const QString& message, bool partly = false);
    // Whether the stand-in helper's socket is open; the state reads the status again.
    Q_INVOKABLE void setHelperSocketOpen(kestrova::app::AppStore* store, bool open);
    // Results the scanners can't make in a fixture home (system items): `count` ticked findings of
    // one category, as the run's loaded results.
    Q_INVOKABLE void showFindings(kestrova::app::ModuleRun* run, const QString& category, int count);
    // Ticked findings of one category in the run's loaded results.
    Q_INVOKABLE int selectedIn(kestrova::app::ModuleRun* run, const QString& category) const;
    Q_INVOKABLE void setBootError(kestrova::app::AppStore* store, const QString& error);
    // What the start waits for or does, by its name ("closing", "elsewhere", "recovering"; empty
    // for nothing).
    Q_INVOKABLE void setStartupWait(kestrova::app::AppStore* store, const QString& wait);
    Q_INVOKABLE void setDefault(kestrova::app::AppStore* store, const QString& key, bool value);
    // A folder where the store's settings file goes, so that every rewrite of it is refused;
    // `blocked` false takes the folder away again.
    // Whether the store's Trash has room (false: as on a full disk).
    Q_INVOKABLE void setTrashRoom(kestrova::app::AppStore* store, bool room);
    Q_INVOKABLE void blockDefaults(kestrova::app::AppStore* store, bool blocked);
    // Pictures of the screens: with KESTROVA_RENDER_DIR set, the window holding `item` is saved
    // there as NAME.png (KESTROVA_RENDER_DARK=1 asks the tests for the dark appearance). Without
    // it nothing is saved.
    Q_INVOKABLE bool renderDark() const;
    // A key press and release sent to the given window, whichever has the focus.
    Q_INVOKABLE void keyClickIn(QObject* window, int key, int modifiers);
    Q_INVOKABLE void render(QObject* item, const QString& name);
    // The whole primary screen as NAME.png, every window where it lies on it (nothing saved
    // without KESTROVA_RENDER_DIR).
    Q_INVOKABLE void renderScreen(const QString& name);
    // The user's Trash (the folder holding files/ and info/), below the test's own data folder.
    Q_INVOKABLE QString trashRoot() const;
    // Starts the state's monitor loop over this machine's real readings.
    Q_INVOKABLE void startMonitor(kestrova::app::AppStore* store);
    // Every tray host made from now on behaves as if the desktop had a tray (true) or as the
    // machine is (false).
    Q_INVOKABLE void assumeTrayHost(bool present);
    // An update store whose feed is served by a local HTTPS server over a signed feed: `feed`
    // "latest" (an older version than ours), "newer" (a newer one with its download address) or
    // "unsigned" (a feed without its signature). It lives until the end of the run.
    Q_INVOKABLE QObject* makeUpdater(const QString& feed);

private:
    QObject* updateFeeds_ = nullptr;
    // Opened by releaseTrashEmptying; a held emptying waits on it.
    struct EmptyingGate;
    std::shared_ptr<EmptyingGate> emptyingGate_;
};

} // namespace kestrova::app::test
