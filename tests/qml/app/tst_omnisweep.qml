import QtQuick
import QtQuick.Window
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The Omnisweep screen over a real state in a fixture home: start, scan to five tiles, a tile
// toggle that never ticks an installed application, Run to the done view with its breakdown,
// and Done back to the start.
TestCase {
    id: testCase
    name: "OmnisweepScreen"
    when: windowShown

    Component {
        id: windowComponent
        Window {
            property alias root: rootView
            width: 1200
            height: 800
            visible: true
            RootView {
                id: rootView
                anchors.fill: parent
            }
        }
    }

    function initTestCase() {
        Appearance.dark = testSupport.renderDark()
    }

    function bootedWindow() {
        const store = testSupport.makeStore(true)
        store.bootNow()
        tryVerify(() => store.hasDatabase, testSupport.patience)
        const window = createTemporaryObject(windowComponent, testCase)
        window.root.store = store
        tryVerify(() => screenOf(window) !== null)
        // Clicks reach a window only once it is on screen; pictures want the screen's fade over.
        waitForRendering(window.root)
        tryCompare(findChild(window.root, "content"), "opacity", 1)
        return window
    }

    function screenOf(window) {
        const content = findChild(window.root, "content")
        return content && content.item && content.item.presenter ? content.item : null
    }

    // Buttons of the screen shown now (a screen just replaced may linger until it is deleted).
    function click(window, name) {
        const button = findChild(screenOf(window), name)
        verify(button !== null, name)
        verify(button.visible && button.enabled, name + " clickable")
        mouseClick(button)
    }

    function test_scanToDone() {
        const window = bootedWindow()
        const store = window.root.store
        const screen = screenOf(window)
        const presenter = screen.presenter
        compare(screen.phase, "idle")
        for (const row of presenter.assistant)
            verify(row.id !== "omnisweep", "the suggestion to run this very scan is left out")
        verify(presenter.assistant.length <= 3)
        testSupport.render(window, "omnisweep-idle")

        click(window, "scanButton")
        tryCompare(screen, "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        compare(findChild(screenOf(window), "headline").text, "Here's what can go. Nothing leaves for good.")
        compare(presenter.tiles.length, 5)
        compare(presenter.tiles.map(t => t.module), ["cleanup", "protection", "performance", "applications", "heapwise"])
        compare(findChild(screenOf(window), "runButton").enabled, presenter.runEnabled)
        verify(/ selected · [0-9]+ items$/.test(findChild(screenOf(window), "totalsLine").text))
        testSupport.render(window, "omnisweep-results")

        // Ticking the Applications tile picks leftovers, never an installed application.
        const run = store.moduleRun("omnisweep")
        const applications = presenter.tiles[3]
        if (applications.checked) {
            presenter.toggleTile(3)
            tryVerify(() => !presenter.tiles[3].checked, testSupport.patience)
        }
        presenter.toggleTile(3)
        verify(testSupport.waitForIdle())
        compare(testSupport.selectedIn(run, "app"), 0)
        compare(presenter.tiles[3].checked, testSupport.selectedIn(run, "leftover") > 0)

        verify(presenter.runEnabled)
        click(window, "runButton")
        tryCompare(screen, "phase", "done", testSupport.patience)
        verify(testSupport.waitForIdle())
        compare(findChild(screenOf(window), "doneHeadline").text, "Done. It's all in the Trash, with a log.")
        verify(presenter.doneStats.length >= 1)
        verify(/ moved to the Trash$/.test(presenter.doneStats[0].primary), presenter.doneStats[0].primary)
        testSupport.render(window, "omnisweep-done")
        // The log the headline speaks of is one click away, as on every done view.
        verify(findChild(screenOf(window), "showLogFileButton").visible, "a log file was written")
        click(window, "viewLogButton")
        tryVerify(() => findChild(screenOf(window), "logRows") !== null && findChild(screenOf(window), "logRows").count > 0, testSupport.patience)
        mouseClick(findChild(screenOf(window), "closeLogButton"))
        tryVerify(() => !screen.showLog)

        click(window, "doneButton")
        tryCompare(screen, "phase", "idle", testSupport.patience)
        testSupport.destroyStore(store)
    }

    function test_runningAndScanningViews() {
        const window = bootedWindow()
        const store = window.root.store
        const screen = screenOf(window)
        const run = store.moduleRun("omnisweep")
        run.phase = "scanning"
        tryCompare(screen, "phase", "scanning")
        compare(screen.presenter.scanRows.length, 5)
        verify(screen.presenter.scanRows.every(row => row.status === "waiting"))
        compare(findChild(screenOf(window), "foundLine").text, "0 bytes found so far")

        // Partway through: Cleanup done, Protection under way with the scanner's message.
        testSupport.showScanProgress(run, store.scanHome + "/.cache/thumbnails", 2400000, "cleanup", "Done")
        testSupport.showScanProgress(run, store.scanHome + "/.cache/thumbnails", 2400000, "protection", "Scanning")
        tryVerify(() => screen.presenter.scanRows[1].status === "running")
        compare(screen.presenter.scanRows.map(row => row.status), ["done", "running", "waiting", "waiting", "waiting"])
        compare(screen.presenter.scanRows[1].text, "~/.cache/thumbnails")
        compare(findChild(screenOf(window), "foundLine").text, "2.4 MB found so far")
        testSupport.render(window, "omnisweep-scanning")

        run.phase = "running"
        tryCompare(screen, "phase", "running")
        testSupport.showCleanProgress(run, store.scanHome + "/.cache/one", 2000, 1, 3)
        tryCompare(findChild(screenOf(window), "countsLine"), "text", "1 of 3 · 2 KB freed", testSupport.patience)
        const rows = screen.presenter.progressRows
        compare(rows.length, 2)
        compare(rows[0].name, "~/.cache/one")
        compare(rows[1].name, "2 more…")
        testSupport.render(window, "omnisweep-running")
        run.phase = "idle"
        testSupport.destroyStore(store)
    }

    function test_deletePolicyAsksBeforeRun() {
        const window = bootedWindow()
        const store = window.root.store
        testSupport.setDefault(store, "cleanup.policy.trash", false)
        const screen = screenOf(window)
        click(window, "scanButton")
        tryCompare(screen, "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        click(window, "runButton")
        const dialog = findChild(screenOf(window), "removalConfirmation")
        tryVerify(() => dialog.opened)
        verify(/^Delete [0-9]+ items \(.+\) permanently\?$/.test(dialog.title), dialog.title)
        mouseClick(findChild(dialog.contentItem, "cancelButton"))
        tryVerify(() => !dialog.visible)
        compare(screen.phase, "results")
        testSupport.destroyStore(store)
    }

    // The Trash of a full disk has no room: the run is asked about as deleting, with why.
    function test_aTrashWithNoRoomOffersToDelete() {
        const window = bootedWindow()
        const store = window.root.store
        testSupport.setTrashRoom(store, false)
        const screen = screenOf(window)
        click(window, "scanButton")
        tryCompare(screen, "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        click(window, "runButton")
        const dialog = findChild(screenOf(window), "removalConfirmation")
        tryVerify(() => dialog.opened)
        verify(/^Delete [0-9]+ items \(.+\) permanently\?/.test(dialog.title), dialog.title)
        verify(dialog.detail.startsWith("The disk is full: the Trash needs room on it"), dialog.detail)
        compare(dialog.forGood, true)
        testSupport.render(window, "omnisweep-trash-full-confirmation")
        mouseClick(findChild(dialog.contentItem, "cancelButton"))
        tryVerify(() => !dialog.visible)
        compare(screen.phase, "results")
        testSupport.destroyStore(store)
    }

    function test_resultsWithoutFindingsAndAnExcludedTile() {
        const window = bootedWindow()
        const store = window.root.store
        const screen = screenOf(window)
        // Results with no snapshot read as nothing found; a tile whose categories are all
        // excluded is dimmed whatever the snapshot holds, until "Enable" takes them back.
        for (const category of ["system_junk", "trash", "mail_attachments", "ai_clutter"])
            store.setExcluded(category, true)
        store.moduleRun("omnisweep").phase = "results"
        tryCompare(screen, "phase", "results", testSupport.patience)
        const view = screenOf(window)
        compare(findChild(view, "headline").text, "Nothing to clean. Your computer is already tidy.")
        verify(!findChild(view, "totalsLine").visible)
        const run = findChild(view, "runButton")
        verify(!run.enabled)
        compare(run.opacity, 0.4)
        const tiles = screen.presenter.tiles
        compare(tiles.map(tile => tile.kind), ["dimmed", "empty", "empty", "empty", "empty"])
        compare(tiles[0].stat, "—")
        compare(tiles[0].unit, "excluded in Settings ▸ Scanning")
        testSupport.render(window, "omnisweep-results-empty")

        screen.presenter.enableTile(0)
        tryVerify(() => screen.presenter.tiles[0].kind === "empty", testSupport.patience)
        compare(store.excludedCategories.length, 0)
        store.moduleRun("omnisweep").phase = "idle"
        testSupport.destroyStore(store)
    }
}
