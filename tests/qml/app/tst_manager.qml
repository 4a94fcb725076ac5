import QtQuick
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The finding manager over real scans of a fixture home: the user opens a category, searches,
// sorts, ticks, ignores and confirms, and exactly the ticked files leave the disk.
Item {
    id: host
    width: 1200
    height: 800

    Component {
        id: managerComponent
        FindingManager {
            anchors.fill: parent
        }
    }

    TestCase {
        id: test
        name: "FindingManager"
        when: windowShown

        function scanned(module, prepare) {
            const store = testSupport.makeStore(true)
            store.bootNow()
            tryVerify(() => store.hasDatabase, 20000)
            if (prepare)
                prepare(store.scanHome)
            store.scan(module)
            tryCompare(store.moduleRun(module), "phase", "results", 20000)
            verify(testSupport.waitForIdle())
            return store
        }

        function open(store, module) {
            store.moduleRun(module).phase = "manager"
            const manager = createTemporaryObject(managerComponent, host, { store: store, module: module })
            settled(manager)
            return manager
        }

        function settled(manager) {
            tryVerify(() => !manager.presenter.busy && manager.complete, 20000)
        }

        // Also inside pop-ups, whose contents are not among an item's visual children.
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

        // The row of a listed finding; rows the list keeps aside for reuse are not counted.
        function rowNamed(manager, name) {
            if (listedNames(manager).indexOf(name) < 0)
                return null
            const rows = findChild(manager, "itemList").contentItem.children
            for (let i = 0; i < rows.length; ++i)
                if (rows[i].objectName === "row:" + name && rows[i].visible)
                    return rows[i]
            return null
        }

        function listedNames(manager) {
            const items = manager.presenter.items
            const names = []
            for (let i = 0; i < items.count; ++i)
                names.push(items.valueAt(i, "name"))
            return names
        }

        // Rows are made when the list lays itself out, after the model changed.
        function waitForRow(manager, name) {
            tryVerify(() => rowNamed(manager, name) !== null, 20000, name)
            return rowNamed(manager, name)
        }

        function paneEntry(manager, label) {
            const rows = manager.presenter.paneRows
            for (let i = 0; i < rows.length; ++i)
                if (rows[i].label === label)
                    return findChild(manager, "entry:" + rows[i].key)
            return null
        }

        function chooseFromMenu(manager, menuName, label) {
            const button = findChild(manager, menuName)
            verify(button, menuName)
            mouseClick(button)
            const entry = findIn(button, "menuEntry:" + label)
            verify(entry, label)
            tryVerify(() => entry.visible && entry.width > 0, 20000)
            // The menu takes its width, and so its place under the button, as it is laid out for
            // the frame that first shows it.
            waitForRendering(entry)
            mouseClick(entry)
        }

        function test_reviewAndRemove() {
            const store = scanned("cleanup")
            const home = store.scanHome
            const manager = open(store, "cleanup")
            const run = store.moduleRun("cleanup")

            // Opens on System Junk, with the first group chosen.
            const junk = findChild(manager, "category:system_junk")
            verify(junk.selected)
            compare(manager.presenter.paneRows[0].label, "User Cache Files")
            verify(waitForRow(manager, "com.example.viewer"))

            // Nothing ticked: the bar asks for a choice and its button is off.
            manager.presenter.select("Deselect All")
            tryCompare(manager.presenter, "summary", "Tick what should go", 20000)
            verify(!findChild(manager, "bottomBar").enabled)

            // The log group, searched by typing and sorted by name.
            mouseClick(paneEntry(manager, "User Log Files"))
            settled(manager)
            const search = findChild(manager, "searchField")
            mouseClick(search)
            keyClick(Qt.Key_V)
            keyClick(Qt.Key_I)
            compare(manager.presenter.search, "vi")
            settled(manager)
            verify(waitForRow(manager, "viewer.log"))
            const listed = manager.presenter.items
            for (let i = 0; i < listed.count; ++i) {
                const text = (listed.valueAt(i, "name") + listed.valueAt(i, "path")).toLowerCase()
                verify(text.indexOf("vi") >= 0, text)
            }
            chooseFromMenu(manager, "sortMenu", "Name")
            compare(manager.presenter.sortKey, "Name")
            chooseFromMenu(manager, "sortMenu", "Ascending")
            verify(manager.presenter.ascending)
            settled(manager)

            // A search that matches nothing says so.
            mouseClick(search)
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_Z)
            settled(manager)
            compare(findChild(manager, "emptyText").text, "No matches for \u201cviz\u201d.")
            verify(findChild(manager, "emptyText").visible)
            keyClick(Qt.Key_Backspace)
            settled(manager)

            // Ignore the log: it leaves the list and stays on disk.
            const logRow = listedNames(manager).indexOf("viewer.log")
            verify(logRow >= 0)
            manager.presenter.addToIgnoreList(logRow)
            tryVerify(() => listedNames(manager).indexOf("viewer.log") < 0, 20000)

            // Tick the cache folder by its box.
            mouseClick(paneEntry(manager, "User Cache Files"))
            manager.presenter.search = ""
            settled(manager)
            const cacheRow = waitForRow(manager, "com.example.viewer")
            const box = findChild(cacheRow, "rowCheckbox")
            mouseClick(box)
            tryVerify(() => manager.presenter.summary.startsWith("1 items"), 20000)
            // The reload reaches the row on screen in place.
            tryCompare(cacheRow, "check", "on", 20000)
            compare(box.checkState, "on")
            verify(findChild(manager, "bottomBar").enabled)
            verify(findChild(manager, "category:system_junk").hasSelection)

            // Confirm: the question counts the one folder; Cancel changes nothing.
            mouseClick(findChild(findChild(manager, "bottomBar"), "actionButton"))
            const dialog = findIn(manager, "confirmDialog")
            tryVerify(() => dialog.opened, 20000)
            compare(dialog.title, manager.presenter.confirmText)
            verify(dialog.title.startsWith("Move 1 items ("))
            verify(dialog.title.endsWith(") to the Trash?"))
            mouseClick(findIn(dialog, "cancelButton"))
            tryVerify(() => !dialog.visible, 20000)
            compare(run.phase, "manager")

            mouseClick(findChild(findChild(manager, "bottomBar"), "actionButton"))
            tryVerify(() => dialog.opened, 20000)
            mouseClick(findIn(dialog, "confirmButton"))
            tryVerify(() => run.phase === "done" || run.phase === "results", 20000)
            verify(testSupport.waitForIdle())
            verify(!testSupport.exists(home + "/.cache/com.example.viewer/cache.db"))
            verify(testSupport.exists(home + "/.local/share/xorg/viewer.log"))
            verify(testSupport.exists(home + "/.local/share/Trash/files/old-notes.txt"))
            // Moved to the Trash, one item, and nothing else touched.
            compare(run.lastRun.policy, "trash")
            compare(run.lastRun.itemsRemoved, 1)

            manager.destroy()
            verify(testSupport.waitForIdle())
            testSupport.destroyStore(store)
        }

        function test_backAndCategories() {
            const store = scanned("cleanup")
            const manager = open(store, "cleanup")
            const run = store.moduleRun("cleanup")

            // A category that is not offered yet is drawn muted, still readable, and takes no click.
            const soon = findChild(manager, "category:ai_clutter")
            compare(soon.count, "soon")
            verify(!soon.live)
            compare(soon.opacity, 1)
            verify(Qt.colorEqual(findChild(soon, "label").color, Tokens.color.textMuted))
            mouseClick(soon)
            compare(run.managerCategory, "system_junk")

            const trash = findChild(manager, "category:trash")
            // On a loaded machine the pane may still be laying out its rows.
            tryVerify(() => trash.visible && trash.width > 0, 20000)
            waitForRendering(trash)
            mouseClick(trash)
            tryCompare(run, "managerCategory", "trash", 20000)
            settled(manager)
            verify(waitForRow(manager, "old-notes.txt"))
            verify(!findChild(manager, "banner").visible || findChild(manager, "banner").lead.length > 0)

            // From the search, Tab goes on to the menus and the action and comes round to Back,
            // each with its focus ring.
            manager.presenter.select("Select All")
            tryVerify(() => findChild(manager, "bottomBar").enabled, 20000)
            const stops = ["searchField", "selectMenu", "sortMenu", "actionButton", "backControl"]
            const reached = []
            mouseClick(findChild(manager, "searchField"))
            for (let i = 0; i < stops.length; ++i) {
                reached.push(stops.find(name => findChild(manager, name).activeFocus) || "none")
                if (i > 0)
                    verify(findChild(findChild(manager, reached[i]), "focusRing").visible, reached[i])
                keyClick(Qt.Key_Tab)
            }
            compare(reached, stops)
            // Space on a menu button opens its menu.
            const select = findChild(manager, "selectMenu")
            select.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => findIn(select, "dropMenu").opened, 20000)
            findIn(select, "dropMenu").close()

            mouseClick(findChild(manager, "backControl"))
            compare(run.phase, "results")
            manager.destroy()
            verify(testSupport.waitForIdle())
            testSupport.destroyStore(store)
        }

        function test_applicationRowsOpen() {
            const store = scanned("applications", home => {
                testSupport.writeFile(home + "/.cache/Editor/thumbnails.db", "cache")
                testSupport.writeFile(home + "/.local/share/Editor/library.db", "x".repeat(120000))
            })
            const run = store.moduleRun("applications")
            run.managerCategory = "app"
            const manager = open(store, "applications")
            compare(manager.presenter.paneRows[0].label, "All Applications")
            const row = waitForRow(manager, "Editor")
            verify(row)
            const chevron = findChild(row, "chevron")
            verify(chevron && chevron.visible)
            mouseClick(chevron)
            const items = manager.presenter.items
            const at = listedNames(manager).indexOf("Editor")
            verify(items.valueAt(at, "expanded"))
            // Where it is, then its files as they arrive from the database, largest first, shown
            // under the row.
            tryVerify(() => items.valueAt(at, "details").length === 3, 20000)
            compare(items.valueAt(at, "details")[0].kind, "Location")
            compare(items.valueAt(at, "details")[1].kind, "Support files")
            compare(items.valueAt(at, "details")[2].kind, "Cache")
            mouseClick(chevron)
            verify(!items.valueAt(at, "expanded"))
            compare(items.valueAt(at, "details").length, 0)
            manager.destroy()
            verify(testSupport.waitForIdle())
            testSupport.destroyStore(store)
        }
    }
}
