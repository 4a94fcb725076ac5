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

public:
    using QObject::QObject;
    ~QmlTestSupport() override;

    // A new state, not yet booted, whose scan home (`store.scanHome`) is a fresh folder; with
    // `withFixtures` that folder holds something for every module to find. It lives until
    // destroyStore() or the end of the run.
    Q_INVOKABLE kestrova::app::AppStore* makeStore(bool withFixtures = true);
    // Lets the state's jobs end, then frees it and its folder.
    Q_INVOKABLE void destroyStore(kestrova::app::AppStore* store);
    // Spins the event loop until no job runs (twice in a row, as a posted call may start one more);
    // false when `milliseconds` pass first.
    Q_INVOKABLE bool waitForIdle(int milliseconds = 60000);
    // A file below a test folder, with the parent folders it needs.
    Q_INVOKABLE void writeFile(const QString& path, const QString& text);
    Q_INVOKABLE bool exists(const QString& path) const;
    // The current user's home Trash ($XDG_DATA_HOME/Trash, a test folder here).
    Q_INVOKABLE QString homeTrash() const;
    // Starts the state's monitor loop over this machine's real readings.
    Q_INVOKABLE void startMonitor(kestrova::app::AppStore* store);
    // Where a test that draws may save its pictures (KESTROVA_RENDER_DIR); empty: save nothing.
    Q_INVOKABLE QString renderFolder() const;
};

} // namespace kestrova::app::test
