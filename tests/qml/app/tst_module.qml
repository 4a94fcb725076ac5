import QtQuick
import QtQuick.Window
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The module screens over real states in fixture homes: each of the five modules scans to its
// results; Cleanup goes on through a removal to its done view and log, and asks first when the
// policy deletes for good.
TestCase {
    id: testCase
    name: "ModuleScreen"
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

    function bootedWindow(module, made) {
        const store = made ? made : testSupport.makeStore(true)
        store.bootNow()
        tryVerify(() => store.hasDatabase, testSupport.patience)
        const window = createTemporaryObject(windowComponent, testCase)
        window.root.store = store
        store.selection = module
        tryVerify(() => screenOf(window) !== null)
        // Clicks reach a window only once it is on screen; pictures want the switch's fades over.
        waitForRendering(window.root)
        tryCompare(findChild(window.root, "content"), "opacity", 1)
        tryCompare(findChild(window.root, "tintBackground"), "opacity", 1)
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

    function scanToResults(window) {
        const screen = screenOf(window)
        click(window, "scanButton")
        tryCompare(screen, "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        return screen
    }

    function test_eachModuleScansToItsResults_data() {
        return [
            { tag: "cleanup", module: "cleanup", tiles: 4, title: "Cleanup" },
            { tag: "protection", module: "protection", tiles: 3, title: "Protection" },
            { tag: "performance", module: "performance", tiles: 4, title: "Performance" },
            { tag: "applications", module: "applications", tiles: 3, title: "Applications" },
            { tag: "heapwise", module: "heapwise", tiles: 4, title: "Heapwise" },
        ]
    }

    function test_eachModuleScansToItsResults(data) {
        const window = bootedWindow(data.module)
        const store = window.root.store
        compare(findChild(window.root, "moduleTitle").text, data.title)
        verify(!findChild(window.root, "startOverButton").visible, "no Start Over before a scan")
        // Only Heapwise asks where to scan.
        const location = findChild(screenOf(window), "locationPath")
        compare(location !== null && location.parent.visible, data.module === "heapwise")
        if (data.module === "heapwise")
            compare(location.text, "~")
        testSupport.render(window, data.module + "-idle")

        const screen = scanToResults(window)
        const presenter = screen.presenter
        compare(presenter.tiles.length, data.tiles)
        const headline = findChild(screenOf(window), "headline")
        compare(headline.text, presenter.headline)
        verify(headline.text.length > 0)
        compare(findChild(screenOf(window), "actionButton").enabled, presenter.actionEnabled)
        verify(findChild(window.root, "startOverButton").visible, "Start Over once results exist")
        testSupport.render(window, data.module + "-results")
        testSupport.destroyStore(store)
    }

    // A start text that says where removed files go follows the removal policy, also when it is
    // changed in the settings window while the screen is shown.
    function test_startTextFollowsThePolicy_data() {
        return [
            { tag: "cleanup", module: "cleanup" },
            { tag: "omnisweep", module: "omnisweep" },
        ]
    }

    function test_startTextFollowsThePolicy(data) {
        const window = bootedWindow(data.module)
        const store = window.root.store
        const hero = findChild(screenOf(window), "hero")
        const trashing = hero.body
        verify(/goe?s? to the Trash/.test(trashing), trashing)
        testSupport.setDefault(store, "cleanup.policy.trash", false)
        tryVerify(() => hero.body !== trashing, testSupport.patience)
        verify(hero.body.indexOf("deleted for good") >= 0, hero.body)
        verify(hero.body.indexOf("Your own files go to the Trash") < 0 && hero.body.indexOf("what moves goes to the Trash") < 0,
               hero.body)
        waitForRendering(window.root)
        testSupport.render(window, data.module + "-idle-delete-policy")
        testSupport.destroyStore(store)
    }

    // A build without a definitions URL matches the built-in test signature alone: a clean
    // Protection scan says so rather than calling the computer clean.
    // The start view's Scan is reached with Tab, shows its focus ring, and Space starts the scan.
    function test_scanReachedWithTab() {
        const window = bootedWindow("cleanup")
        window.requestActivate()
        tryVerify(() => window.active, testSupport.patience)
        const scan = findChild(screenOf(window), "scanButton")
        verify(!findChild(scan, "focusRing").visible)
        for (let i = 0; i < 20 && !scan.activeFocus; ++i)
            testSupport.keyClickIn(window, Qt.Key_Tab, 0)
        verify(scan.activeFocus, "Tab reaches Scan")
        verify(findChild(scan, "focusRing").visible)
        waitForRendering(window.root)
        testSupport.render(window, "module-scan-focused")
        testSupport.keyClickIn(window, Qt.Key_Space, 0)
        tryCompare(screenOf(window), "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        testSupport.destroyStore(window.root.store)
    }

    function test_protectionWithoutAFeedSaysWhatWasChecked() {
        const window = bootedWindow("protection", testSupport.makeStore(false, false))
        const store = window.root.store
        scanToResults(window)
        compare(findChild(screenOf(window), "headline").text,
                "Nothing found. Only the built-in test signature was checked.")
        testSupport.render(window, "protection-results-no-feed")
        testSupport.destroyStore(store)
    }

    function test_cleanupRemovesWhatIsTickedAndShowsItsLog() {
        const window = bootedWindow("cleanup")
        const store = window.root.store
        const screen = scanToResults(window)
        const run = store.moduleRun("cleanup")
        verify(run.selectedCount > 0, "the fixture home has ticked junk")
        verify(findChild(screenOf(window), "actionButton").enabled)

        click(window, "actionButton")
        tryCompare(screen, "phase", "done", testSupport.patience)
        verify(testSupport.waitForIdle())
        compare(findChild(screenOf(window), "doneHeadline").text, "Cleaned. The Trash has it if you need it back.")
        verify(findChild(screenOf(window), "showLogFileButton").visible, "a log file was written")
        testSupport.render(window, "cleanup-done")
        // A disk another program keeps full refused the record of some items: the done view says
        // so among its lines, the headline as it was.
        testSupport.setRecordsWaiting(run, 1204)
        tryVerify(() => shownTexts(screenOf(window)).indexOf("The record of 1204 items waits for room on the disk") >= 0)
        compare(findChild(screenOf(window), "doneHeadline").text, "Cleaned. The Trash has it if you need it back.")
        testSupport.render(window, "cleanup-done-record-waits")
        testSupport.setRecordsWaiting(run, 0)
        tryVerify(() => shownTexts(screenOf(window)).indexOf("The record of 1204 items waits for room on the disk") < 0)

        click(window, "viewLogButton")
        tryVerify(() => findChild(screenOf(window), "logRows") !== null && findChild(screenOf(window), "logRows").count > 0, testSupport.patience)
        testSupport.render(window, "cleanup-log")
        const logBackdrop = findChild(findChild(screenOf(window), "logRows").Window.contentItem, "dialogBackdrop")
        verify(logBackdrop !== null && logBackdrop.visible, "the log sheet dims the window")
        const close = findChild(screenOf(window), "closeLogButton")
        mouseClick(close)
        tryVerify(() => !screen.showLog)

        click(window, "doneButton")
        tryCompare(screen, "phase", "results", testSupport.patience)
        testSupport.destroyStore(store)
    }

    function test_deletePolicyAsksBeforeRemoving() {
        const window = bootedWindow("cleanup")
        const store = window.root.store
        testSupport.setDefault(store, "cleanup.policy.trash", false)
        const screen = scanToResults(window)
        const run = store.moduleRun("cleanup")
        const ticked = run.selectedCount

        click(window, "actionButton")
        const dialog = findChild(screenOf(window), "removalConfirmation")
        tryVerify(() => dialog.opened)
        verify(/^Delete [0-9]+ items \(.+\) permanently\?$/.test(dialog.title), dialog.title)
        // Deleting for good is the one question whose action is drawn in the danger colour.
        compare(findChild(dialog.contentItem, "confirmButton").variant, "danger")
        testSupport.render(window, "cleanup-delete-confirmation")
        mouseClick(findChild(dialog.contentItem, "cancelButton"))
        tryVerify(() => !dialog.visible)
        compare(screen.phase, "results")
        compare(run.selectedCount, ticked)

        click(window, "actionButton")
        tryVerify(() => dialog.opened)
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        tryCompare(screen, "phase", "done", testSupport.patience)
        verify(testSupport.waitForIdle())
        // Deleted for good: nothing claims the Trash holds the items.
        const headline = findChild(screenOf(window), "doneHeadline").text
        verify(headline.indexOf("Trash") < 0, headline)
        testSupport.destroyStore(store)
    }

    // The settings as they come on a full disk: the Trash has no room, so Clean Up asks to delete
    // the ticked items instead and says why; answered no, nothing goes; answered yes, they are
    // deleted, and files still go to the Trash next time.
    function test_aTrashWithNoRoomOffersToDelete() {
        const window = bootedWindow("cleanup")
        const store = window.root.store
        testSupport.setTrashRoom(store, false)
        const screen = scanToResults(window)
        const run = store.moduleRun("cleanup")
        const ticked = run.selectedCount

        click(window, "actionButton")
        const dialog = findChild(screenOf(window), "removalConfirmation")
        tryVerify(() => dialog.opened)
        verify(/^Delete [0-9]+ items \(.+\) permanently\?$/.test(dialog.title), dialog.title)
        verify(dialog.detail.startsWith("The disk is full: the Trash needs room on it"), dialog.detail)
        compare(findChild(dialog.contentItem, "confirmDetail").visible, true)
        compare(findChild(dialog.contentItem, "confirmButton").variant, "danger")
        testSupport.render(window, "cleanup-trash-full-confirmation")
        mouseClick(findChild(dialog.contentItem, "cancelButton"))
        tryVerify(() => !dialog.visible)
        compare(screen.phase, "results")
        compare(run.selectedCount, ticked)

        click(window, "actionButton")
        tryVerify(() => dialog.opened)
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        tryCompare(screen, "phase", "done", testSupport.patience)
        verify(testSupport.waitForIdle())
        const headline = findChild(screenOf(window), "doneHeadline").text
        verify(headline.indexOf("Trash") < 0, headline)
        compare(store.cleanupPolicy, "trash")
        testSupport.destroyStore(store)
    }

    function test_runningShowsTheLatestItems() {
        const window = bootedWindow("cleanup")
        const store = window.root.store
        const screen = scanToResults(window)
        const run = store.moduleRun("cleanup")
        // The running view as the run engine feeds it.
        run.phase = "running"
        tryCompare(screen, "phase", "running")
        compare(findChild(screenOf(window), "countsLine").text, "Starting…")
        for (let i = 1; i <= 4; ++i)
            testSupport.showCleanProgress(run, store.scanHome + "/.cache/item" + i, i * 1500000, i, 10)
        tryCompare(findChild(screenOf(window), "countsLine"), "text", "4 of 10 · 6 MB freed", testSupport.patience)
        compare(findChild(screenOf(window), "runningTitle").text, "Cleaning up…")
        testSupport.render(window, "cleanup-running")
        run.phase = "results"
        testSupport.destroyStore(store)
    }

    // A folder of many files takes minutes: the view names it from the start of its removal on, on
    // a laptop's screen as on a larger one.
    function test_runningNamesTheItemBeingRemoved() {
        const window = bootedWindow("cleanup")
        const store = window.root.store
        const screen = scanToResults(window)
        const run = store.moduleRun("cleanup")
        run.phase = "running"
        tryCompare(screen, "phase", "running")
        testSupport.showItemUnderWay(run, store.scanHome + "/.cache/HugeApp", 0, 0, 3)
        tryCompare(findChild(screenOf(window), "countsLine"), "text", "0 of 3 · 0 bytes freed", testSupport.patience)
        const rows = findChild(screenOf(window), "progressRows").items
        compare(rows.length, 2)
        compare(rows[0].name, "~/.cache/HugeApp")
        compare(rows[0].status, "running")
        compare(rows[1].name, "2 more…")
        for (const size of [[1200, 800], [1366, 768]]) {
            window.width = size[0]
            window.height = size[1]
            waitForRendering(window.root)
            testSupport.render(window, "cleanup-running-first-item-" + size[0] + "x" + size[1])
        }
        run.phase = "results"
        testSupport.destroyStore(store)
    }

    // While the helper works, for minutes maybe, the view says what it does as administrator and
    // that the run goes on after it; after Stop, that the run stops once the helper is done.
    function test_runningSaysWhatTheHelperDoes() {
        const window = bootedWindow("cleanup")
        const store = window.root.store
        const screen = scanToResults(window)
        const run = store.moduleRun("cleanup")
        run.phase = "running"
        tryCompare(screen, "phase", "running")
        // The helper's part comes first in a run.
        testSupport.showHelperWork(run, "/var/cache/apt", "emptying", 1, 125431808, 0, 4, false)
        tryCompare(findChild(screenOf(window), "runNote"), "text",
                   "The helper is emptying /var/cache/apt (125.4 MB) as administrator; the run goes on once it is done.",
                   5000)
        verify(findChild(screenOf(window), "runProgress").indeterminate)
        testSupport.render(window, "cleanup-running-helper")
        testSupport.showHelperWork(run, "/var/cache/apt", "emptying", 1, 125431808, 0, 4, true)
        tryCompare(findChild(screenOf(window), "runNote"), "text",
                   "Stopping once the helper is done emptying /var/cache/apt (125.4 MB) as administrator.", 5000)
        testSupport.render(window, "cleanup-running-helper-stopping")
        run.phase = "results"
        testSupport.destroyStore(store)
    }

    // The overview's main button names what it does with what is ticked: tasks are run.
    function test_performanceActionNamesWhatItDoes() {
        const window = bootedWindow("performance")
        const store = window.root.store
        testSupport.setHelperRegistration(store, "enabled", "enabled", "")
        const screen = scanToResults(window)
        // Categories by their stored names.
        for (const category of ["login_item", "background_item"])
            store.setAll("performance", category, false)
        store.setAll("performance", "maintenance_task", true)
        tryCompare(findChild(screenOf(window), "actionButton"), "title", "Run", testSupport.patience)
        testSupport.render(window, "performance-summary-tasks")
        store.setAll("performance", "login_item", true)
        tryCompare(findChild(screenOf(window), "actionButton"), "title", "Remove and Run", testSupport.patience)
        testSupport.render(window, "performance-summary-both")
        store.setAll("performance", "maintenance_task", false)
        tryCompare(findChild(screenOf(window), "actionButton"), "title", "Remove", testSupport.patience)
        testSupport.destroyStore(store)
    }

    function test_scanningShowsItsTitleAndStop() {
        const window = bootedWindow("protection")
        const store = window.root.store
        const screen = screenOf(window)
        store.moduleRun("protection").phase = "scanning"
        tryCompare(screen, "phase", "scanning")
        compare(findChild(screenOf(window), "scanningTitle").text, screen.presenter.scanningTitle)
        verify(findChild(screenOf(window), "stopScanButton").visible)
        // Nothing found yet hides the "so far" line; the scanner's message reads "~" for home.
        const run = store.moduleRun("protection")
        testSupport.showScanProgress(run, store.scanHome + "/Downloads/setup.pkg", 0)
        tryCompare(findChild(screenOf(window), "scanMessage"), "text", "~/Downloads/setup.pkg")
        verify(!findChild(screenOf(window), "soFar").visible)
        testSupport.showScanProgress(run, store.scanHome + "/Downloads/setup.pkg", 5200000)
        tryVerify(() => findChild(screenOf(window), "soFar").visible)
        compare(findChild(screenOf(window), "soFar").text, "5.2 MB so far")
        testSupport.render(window, "protection-scanning")
        store.moduleRun("protection").phase = "idle"
        testSupport.destroyStore(store)
    }

    // Each task the run ran has a line saying, in the helper's words, what it did.
    function test_tasksDoneLinesSayWhatTheHelperDid() {
        const window = bootedWindow("performance")
        const store = window.root.store
        testSupport.setHelperRegistration(store, "enabled", "enabled", "")
        testSupport.setHelperTaskAnswer(store, "flush_dns", true, "DNS cache flushed")
        testSupport.setHelperTaskAnswer(store, "free_ram", true, "Inactive memory released")
        testSupport.setHelperTaskAnswer(store, "periodic_scripts", true,
                                        "Maintenance scripts ran (/etc/cron.monthly not present)")
        const screen = scanToResults(window)
        tryVerify(() => store.cocktailAvailable > 0, testSupport.patience)
        screen.presenter.runTasks()
        tryCompare(screen, "phase", "done", testSupport.patience)
        verify(testSupport.waitForIdle())
        const done = screenOf(window)
        const lines = done.presenter.doneStats.map(line => line.primary)
        verify(lines.indexOf("Maintenance scripts ran (/etc/cron.monthly not present)") >= 0, lines.join(" | "))
        verify(lines.indexOf("DNS cache flushed") >= 0, lines.join(" | "))
        verify(!lines.some(line => line.endsWith(" items done")), lines.join(" | "))
        compare(findChild(done, "doneHeadline").text, "Done. Feels lighter already.")
        const shown = shownTexts(done)
        verify(shown.indexOf("Maintenance scripts ran (/etc/cron.monthly not present)") >= 0, shown.join(" | "))
        // The picture waits for the phase's fade to end.
        tryVerify(() => {
            for (let item = findChild(done, "doneHeadline"); item; item = item.parent)
                if (item.opacity < 1)
                    return false
            return true
        })
        waitForRendering(window.root)
        testSupport.render(window, "performance-tasks-done")
        testSupport.destroyStore(store)
    }

    // Some maintenance scripts ran beside one that failed: the run is partly done, not "Nothing
    // was done.", and the task's line says which ran and which failed.
    function test_aTaskDoneInPartSaysWhatRan() {
        const window = bootedWindow("performance")
        const store = window.root.store
        testSupport.setHelperRegistration(store, "enabled", "enabled", "")
        const said = "Ran /etc/cron.daily/apt-compat, /etc/cron.daily/dpkg; run-parts: /etc/cron.weekly/man-db exited with return code 1"
        testSupport.setHelperTaskAnswer(store, "flush_dns", false, "resolvectl failed with exit status 1")
        testSupport.setHelperTaskAnswer(store, "free_ram", false, "Permission denied")
        testSupport.setHelperTaskAnswer(store, "periodic_scripts", false, said, true)
        const screen = scanToResults(window)
        tryVerify(() => store.cocktailAvailable > 0, testSupport.patience)
        screen.presenter.runTasks()
        tryCompare(screen, "phase", "done", testSupport.patience)
        verify(testSupport.waitForIdle())
        const done = screenOf(window)
        const headline = findChild(done, "doneHeadline").text
        verify(!headline.startsWith("Nothing was done."), headline)
        compare(headline, "Partly done. Some items were left alone.")
        const lines = done.presenter.doneStats.map(line => line.secondary)
        verify(lines.indexOf("Partly done: " + said) >= 0, lines.join(" | "))
        tryVerify(() => {
            for (let item = findChild(done, "doneHeadline"); item; item = item.parent)
                if (item.opacity < 1)
                    return false
            return true
        })
        waitForRendering(window.root)
        testSupport.render(window, "performance-tasks-partly-done")
        testSupport.destroyStore(store)
    }

    // The texts drawn on screen below `item`.
    function shownTexts(item) {
        let texts = []
        if (item.visible && typeof item.text === "string" && item.text.length > 0)
            texts.push(item.text)
        for (let i = 0; i < item.children.length; ++i)
            texts = texts.concat(shownTexts(item.children[i]))
        return texts
    }

    function test_cleanWithoutResultsSaysWhy() {
        const window = bootedWindow("cleanup")
        const store = window.root.store
        const screen = screenOf(window)
        screen.presenter.clean(screen.presenter.actionCategories)
        compare(store.moduleRun("cleanup").error, "There are no scan results to act on. Scan again first.")
        compare(screen.phase, "idle")
        // The start view tells it in the hero's last-scan line.
        const lastScan = findChild(screenOf(window), "lastScan")
        tryVerify(() => lastScan.visible)
        compare(lastScan.text, "Last attempt failed: There are no scan results to act on. Scan again first.")
        testSupport.render(window, "cleanup-idle-error")
        testSupport.destroyStore(store)
    }
}
