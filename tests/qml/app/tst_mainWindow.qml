import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The program's own window as main() makes it: every menu item chosen from its menu and by its
// shortcut, closing the window with and without a tray, a later start asking for it, and what a
// check for updates started from the menu shows.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    property int quits: 0
    property var store: null
    property var mainWindow: null

    function initTestCase() {
        Appearance.dark = testSupport.renderDark()
    }

    function cleanup() {
        testSupport.assumeTrayHost(false)
        // The window goes before the state it shows.
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
            wait(0)
        }
        if (store) {
            testSupport.waitForIdle()
            testSupport.destroyStore(store)
            store = null
        }
    }

    function makeWindow(updater) {
        store = testSupport.makeStore(true)
        const properties = { appStore: store, quitAction: () => testCase.quits++ }
        if (updater)
            properties.updater = updater
        const window = mainComponent.createObject(testCase, properties)
        mainWindow = window
        tryVerify(() => store.hasDatabase, testSupport.patience)
        activate(window)
        return window
    }

    function activate(window) {
        window.requestActivate()
        tryVerify(() => window.active, 5000, "the window is active")
        waitForRendering(window.contentItem)
    }

    function menuNamed(window, title) {
        const bar = window.menuBar
        for (let i = 0; i < bar.count; ++i)
            if (bar.menuAt(i).title === title)
                return { bar: bar, index: i, menu: bar.menuAt(i) }
        return null
    }

    function itemNamed(menu, text) {
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item && item.text === text)
                return item
        }
        return null
    }

    // Opens the menu from its title in the bar and clicks the item, as a user does.
    function choose(window, title, text) {
        const found = menuNamed(window, title)
        verify(found !== null, title)
        mouseClick(found.bar.itemAt(found.index))
        tryVerify(() => found.menu.opened, 3000, title + " opened")
        const item = itemNamed(found.menu, text)
        verify(item !== null, text)
        verify(item.enabled, text + " enabled")
        mouseClick(item)
        tryVerify(() => !found.menu.visible)
    }

    function settingsShown(window) {
        const loader = findChild(window, "settingsLoader")
        return loader.item !== null && loader.item.visible
    }
    function hideSettings(window) {
        findChild(window, "settingsLoader").item.close()
        activate(window)
    }
    function monitorShown(window) {
        const loader = findChild(window, "popoverLoader")
        return loader.item !== null && loader.item.visible
    }

    // Each command once from its menu and once by its shortcut, with what it must do.
    function test_commands_data() {
        return [
            { tag: "settings", menu: "File", text: "Settings…", keys: "Ctrl+,",
              done: w => settingsShown(w), undo: w => hideSettings(w) },
            { tag: "quit", menu: "File", text: "Quit", keys: "Ctrl+Q",
              done: () => testCase.quits === 1, undo: () => { testCase.quits = 0 } },
        ]
    }

    function test_commands(data) {
        const window = makeWindow(null)
        quits = 0
        verify(!data.done(window))
        choose(window, data.menu, data.text)
        tryVerify(() => data.done(window), 5000, "from the menu")
        data.undo(window)
        verify(!data.done(window))
        keySequence(data.keys)
        tryVerify(() => data.done(window), 5000, "by " + data.keys)
        data.undo(window)
        compare(itemNamed(menuNamed(window, data.menu).menu, data.text).shortcutText, data.keys)
    }

    // Without a tray the monitor opens from the menu; it has no shortcut. It is a popover all the
    // same: Escape, its own open-window button and coming back to the window each put it away.
    function test_systemMonitorWithoutATray() {
        const window = makeWindow(null)
        const item = itemNamed(menuNamed(window, "File").menu, "System Monitor")
        compare(item.shortcutText, "")
        const openMonitor = () => {
            choose(window, "File", "System Monitor")
            tryVerify(() => monitorShown(window))
            const popover = findChild(window, "popoverLoader").item
            tryVerify(() => popover.activeFocusItem !== null, 5000, "the monitor has the focus")
            return popover
        }

        let popover = openMonitor()
        testSupport.keyClickIn(popover, Qt.Key_Escape, 0)
        tryVerify(() => !monitorShown(window), 5000, "Escape")

        popover = openMonitor()
        mouseClick(findChild(popover.contentItem, "openMain"))
        tryVerify(() => !monitorShown(window), 5000, "its open-window button")
        tryVerify(() => window.active)

        popover = openMonitor()
        verify(window.activeFocusItem === null)
        activate(window)
        tryVerify(() => !monitorShown(window), 5000, "the window activated")
    }

    function test_modulesByMenuAndShortcut() {
        const window = makeWindow(null)
        const modules = menuNamed(window, "Modules").menu
        const title = findChild(window.contentItem, "moduleTitle")
        const order = ["omnisweep", "cleanup", "protection", "performance", "applications", "heapwise",
                       "orbiscope", "myTools", "myActivity"]
        for (let i = 0; i < order.length; ++i) {
            const item = modules.itemAt(i)
            compare(item.shortcutText, "Ctrl+" + (i + 1))
            // From the menu, then back to the first module by its shortcut and over again by this
            // one's shortcut.
            choose(window, "Modules", item.text)
            compare(store.selection, order[i])
            compare(title.text, item.text)
            keySequence("Ctrl+" + (i === 0 ? 2 : 1))
            tryVerify(() => store.selection !== order[i])
            keySequence("Ctrl+" + (i + 1))
            tryCompare(store, "selection", order[i])
            // The current module is the one marked choice, and only it.
            const found = menuNamed(window, "Modules")
            mouseClick(found.bar.itemAt(found.index))
            tryVerify(() => modules.opened)
            for (let j = 0; j < order.length; ++j) {
                compare(modules.itemAt(j).checked, j === i, order[j])
                compare(findChild(modules.itemAt(j), "choiceMark").visible, j === i, order[j] + " mark")
            }
            modules.close()
            tryVerify(() => !modules.visible)
        }
    }

    function test_backLeavesTheManager() {
        const window = makeWindow(null)
        const back = itemNamed(menuNamed(window, "Modules").menu, "Back")
        compare(back.shortcutText, "Ctrl+[")
        store.selection = "cleanup"
        store.scan("cleanup")
        const run = store.moduleRun("cleanup")
        tryCompare(run, "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        verify(!back.enabled)
        run.phase = "manager"
        tryVerify(() => back.enabled)
        choose(window, "Modules", "Back")
        compare(run.phase, "results")
        run.phase = "manager"
        activate(window)
        keySequence("Ctrl+[")
        tryCompare(run, "phase", "results")
    }

    // A check from the Help menu opens a sheet that shows its outcome.
    function test_checkForUpdatesShowsTheOutcome_data() {
        return [
            { tag: "up to date", feed: "latest", outcome: "You have the latest version." },
            { tag: "newer", feed: "newer",
              outcome: "Version 99.0 is available from https://downloads.example/wox-quorvanel-99.0.deb" },
            { tag: "failing", feed: "unsigned", outcome: "The update feed is not signed; it was ignored." },
        ]
    }

    function test_checkForUpdatesShowsTheOutcome(data) {
        const updater = testSupport.makeUpdater(data.feed)
        const window = makeWindow(updater)
        const sheet = findChild(window, "updateCheckSheet")
        verify(!sheet.visible)
        choose(window, "Help", "Check for Updates…")
        tryVerify(() => sheet.opened)
        tryVerify(() => !updater.checking, testSupport.patience)
        const outcome = findChild(sheet.contentItem, "updateOutcome")
        tryVerify(() => outcome.visible)
        compare(outcome.text, data.outcome)
        testSupport.render(window.contentItem, "window-update-" + data.feed)
        mouseClick(findChild(sheet.contentItem, "confirmButton"))
        tryVerify(() => !sheet.visible)
    }

    function test_updatesGreyWithoutAFeed() {
        const window = makeWindow(null)
        verify(!itemNamed(menuNamed(window, "Help").menu, "Check for Updates…").enabled)
    }

    // Without a tray, closing the window quits the program.
    function test_closingWithoutATrayQuits() {
        testSupport.assumeTrayHost(false)
        const window = makeWindow(null)
        quits = 0
        verify(!findChild(window, "trayHost").shown)
        window.close()
        compare(quits, 1)
    }

    // With a tray, closing only hides the window; the tray's menu and the monitor's open button
    // bring it back, and the tray's Quit quits.
    function test_closingWithATrayHides() {
        testSupport.assumeTrayHost(true)
        const window = makeWindow(null)
        quits = 0
        const tray = findChild(window, "trayHost")
        tryVerify(() => tray.shown)
        compare(tray.menuItems, ["Open Wox Quorvanel", "Quit"])
        verify(!itemNamed(menuNamed(window, "File").menu, "System Monitor").enabled,
               "the monitor lives in the tray")

        window.close()
        verify(!window.visible)
        compare(quits, 0)
        tray.choose(0)
        tryVerify(() => window.visible)

        window.close()
        verify(!window.visible)
        tray.activated(Qt.rect(10, 0, 24, 24))
        const popover = findChild(window, "popoverLoader").item
        tryVerify(() => popover.visible)
        const open = findChild(popover.contentItem, "openMain")
        verify(open !== null)
        mouseClick(open)
        tryVerify(() => window.visible)
        compare(quits, 0)

        tray.choose(1)
        compare(quits, 1)
    }

    // The monitor opens whole on the screen beside the tray icon: upward from a tray on a bottom
    // panel, left of the screen's right edge from one at the top right.
    function test_monitorOpensWholeOnTheScreen_data() {
        const screen = Qt.application.screens[0]
        return [
            { tag: "bottom-panel", upward: true,
              icon: Qt.rect(screen.virtualX + screen.width - 60, screen.virtualY + screen.height - 30, 24, 24) },
            { tag: "top-right", upward: false,
              icon: Qt.rect(screen.virtualX + screen.width - 30, screen.virtualY + 2, 24, 24) },
        ]
    }

    function test_monitorOpensWholeOnTheScreen(data) {
        testSupport.assumeTrayHost(true)
        const window = makeWindow(null)
        const tray = findChild(window, "trayHost")
        tryVerify(() => tray.shown)
        tray.activated(data.icon)
        const popover = findChild(window, "popoverLoader").item
        tryVerify(() => popover.visible)
        waitForRendering(popover.contentItem)
        const screen = Qt.application.screens[0]
        const where = popover.x + "," + popover.y + " " + popover.width + "x" + popover.height
        verify(popover.x >= screen.virtualX && popover.x + popover.width <= screen.virtualX + screen.width, where)
        verify(popover.y >= screen.virtualY, where)
        if (popover.height <= screen.height)
            verify(popover.y + popover.height <= screen.virtualY + screen.height, where)
        // Clear of the icon wherever the screen leaves room for that.
        if (data.upward && popover.height <= data.icon.y - screen.virtualY)
            verify(popover.y + popover.height <= data.icon.y, where)
        if (!data.upward)
            verify(popover.y >= data.icon.y + data.icon.height, where)
        testSupport.renderScreen("monitor-" + data.tag)
        popover.hide()
    }

    // A later start of the program asks for the window: hidden to the tray, it shows again; shown, it
    // stays as it is.
    function test_aLaterStartShowsTheWindow() {
        testSupport.assumeTrayHost(true)
        const window = makeWindow(null)
        quits = 0
        tryVerify(() => findChild(window, "trayHost").shown)
        window.close()
        verify(!window.visible)
        SingleInstance.showRequested()
        tryVerify(() => window.visible)
        SingleInstance.showRequested()
        verify(window.visible)
        compare(quits, 0)
    }

    // Pictures of the window with each menu open, for looking at.
    function test_menusOpen() {
        const window = makeWindow(null)
        for (const title of ["File", "Modules", "Help"]) {
            const found = menuNamed(window, title)
            mouseClick(found.bar.itemAt(found.index))
            tryVerify(() => found.menu.opened)
            // The look of the rows' menus: their surface colour and their row height.
            verify(Qt.colorEqual(found.menu.background.color, Tokens.color.surface))
            compare(found.menu.itemAt(0).height, 28)
            testSupport.render(window.contentItem, "window-menu-" + title.toLowerCase())
            found.menu.close()
            tryVerify(() => !found.menu.visible)
        }
    }

    // After Escape closes a menu, one click on a title opens its menu, the same title or another,
    // whichever menu was closed last, and only that title stays highlighted.
    function test_oneClickOpensAMenuAfterEscape_data() {
        return [
            { tag: "File, then File", first: "File", next: "File", glide: false },
            { tag: "File, then Help", first: "File", next: "Help", glide: false },
            { tag: "File, then Help, gliding", first: "File", next: "Help", glide: true },
            { tag: "Help, then Modules", first: "Help", next: "Modules", glide: false },
            { tag: "Modules, then File, gliding", first: "Modules", next: "File", glide: true },
        ]
    }
    function test_oneClickOpensAMenuAfterEscape(data) {
        const window = makeWindow(null)
        const first = menuNamed(window, data.first)
        const next = menuNamed(window, data.next)
        const firstTitle = first.bar.itemAt(first.index)
        const nextTitle = next.bar.itemAt(next.index)
        // The pointer rests on the title while Escape closes its menu, then jumps or glides to the
        // next one.
        mouseMove(firstTitle, firstTitle.width / 2, firstTitle.height / 2)
        mouseClick(firstTitle)
        tryVerify(() => first.menu.opened, 3000, data.first + " opened")
        testSupport.keyClickIn(window, Qt.Key_Escape, Qt.NoModifier)
        tryVerify(() => !first.menu.visible, 3000, data.first + " closed by Escape")
        const bar = window.menuBar
        const from = firstTitle.mapToItem(bar, firstTitle.width / 2, firstTitle.height / 2)
        const to = nextTitle.mapToItem(bar, nextTitle.width / 2, nextTitle.height / 2)
        if (data.glide) {
            for (let step = 1; step <= 4; ++step)
                mouseMove(bar, from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4)
        }
        mouseClick(nextTitle)
        tryVerify(() => next.menu.opened, 3000, data.next + " opened by one click")
        verify(nextTitle.highlighted, data.next + " highlighted")
        if (first.menu !== next.menu)
            verify(!firstTitle.highlighted, data.first + " no longer highlighted")
        testSupport.keyClickIn(window, Qt.Key_Escape, Qt.NoModifier)
        tryVerify(() => !next.menu.visible)
    }

    // At the size the window opens with, every tile of My Tools shows whole and nothing scrolls;
    // when a section of favourites makes the page too tall, a bar says so.
    function test_myToolsFitsTheDefaultWindow() {
        const window = makeWindow(null)
        compare(window.width, Tokens.layout.windowDefault.width)
        store.selection = "myTools"
        const content = findChild(window.contentItem, "content")
        let list = null
        tryVerify(() => content.item && (list = findChild(content.item, "toolsList")) !== null, 5000)
        waitForRendering(window.contentItem)
        const tiles = ["omnisweep", "junk", "trash", "mail", "ai", "malware", "login", "tasks",
                       "uninstall", "leftovers", "large", "dups", "downloads", "orbi"]
        for (const id of tiles) {
            const tile = findChild(list, "tool_" + id)
            verify(tile !== null, id)
            const box = tile.mapToItem(list, 0, 0, tile.width, tile.height)
            verify(box.y >= 0 && box.y + box.height <= list.height,
                   id + " inside the visible area: " + box.y + "+" + box.height + " of " + list.height)
            verify(box.x >= 0 && box.x + box.width <= list.width, id + " inside the width")
        }
        verify(!findChild(list, "toolsListScrollBar").visible, "no bar when everything shows")
        testSupport.render(window.contentItem, "window-tools-default")

        // One favourite adds a row of its own: five rows no longer fit.
        const presenter = content.item.presenter
        presenter.toggleFavorite("junk")
        tryVerify(() => list.contentHeight > list.height, 5000)
        tryVerify(() => findChild(list, "toolsListScrollBar").visible, 5000, "a bar when the page scrolls")
        testSupport.render(window.contentItem, "window-tools-favorites")
        presenter.toggleFavorite("junk")
    }

    // The settings window closes from the keyboard, as other windows of its kind do.
    function test_settingsCloseFromTheKeyboard_data() {
        return [{ tag: "Ctrl+W", key: Qt.Key_W, modifiers: Qt.ControlModifier }]
    }
    function test_settingsCloseFromTheKeyboard(data) {
        const window = makeWindow(null)
        choose(window, "File", "Settings…")
        tryVerify(() => settingsShown(window), 5000)
        const settings = findChild(window, "settingsLoader").item
        tryVerify(() => settings.active, 5000, "the settings window is active")
        // Sent to the settings window itself: without a window manager both windows say active.
        testSupport.keyClickIn(settings, data.key, data.modifiers)
        tryVerify(() => !settingsShown(window), 5000, data.tag + " closed the settings window")
    }
}
