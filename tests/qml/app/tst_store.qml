import QtQuick
import QtTest
import Kestrova.State

// A state made from QML boots over its in-memory database and scans a module to its results.
TestCase {
    name: "StoreFromQml"

    function test_bootAndScan() {
        const store = testSupport.makeStore(true)
        verify(store !== null)
        store.bootNow()
        tryVerify(() => store.hasDatabase, testSupport.patience)
        store.scan("cleanup")
        const run = store.moduleRun("cleanup")
        tryCompare(run, "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        testSupport.destroyStore(store)
    }
}
