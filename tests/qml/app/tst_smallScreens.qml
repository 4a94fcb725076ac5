import QtQuick
import QtQuick.Window
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The window on laptop screens: it opens whole inside the free area of each screen (what a panel
// leaves of 1366 x 768, 1280 x 720 and 1024 x 768), and at the smallest sizes those screens let it
// have every screen keeps its main buttons whole in view, unscrolled, and what it lists within reach.
TestCase {
    id: testCase
    name: "SmallScreens"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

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

    // The root view at the smallest window each screen lets the user have (the window's smallest
    // size there, less its 30 px menu bar), and at the design's size.
    readonly property var sizes: [
        { name: "1280x720 less a 48 px panel", width: 1200, height: 598 },
        { name: "1024x768 less a 48 px panel", width: 1016, height: 646 },
        { name: "the design's 1200x800", width: 1200, height: 800 },
    ]

    property var store: null
    property var window: null

    function initTestCase() {
        Appearance.dark = testSupport.renderDark()
    }

    function cleanupTestCase() {
        if (window) {
            window.destroy()
            window = null
            wait(0)
        }
        if (store) {
            testSupport.waitForIdle()
            testSupport.destroyStore(store)
            store = null
        }
    }

    // The offscreen platform's screens (the test program sets them up): the window opens inside
    // each one's free area, at the design's size where that holds it.
    function test_windowOpensInsideTheFreeArea_data() {
        return [
            { tag: "desktop", width: 1200, height: 830 },
            { tag: "1366x768, bottom panel 48", width: 1200, height: 716 },
            { tag: "1366x768, top panel 30", width: 1200, height: 734 },
            { tag: "1280x720, top panel 48", width: 1200, height: 668 },
            { tag: "1024x768, bottom panel 48", width: 1020, height: 716 },
        ]
    }

    function test_windowOpensInsideTheFreeArea(data) {
        const screen = screenNamed(data.tag)
        if (!screen)
            skip("the platform has no screen " + data.tag)
        const made = testSupport.makeStore(false)
        const main = mainComponent.createObject(testCase, { appStore: made, screen: screen, quitAction: () => {} })
        tryVerify(() => main.visible && made.hasDatabase, testSupport.patience)
        waitForRendering(main.contentItem)
        const where = main.x + "," + main.y + " " + main.width + "x" + main.height + " on " + screen.name
        compare(main.width, data.width, where)
        compare(main.height, data.height, where)
        // The frame (2 px all round on this platform) lies inside the screen's free area too.
        verify(main.x - 2 >= screen.virtualX && main.x + main.width + 2 <= screen.virtualX + screen.width, where)
        verify(main.y - 2 >= screen.virtualY && main.y + main.height + 2 <= screen.virtualY + screen.height, where)
        verify(main.minimumWidth <= main.width && main.minimumHeight <= main.height, where)
        // What opens first, Omnisweep's Scan, is in view.
        const scan = findChild(findChild(main.contentItem, "content"), "scanButton")
        verify(shownWhole(scan, main.contentItem), where)
        main.destroy()
        wait(0)
        testSupport.waitForIdle()
        testSupport.destroyStore(made)
    }

    // The test program's screen named by `tag` (it names them with a number first); "primary" is
    // the first screen, whichever platform runs the test (a virtual display's one screen too).
    function screenNamed(tag) {
        if (tag === "primary")
            return Qt.application.screens[0]
        return Array.from(Qt.application.screens).find(s => s.name.endsWith(" " + tag))
    }

    function insideScreen(rect, screen) {
        return rect.x >= screen.virtualX && rect.x + rect.width <= screen.virtualX + screen.width
                && rect.y >= screen.virtualY && rect.y + rect.height <= screen.virtualY + screen.height
    }

    // Turns the mouse wheel over `area` until `item` is shown whole in `top`, or gives up.
    function wheelUntilShown(area, item, top, down) {
        for (let turns = 0; turns < 40 && !shownWhole(item, top); ++turns) {
            mouseWheel(area, area.width / 2, area.height / 2, 0, down ? -120 : 120)
            wait(60)
        }
        return shownWhole(item, top)
    }

    // The tray monitor opened from an icon at the top or the foot of each laptop screen (the test
    // program's screens are free areas, so the icon stands for one on a panel the desktop doesn't
    // count out), with three suggestions while the Trash is being emptied: it lies inside the
    // screen's free area, clear of the icon; its header, quick actions and the emptying's progress
    // are in view; the wheel brings every suggestion's button into view. The test runs at scale 1.25
    // and 1.5 too, where the screens are smaller still.
    function test_monitorFitsTheFreeArea_data() {
        return [
            { tag: "1366x768, bottom panel 48", foot: true },
            { tag: "1366x768, top panel 30", foot: false },
            { tag: "1280x720, top panel 48", foot: false },
            { tag: "primary", foot: true },
        ]
    }

    function test_monitorFitsTheFreeArea(data) {
        const screen = screenNamed(data.tag)
        if (!screen)
            skip("the platform has no screen " + data.tag)
        testSupport.assumeTrayHost(true)
        const made = testSupport.makeStore(true)
        // The Trash holds more than a gigabyte: a suggestion of its own.
        testSupport.writeAgedFile(testSupport.trashRoot() + "/files/disc.iso", 1100000000, 1)
        testSupport.holdTrashEmptying(made, 12345, 50199, 50196, 3, "Permission denied")
        const main = mainComponent.createObject(testCase, { appStore: made, screen: screen, quitAction: () => {} })
        tryVerify(() => main.visible && made.hasDatabase, testSupport.patience)
        // A reading fills the tiles and lists the busiest processes.
        testSupport.startMonitor(made)
        tryVerify(() => made.monitors.hasReading, 20000)
        const tray = findChild(main, "trayHost")
        tryVerify(() => tray.shown)
        const icon = Qt.rect(screen.virtualX + screen.width - 40,
                             data.foot ? screen.virtualY + screen.height - 26 : screen.virtualY + 2, 24, 24)
        tray.activated(icon)
        const popover = findChild(main, "popoverLoader").item
        tryVerify(() => popover.visible)
        const content = popover.contentItem
        const suggestions = ["omnisweep", "trash", "helper"]
        tryVerify(() => suggestions.every(id => findChild(content, "recommendation_" + id) !== null), 10000,
                  "three suggestions")
        const emptyTrash = findChild(content, "emptyTrash")
        tryVerify(() => emptyTrash.enabled, 10000)
        mouseClick(emptyTrash)
        const confirmation = findChild(popover, "trashConfirmation")
        tryVerify(() => confirmation.visible, 5000, "Empty Trash asks first")
        mouseClick(findChild(confirmation, "confirmButton"))
        tryVerify(() => findChild(content, "trashCounts").visible, 10000)
        tryVerify(() => findChild(content, "busiestApps").visible, 20000)
        waitForRendering(content)

        const where = " at " + popover.x + "," + popover.y + " " + popover.width + "x" + popover.height
                + " on " + screen.name + " " + screen.width + "x" + screen.height
        verify(insideScreen(Qt.rect(popover.x, popover.y, popover.width, popover.height), screen), "inside" + where)
        verify(data.foot ? popover.y + popover.height <= icon.y : popover.y >= icon.y + icon.height,
               "clear of the icon" + where)
        for (const name of ["healthText", "openMain", "emptyTrash", "freeRam", "settings", "trashProgressBar",
                            "trashCounts"])
            verify(shownWhole(findChild(content, name), content), name + where)
        const body = findChild(content, "popoverBody")
        for (const id of suggestions) {
            const button = findChild(findChild(content, "recommendation_" + id), "recommendationAction")
            verify(wheelUntilShown(body, button, content, true), id + "'s button" + where)
        }
        testSupport.render(popover, "small-monitor-" + screen.width + "x" + screen.height)
        if (data.tag === "primary")
            testSupport.renderScreen("small-monitor-screen-" + screen.width + "x" + screen.height)
        // Back up to the top.
        verify(wheelUntilShown(body, findChild(content, "tileStorage"), content, false), "back up" + where)

        popover.hide()
        testSupport.releaseTrashEmptying()
        main.destroy()
        wait(0)
        testSupport.waitForIdle()
        testSupport.destroyStore(made)
        testSupport.assumeTrayHost(false)
    }

    // On each laptop screen every module's button in the sidebar is reached, by the wheel where the
    // window is too short for all of them (scale 1.25 and 1.5), and selects its module; a module
    // chosen elsewhere is scrolled into view.
    function test_sidebarReachesEveryModule_data() {
        return test_monitorFitsTheFreeArea_data()
    }

    function test_sidebarReachesEveryModule(data) {
        const screen = screenNamed(data.tag)
        if (!screen)
            skip("the platform has no screen " + data.tag)
        const made = testSupport.makeStore(false)
        const main = mainComponent.createObject(testCase, { appStore: made, screen: screen, quitAction: () => {} })
        tryVerify(() => main.visible && made.hasDatabase, testSupport.patience)
        waitForRendering(main.contentItem)
        const where = " in " + main.width + "x" + main.height + " on " + screen.name + " " + screen.width + "x"
                + screen.height
        const scroller = findChild(main.contentItem, "sidebarScroller")
        for (const module of Modules.allCases) {
            const item = findChild(main.contentItem, "sidebarItem_" + module)
            verify(wheelUntilShown(scroller, item, main.contentItem, true), module + where)
            mouseClick(item)
            tryCompare(made, "selection", module)
        }
        // A module chosen from the Modules menu shows selected, scrolled into view.
        made.selection = "omnisweep"
        const chosen = findChild(main.contentItem, "sidebarItem_omnisweep")
        tryVerify(() => chosen.selected, 2000, "the chosen module selected" + where)
        tryVerify(() => shownWhole(chosen, main.contentItem), 2000, "the chosen module in view" + where)
        testSupport.render(main, "small-sidebar-" + screen.width + "x" + screen.height)
        main.destroy()
        wait(0)
        testSupport.waitForIdle()
        testSupport.destroyStore(made)
    }

    // Whether `item` is shown and whole: inside every clipping item it lies in (a list scrolled
    // away doesn't count) and inside `top`, the window's content.
    function shownWhole(item, top) {
        if (!item || !item.visible || item.width <= 0 || item.height <= 0)
            return false
        for (let a = item.parent; a; a = a.parent) {
            if (!a.clip && a !== top)
                continue
            const r = item.mapToItem(a, 0, 0, item.width, item.height)
            if (r.x < -0.5 || r.y < -0.5 || r.x + r.width > a.width + 0.5 || r.y + r.height > a.height + 0.5)
                return false
            if (a === top)
                return true
        }
        return false
    }

    function screenItem() {
        const content = findChild(window.root, "content")
        return content ? content.item : null
    }

    function booted() {
        if (window)
            return
        store = testSupport.makeStore(true)
        store.bootNow()
        tryVerify(() => store.hasDatabase, testSupport.patience)
        window = windowComponent.createObject(testCase)
        window.root.store = store
        waitForRendering(window.root)
    }

    function show(module) {
        if (store.selection !== module) {
            store.selection = module
            tryVerify(() => screenItem() !== null && findChild(window.root, "content").shownModule === module)
        }
        tryCompare(findChild(window.root, "content"), "opacity", 1)
    }

    function scanned(module) {
        const run = store.moduleRun(module)
        if (run.session === null || run.session === undefined) {
            store.scan(module)
            tryCompare(run, "phase", "results", testSupport.patience)
            verify(testSupport.waitForIdle())
        }
        return run
    }

    // Puts the module's run in the state named, as the run engine would.
    function stage(module, state) {
        const run = store.moduleRun(module)
        switch (state) {
        case "idle":
            run.phase = "idle"
            break
        case "scanning":
            run.phase = "scanning"
            testSupport.showScanProgress(run, "Looking in " + store.scanHome + "/.cache", 734003200)
            break
        case "results":
            scanned(module).phase = "results"
            break
        case "manager":
            scanned(module).phase = "manager"
            break
        case "running":
            scanned(module).phase = "running"
            for (let i = 1; i <= 12; ++i)
                testSupport.showCleanProgress(run, store.scanHome + "/.cache/item" + i, i * 1500000, i, 20)
            break
        case "done":
            scanned(module).phase = "done"
            break
        case "map":
            show(module)
            if (screenItem().controller.face !== "map") {
                mouseClick(findChild(screenItem(), "scanButton"))
                tryCompare(screenItem().controller, "face", "map", testSupport.patience)
            }
            break
        }
        show(module)
    }

    // Each screen in each state with the buttons that must stay in view: the main actions at the
    // bottom right and what leads on from there.
    function test_buttonsStayInView_data() {
        return [
            { tag: "omnisweep idle", module: "omnisweep", state: "idle", buttons: ["scanButton"] },
            { tag: "omnisweep scanning", module: "omnisweep", state: "scanning", buttons: ["stopScanButton"] },
            { tag: "omnisweep results", module: "omnisweep", state: "results", buttons: ["runButton"] },
            { tag: "omnisweep running", module: "omnisweep", state: "running", buttons: ["stopRunButton"] },
            { tag: "omnisweep done", module: "omnisweep", state: "done",
              buttons: ["viewLogButton", "reviewRemainingButton", "doneButton"] },
            { tag: "cleanup idle", module: "cleanup", state: "idle", buttons: ["scanButton"] },
            { tag: "cleanup scanning", module: "cleanup", state: "scanning", buttons: ["stopScanButton"] },
            { tag: "cleanup results", module: "cleanup", state: "results", buttons: ["reviewAllButton", "actionButton"] },
            { tag: "cleanup manager", module: "cleanup", state: "manager", buttons: ["backControl", "actionButton"] },
            { tag: "cleanup running", module: "cleanup", state: "running", buttons: ["stopRunButton"] },
            { tag: "cleanup done", module: "cleanup", state: "done",
              buttons: ["viewLogButton", "reviewRemainingButton", "doneButton"] },
            { tag: "performance results", module: "performance", state: "results", buttons: ["reviewAllButton", "actionButton"] },
            { tag: "applications results", module: "applications", state: "results", buttons: ["reviewAllButton", "actionButton"] },
            { tag: "heapwise idle", module: "heapwise", state: "idle", buttons: ["scanButton", "chooseFolderButton"] },
            { tag: "heapwise results", module: "heapwise", state: "results", buttons: ["reviewAllButton", "actionButton"] },
            { tag: "heapwise manager", module: "heapwise", state: "manager", buttons: ["backControl", "actionButton"] },
            { tag: "orbiscope start", module: "orbiscope", state: "", buttons: ["scanButton", "chooseButton"] },
            { tag: "orbiscope map", module: "orbiscope", state: "map", buttons: ["selectAllButton", "reviewButton"] },
        ]
    }

    function test_buttonsStayInView(data) {
        booted()
        if (data.state.length > 0)
            stage(data.module, data.state)
        else
            show(data.module)
        for (const size of sizes) {
            window.width = size.width
            window.height = size.height
            // The manager makes its panes over the next frames.
            tryVerify(() => data.buttons.every(name => findChild(screenItem(), name) !== null), 5000,
                      data.tag + " has its buttons")
            waitForRendering(window.root)
            for (const name of data.buttons) {
                const button = findChild(screenItem(), name)
                tryVerify(() => shownWhole(button, window.contentItem), 2000,
                          name + " in view at " + size.name + " (" + size.width + "x" + size.height + ")")
            }
            testSupport.render(window, "small-" + data.tag.replace(/ /g, "-") + "-" + size.width + "x" + size.height)
        }
        window.width = 1200
        window.height = 800
        // Back to a state the run engine can go on from.
        const run = store.moduleRun(data.module)
        if (data.state === "scanning")
            run.phase = "idle"
        else if (data.state === "running" || data.state === "done" || data.state === "manager")
            run.phase = "results"
    }
}
