import QtQuick
import QtTest
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// Every module's categories in the finding manager, its empty states and its questions, over real
// scans of a fixture home. With KESTROVA_RENDER_DIR set, each view is also saved as a picture.
Item {
    id: host
    width: 1200
    height: 760

    Component {
        id: managerComponent
        FindingManager {
            anchors.fill: parent
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: ignoreComponent
        IgnoreRuleModel {}
    }

    TestCase {
        name: "FindingManagerViews"
        when: windowShown

        function findIn(object, name) {
            if (!object)
                return null
            if (object.objectName === name)
                return object
            // A loader's pop-up is its item, not one of its children.
            const lists = [object.data, object.children, object.contentItem ? [object.contentItem] : [],
                           object.item ? [object.item] : []]
            for (const list of lists) {
                if (!list)
                    continue
                for (let i = 0; i < list.length; ++i) {
                    const found = findIn(list[i], name)
                    if (found)
                        return found
                }
            }
            return null
        }

        function store(module, definitionsFeed) {
            const made = testSupport.makeStore(true, definitionsFeed !== false)
            made.bootNow()
            tryVerify(() => made.hasDatabase, 20000)
            if (module === "heapwise") {
                const home = made.scanHome
                testSupport.writeAgedFile(home + "/Archive/backup-2019.tar", 110000000, 400)
                testSupport.writeAgedFile(home + "/Archive/videos/trip.mov", 60000000, 200)
                testSupport.writeAgedFile(home + "/Archive/disk.img", 55000000, 100)
                testSupport.writeAgedFile(home + "/Archive/old-installer.dmg", 52000000, 45)
                made.clutterLocation = "file://" + home
            }
            if (module === "protection") {
                // A startup entry whose program waits in shared memory, with a long way to it.
                testSupport.writeFile(made.scanHome + "/.config/autostart/updater.desktop",
                                      "[Desktop Entry]\nType=Application\nName=System Updater\n" +
                                      "Exec=/dev/shm/.cache-of-the-system-updater/versions/current/updater --quiet\n")
            }
            if (module === "applications") {
                const home = made.scanHome
                testSupport.writeFile(home + "/Library/Preferences/com.example.editor.plist", "prefs")
                testSupport.writeFile(home + "/Library/Application Support/Editor/library.db", "x".repeat(120000))
                testSupport.writeFile(home + "/.cache/com.example.editor/cache", "x".repeat(30000))
            }
            if (module !== "") {
                made.scan(module)
                tryCompare(made.moduleRun(module), "phase", "results", 20000)
                verify(testSupport.waitForIdle())
            }
            return made
        }

        function open(state, module, category) {
            const run = state.moduleRun(module)
            if (category)
                run.managerCategory = category
            run.phase = "manager"
            const manager = createTemporaryObject(managerComponent, host, { store: state, module: module })
            settle(manager)
            return manager
        }

        function settle(manager) {
            tryVerify(() => !manager.presenter.busy && manager.complete, 20000)
            wait(50)
        }

        // A tick is a task of the application state, not of the manager: the manager is not busy
        // until the module's results are reloaded with it, so it is waited for there first.
        function tick(manager, state, module, change) {
            const reloaded = createTemporaryObject(spyComponent, host,
                                                   {target: state.moduleRun(module), signalName: "snapshotChanged"})
            change()
            tryVerify(() => reloaded.count > 0, 20000)
            settle(manager)
        }

        // The whole window, so pop-ups over the manager are in the picture; light, then dark.
        function shoot(name) {
            const folder = testSupport.renderFolder()
            if (folder === "")
                return
            const window = host.Window.window.contentItem
            for (const dark of [false, true]) {
                Appearance.dark = dark
                wait(150)
                let done = false
                window.grabToImage(result => {
                    result.saveToFile(folder + "/" + name + (dark ? "-dark" : "-light") + ".png")
                    done = true
                })
                tryVerify(() => done, 20000)
            }
            Appearance.dark = false
        }

        function finish(state, manager) {
            manager.destroy()
            verify(testSupport.waitForIdle())
            testSupport.destroyStore(state)
        }

        function labels(manager) {
            return manager.presenter.paneRows.map(row => row.label)
        }

        // The Trash of a full disk has no room: the manager asks to delete the ticked items for
        // good instead, says why, and draws the action as deleting.
        function test_aTrashWithNoRoomIsAskedAboutAsDeleting() {
            const state = store("cleanup")
            testSupport.setTrashRoom(state, false)
            const manager = open(state, "cleanup", "system_junk")
            findIn(manager, "bottomBar").action()
            const dialog = findIn(manager, "confirmDialog")
            tryVerify(() => dialog.opened, 20000)
            verify(/^Delete 2 items \(.+\) permanently\?$/.test(dialog.title), dialog.title)
            verify(dialog.detail.startsWith("The disk is full: the Trash needs room on it"), dialog.detail)
            compare(dialog.confirmTitle, "Delete")
            compare(findIn(dialog, "confirmButton").variant, "danger")
            shoot("cleanup-confirm-junk-trash-full")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)
            // With room again, the Trash's own question.
            testSupport.setTrashRoom(state, true)
            findIn(manager, "bottomBar").action()
            tryVerify(() => dialog.opened, 20000)
            verify(dialog.title.startsWith("Move 2 items ("), dialog.title)
            compare(dialog.detail, "")
            compare(findIn(dialog, "confirmButton").variant, "primary")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)
            finish(state, manager)
        }

        function test_cleanup() {
            const state = store("cleanup")
            const manager = open(state, "cleanup", "system_junk")
            compare(labels(manager), ["User Cache Files", "User Log Files"])
            shoot("cleanup-system-junk")
            findIn(manager, "bottomBar").action()
            const dialog = findIn(manager, "confirmDialog")
            tryVerify(() => dialog.opened, 20000)
            verify(dialog.title.startsWith("Move 2 items ("))
            // What goes to the Trash can come back: the action keeps the ordinary look.
            compare(findIn(dialog, "confirmButton").variant, "primary")
            shoot("cleanup-confirm-junk")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)

            state.moduleRun("cleanup").managerCategory = "trash"
            settle(manager)
            // Nothing in the Trash is ticked for the user: a run deletes it for good.
            verify(!manager.presenter.actionEnabled)
            tick(manager, state, "cleanup", () => manager.presenter.select("Select All"))
            findIn(manager, "bottomBar").action()
            tryVerify(() => dialog.opened, 20000)
            verify(dialog.title.startsWith("Delete 1 items ("), dialog.title)
            compare(findIn(dialog, "confirmButton").variant, "danger")
            shoot("cleanup-confirm-trash")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)

            // Nothing ticked: the prompt, the disabled button, the empty group pane.
            state.moduleRun("cleanup").managerCategory = "mail_attachments"
            settle(manager)
            compare(manager.presenter.summary, "Tick what should go")
            verify(findIn(manager, "emptyText").visible)
            compare(findIn(manager, "emptyText").text, "Nothing here.")
            shoot("cleanup-empty-category")

            // The row actions: its menu, its properties, its preview.
            state.moduleRun("cleanup").managerCategory = "system_junk"
            settle(manager)
            const pane = findIn(manager, "itemList").parent
            const list = findIn(manager, "itemList")
            tryVerify(() => list.itemAtIndex(0) !== null, 20000)
            pane.openContextMenu(list.itemAtIndex(0), Qt.point(300, 30))
            const menu = findIn(manager, "rowMenu")
            tryVerify(() => menu.opened, 20000)
            compare(menu.entries.length, 6)
            // The look of the window's menus: their surface colour and their row height.
            verify(Qt.colorEqual(menu.background.color, Tokens.color.surface))
            const firstEntry = typeof menu.entries[0] === "string" ? menu.entries[0] : menu.entries[0].label
            compare(findIn(menu.contentItem, "menuEntry:" + firstEntry).height, 28)
            shoot("cleanup-row-menu")
            menu.close()
            pane.menuPath = state.scanHome + "/.local/share/xorg/viewer.log"
            pane.runRowAction("Properties")
            const info = findIn(manager, "infoSheet")
            tryVerify(() => info.opened, 20000)
            compare(info.lines[0].label, "Path")
            compare(info.lines[1].value, "File")
            shoot("cleanup-get-info")
            info.close()
            tryVerify(() => !info.visible, 20000)
            pane.runRowAction("Preview")
            const preview = findIn(manager, "preview")
            tryVerify(() => preview.opened, 20000)
            compare(preview.content.kind, "text")
            // The card holds the name and the file's start, not an empty frame.
            compare(findIn(preview, "previewName").text, pane.menuName)
            verify(findIn(preview, "previewText").text.length > 0)
            tryVerify(() => preview.height > 400, 20000)
            shoot("cleanup-quick-look")
            preview.close()
            finish(state, manager)
        }

        function test_heapwiseBuckets() {
            const state = store("heapwise")
            const manager = open(state, "heapwise", "large_old")
            shoot("heapwise-large-old-kind")
            manager.presenter.grouping = "Size"
            settle(manager)
            compare(labels(manager), ["100\u2013500 MB", "50\u2013100 MB"])
            shoot("heapwise-large-old-size")
            manager.presenter.grouping = "Last opened"
            settle(manager)
            compare(labels(manager), ["Over a year ago", "6\u201312 months ago", "3\u20136 months ago",
                                      "1\u20133 months ago"])
            shoot("heapwise-large-old-age")
            compare(manager.presenter.selectEntries,
                    ["Select All", "Deselect All", "", "Smartly", "Oldest", "Newest", "Smallest", "Largest"])
            finish(state, manager)
        }

        function test_applications() {
            const state = store("applications")
            const manager = open(state, "applications", "app")
            const rows = labels(manager)
            compare(rows.slice(0, 3), ["All Applications", "Unused", "Selected"])
            compare(manager.presenter.sortEntries, ["Size", "Name", "Date", "Last opened", "", "Ascending"])
            const items = manager.presenter.items
            manager.presenter.toggleExpanded(0)
            tryVerify(() => items.valueAt(0, "details").length > 0, 20000)
            settle(manager)
            shoot("applications-expanded")
            state.moduleRun("applications").managerCategory = "leftover"
            settle(manager)
            shoot("applications-leftovers")
            finish(state, manager)
        }

        function test_performanceAndProtection() {
            const state = store("performance")
            const manager = open(state, "performance", "maintenance_task")
            shoot("performance-tasks")
            const items = manager.presenter.items
            verify(items.count > 0)
            compare(items.valueAt(0, "symbol"), "wrench.adjustable")
            compare(items.valueAt(0, "dateText"), undefined) // no date
            // A task's subtitle is a sentence: cut at its end, never in its middle, at this width.
            const taskRow = findIn(manager, "row:" + items.valueAt(0, "name"))
            const taskSubtitle = findIn(taskRow, "subtitleText")
            compare(taskSubtitle.text, items.valueAt(0, "subtitle"))
            compare(taskSubtitle.elide, Text.ElideRight)
            findIn(manager, "bottomBar").enabled && findIn(manager, "bottomBar").action()
            state.moduleRun("performance").managerCategory = "login_item"
            settle(manager)
            shoot("performance-login-items")
            finish(state, manager)

            // Without a definitions feed the banner says only the test signature was checked; a
            // suspicious entry is named as Performance names it, and its reason is cut at its end so
            // the folder that made it suspicious shows.
            const protection = store("protection", false)
            const second = open(protection, "protection", "malware")
            verify(findIn(second, "banner").body.startsWith("This build has no definitions URL, so only the built-in test signature"))
            shoot("protection-malware")
            second.presenter.chooseEntry(second.presenter.paneRows.find(row => row.label === "Suspicious items").key)
            settle(second)
            const suspicious = findIn(second, "row:System Updater")
            verify(suspicious !== null)
            const reason = findIn(suspicious, "subtitleText")
            verify(reason.text.startsWith("Starts a program from a temporary folder (/dev/shm/"), reason.text)
            compare(reason.elide, Text.ElideRight)
            shoot("protection-suspicious")
            finish(protection, second)
        }

        // The question says the items' files are deleted for good: its action is drawn as deleting,
        // and Return answers it with the way out.
        function test_backgroundItemsQuestionIsRed() {
            const state = store("")
            testSupport.showFindings(state.moduleRun("performance"), "background_item", 3)
            const manager = open(state, "performance", "background_item")
            findIn(manager, "bottomBar").action()
            const dialog = findIn(manager, "confirmDialog")
            tryVerify(() => dialog.opened, 20000)
            verify(dialog.title.startsWith("Stop 3 background items"), dialog.title)
            verify(dialog.title.indexOf("deleted for good") > 0, dialog.title)
            const confirm = findIn(dialog, "confirmButton")
            compare(confirm.variant, "danger")
            verify(Qt.colorEqual(confirm.fillColor, Tokens.color.danger))
            shoot("performance-background-items-confirm")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)
            finish(state, manager)
        }

        // Select All ticks every copy of a file: under the delete policy the red question says that
        // no copy of it will be left.
        function test_duplicatesWhollyTicked() {
            const state = store("")
            testSupport.setDefault(state, "cleanup.policy.trash", false)
            const content = "r".repeat(254000)
            testSupport.writeFile(state.scanHome + "/Documents/report.pdf", content)
            testSupport.writeFile(state.scanHome + "/Downloads/report.pdf", content)
            state.clutterLocation = "file://" + state.scanHome
            state.scan("heapwise")
            tryCompare(state.moduleRun("heapwise"), "phase", "results", 20000)
            verify(testSupport.waitForIdle())
            const manager = open(state, "heapwise", "duplicate")
            verify(findIn(manager, "banner").body.indexOf("Removed copies are deleted for good.") >= 0,
                   findIn(manager, "banner").body)
            tick(manager, state, "heapwise", () => manager.presenter.select("Select All"))
            findIn(manager, "bottomBar").action()
            const dialog = findIn(manager, "confirmDialog")
            tryVerify(() => dialog.opened, 20000)
            verify(/^Delete 2 items \(.*\) permanently\? Every copy of 1 file is ticked: no copy of it will be left\.$/.test(dialog.title),
                   dialog.title)
            compare(findIn(dialog, "confirmButton").variant, "danger")
            shoot("heapwise-duplicates-confirm-every-copy")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)
            finish(state, manager)
        }

        // A copy put on the ignore list in the settings with the manager open stays when the run
        // comes: the question neither counts it among what goes nor its file among those that lose
        // every copy.
        function test_duplicatesKeptCopyIsNotCounted() {
            const state = store("")
            testSupport.setDefault(state, "cleanup.policy.trash", false)
            for (const name of ["report", "notes"]) {
                const content = name[0].repeat(254000)
                testSupport.writeFile(state.scanHome + "/Documents/" + name + ".pdf", content)
                testSupport.writeFile(state.scanHome + "/Downloads/" + name + ".pdf", content)
            }
            state.clutterLocation = "file://" + state.scanHome
            state.scan("heapwise")
            tryCompare(state.moduleRun("heapwise"), "phase", "results", 20000)
            verify(testSupport.waitForIdle())
            const manager = open(state, "heapwise", "duplicate")
            tick(manager, state, "heapwise", () => manager.presenter.select("Select All"))
            verify(/Every copy of 2 files is ticked: no copy of them will be left\.$/.test(manager.presenter.confirmText),
                   manager.presenter.confirmText)
            const ignored = createTemporaryObject(ignoreComponent, host, {store: state})
            tryCompare(ignored, "loading", false)
            ignored.add(state.scanHome + "/Downloads/notes.pdf")
            tryVerify(() => /Every copy of 1 file is ticked: no copy of it will be left\.$/.test(
                          manager.presenter.confirmText), 20000, manager.presenter.confirmText)
            findIn(manager, "bottomBar").action()
            const dialog = findIn(manager, "confirmDialog")
            tryVerify(() => dialog.opened, 20000)
            verify(/^Delete 3 items \(.*\) permanently\? Every copy of 1 file is ticked: no copy of it will be left\.$/.test(dialog.title),
                   dialog.title)
            shoot("heapwise-duplicates-confirm-kept-copy")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)
            finish(state, manager)
        }

        // Tasks are run, not removed: the bar's button and the question's say so.
        function test_tasksQuestionSaysRun() {
            const state = store("")
            testSupport.showFindings(state.moduleRun("performance"), "maintenance_task", 1)
            const manager = open(state, "performance", "maintenance_task")
            const bar = findIn(manager, "bottomBar")
            compare(bar.actionTitle, "Run")
            bar.action()
            const dialog = findIn(manager, "confirmDialog")
            tryVerify(() => dialog.opened, 20000)
            compare(dialog.title, "Run 1 task now?")
            compare(findIn(dialog, "confirmButton").title, "Run")
            shoot("performance-tasks-confirm")
            dialog.close()
            tryVerify(() => !dialog.visible, 20000)
            finish(state, manager)
        }

        // A row's menu opened at the bottom-right corner of the list opens upward and leftward:
        // every entry lies inside the window and can be pointed at. So do the Select and sort menus.
        function test_menusStayInsideTheWindow() {
            const state = store("")
            for (let i = 1; i <= 30; ++i) {
                const n = (i < 10 ? "0" : "") + i
                testSupport.writeFile(state.scanHome + "/.config/autostart/entry" + n + ".desktop",
                                      "[Desktop Entry]\nType=Application\nName=Entry " + n + "\nExec=/usr/bin/true\n")
            }
            state.scan("performance")
            tryCompare(state.moduleRun("performance"), "phase", "results", 20000)
            verify(testSupport.waitForIdle())
            const manager = open(state, "performance", "login_item")
            const list = findIn(manager, "itemList")
            tryVerify(() => list.itemAtIndex(0) !== null, 20000)
            const window = host.Window.window
            const inside = item => {
                const topLeft = item.mapToItem(null, 0, 0)
                return topLeft.x >= 0 && topLeft.y >= 0 && topLeft.x + item.width <= window.width
                        && topLeft.y + item.height <= window.height
            }

            // The last row in view, pointed at near its right end.
            const corner = list.mapToItem(host, list.width - 24, list.height - 8)
            mouseClick(host, corner.x, corner.y, Qt.RightButton)
            const menu = findIn(manager, "rowMenu")
            tryVerify(() => menu !== null && menu.opened, 20000)
            tryVerify(() => menu.contentItem.height >= 5 * 28, 20000)
            waitForRendering(menu.contentItem)
            verify(inside(menu.background), "the menu lies inside the window")
            for (const label of ["Select", "Show in File Manager", "Properties", "Preview", "Add to Ignore List"]) {
                const entry = findChild(menu.contentItem, "menuEntry:" + label)
                verify(entry !== null && entry.visible && inside(entry), label)
                // Its highlight spans the menu's surface, as in the window's menus.
                compare(entry.width, menu.availableWidth, label)
                verify(menu.width >= 240)
            }
            shoot("performance-row-menu-corner")
            // The entry last in the menu is reachable: pointing at it and clicking acts on that row.
            const target = pane(manager).menuFinding
            mouseClick(findChild(menu.contentItem, "menuEntry:Add to Ignore List"))
            tryVerify(() => manager.presenter.items.rowOf(target) < 0, 20000)
            verify(testSupport.waitForIdle())

            for (const name of ["selectMenu", "sortMenu"]) {
                const button = findIn(manager, name)
                mouseClick(button)
                const dropped = findIn(button, "menuEntry:" + button.entries[0])
                tryVerify(() => dropped.visible && dropped.width > 0, 20000)
                waitForRendering(dropped)
                const dropMenu = findIn(button, "dropMenu")
                verify(inside(dropped) && inside(findIn(button, "menuEntry:" + button.entries[button.entries.length - 1])), name)
                compare(dropped.width, dropMenu.availableWidth, name)
                verify(dropMenu.width >= 240, name)
                dropMenu.close()
                tryVerify(() => !dropped.visible, 20000)
            }
            finish(state, manager)
        }

        function pane(manager) {
            return findIn(manager, "itemList").parent
        }

        // A right click on a row of a scrolled list opens the menu of that row, and its entries act
        // on that row's finding: never on the row one scroll distance away.
        function test_rowMenuOnAScrolledList() {
            const state = store("")
            for (let i = 1; i <= 30; ++i) {
                const n = (i < 10 ? "0" : "") + i
                testSupport.writeFile(state.scanHome + "/.config/autostart/entry" + n + ".desktop",
                                      "[Desktop Entry]\nType=Application\nName=Entry " + n + "\nExec=/usr/bin/true\n")
            }
            state.scan("performance")
            tryCompare(state.moduleRun("performance"), "phase", "results", 20000)
            verify(testSupport.waitForIdle())
            const manager = open(state, "performance", "login_item")
            const items = manager.presenter.items
            verify(items.count >= 30)
            const list = findIn(manager, "itemList")
            const pane = list.parent
            tryVerify(() => list.itemAtIndex(0) !== null, 20000)
            list.contentY = Math.min(265, list.contentHeight - list.height)
            verify(list.contentY > 200, "scrolled by " + list.contentY)
            wait(50)

            // The row in the middle of the list's window, whichever it is after the scroll.
            const target = list.itemAt(list.width / 2, list.contentY + list.height / 2)
            verify(target !== null)
            const at = target.mapToItem(list, 300, Tokens.layout.managerRowHeight / 2)
            mouseClick(list, at.x, at.y, Qt.RightButton)
            const menu = findIn(manager, "rowMenu")
            tryVerify(() => menu !== null && menu.opened, 20000)
            compare(pane.menuFinding, target.findingId)
            compare(pane.menuName, target.name)
            compare(pane.menuPath, target.path)
            shoot("performance-row-menu-scrolled")

            // "Select" ticks that row's finding and no other.
            // Its entries laid out, so the click lands on one.
            tryVerify(() => menu.contentItem.height > Tokens.layout.managerRowHeight, 20000)
            mouseClick(findChild(menu.contentItem, "menuEntry:Select"))
            tryVerify(() => items.valueAt(items.rowOf(target.findingId), "selected") === true, 20000)
            verify(testSupport.waitForIdle())
            let ticked = []
            for (let i = 0; i < items.count; ++i)
                if (items.valueAt(i, "selected"))
                    ticked.push(items.valueAt(i, "name"))
            compare(ticked, [target.name])
            finish(state, manager)
        }

        // A screenshot run draws lists as still stacks of their first rows and the controls as
        // pictures.
        function test_screenshot() {
            const state = store("")
            for (let i = 0; i < 12; ++i)
                testSupport.writeFile(state.scanHome + "/.local/share/xorg/service-" + (10 + i) + ".log", "l".repeat(1000 * (i + 1)))
            state.scan("cleanup")
            tryCompare(state.moduleRun("cleanup"), "phase", "results", 20000)
            verify(testSupport.waitForIdle())
            const manager = open(state, "cleanup", "system_junk")
            manager.presenter.screenshot = true
            manager.presenter.chooseEntry(manager.presenter.paneRows[1].key)
            settle(manager)
            verify(manager.presenter.items.count > 9)
            const list = findIn(manager, "itemList")
            tryVerify(() => list.itemAtIndex(0) !== null, 20000)
            let shown = 0
            for (let i = 0; i < manager.presenter.items.count; ++i)
                if (list.itemAtIndex(i) && list.itemAtIndex(i).visible && list.itemAtIndex(i).height > 0)
                    ++shown
            compare(shown, 9)
            verify(!list.interactive)
            verify(findIn(manager, "searchPicture").visible)
            verify(!findIn(manager, "searchField").visible)
            shoot("cleanup-screenshot-mode")
            finish(state, manager)
        }

        function test_withoutScan() {
            const state = store("")
            const manager = open(state, "cleanup", "")
            compare(manager.presenter.categoryRows.map(row => row.count), ["0", "0", "0", "soon"])
            compare(manager.presenter.summary, "Tick what should go")
            verify(!findIn(manager, "bottomBar").enabled)
            manager.presenter.search = "report"
            settle(manager)
            compare(findIn(manager, "emptyText").text, "No matches for \u201creport\u201d.")
            shoot("cleanup-no-scan")
            finish(state, manager)
        }
    }
}
