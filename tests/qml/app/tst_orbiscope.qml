import QtQuick
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The disk-map screen over a fixture folder: the start face, a scan to the map, walking into a
// folder and back, ticking, the confirmation and the move to the Trash. With KESTROVA_RENDER_DIR
// set it also saves each face as a picture.
TestCase {
    id: testCase
    name: "OrbiscopeScreen"
    width: 1280
    height: 820
    visible: true
    when: windowShown

    Component {
        id: screenComponent
        Item {
            property alias screen: screen
            anchors.fill: parent
            TintBackground {
                anchors.fill: parent
                module: "orbiscope"
            }
            OrbiscopeScreen {
                id: screen
                anchors.fill: parent
            }
        }
    }

    Component {
        id: ignoreComponent
        IgnoreRuleModel {}
    }

    property var store: null
    property string folder: ""

    function init() {
        store = testSupport.makeStore(false)
        store.bootNow()
        tryVerify(() => store.hasDatabase, testSupport.patience)
        folder = store.scanHome + "/Mapped"
        const sizes = [900, 640, 420, 300, 220, 160, 120, 90, 70, 50, 40, 30, 24, 18, 12, 8]
        for (let i = 0; i < sizes.length; ++i)
            testSupport.writeSized(folder + "/file" + i + ".bin", sizes[i] * 1024)
        testSupport.writeSized(folder + "/Projects/big.iso", 1500 * 1024)
        testSupport.writeSized(folder + "/Projects/src/main.c", 40 * 1024)
        testSupport.writeFile(folder + "/notes.txt", "Shopping list\n- apples\n- pears\n")
    }

    function cleanup() {
        testSupport.destroyStore(store)
        store = null
    }

    function render(name) {
        const dir = testSupport.renderFolder()
        if (dir.length === 0)
            return
        const content = testCase.Window.contentItem
        let saved = false
        wait(300) // let the shadows and the busy bar settle into a frame
        content.grabToImage(result => {
            result.saveToFile(dir + "/orbiscope-" + name + "-" + (Appearance.dark ? "dark" : "light") + ".png")
            saved = true
        })
        tryVerify(() => saved, testSupport.patience)
    }

    // The row on screen now (a level change leaves the old rows behind until they are freed).
    function row(screen, name) {
        const rows = findChild(findChild(screen, "mapFace"), "rows")
        for (let i = 0; i < rows.count; ++i)
            if (rows.itemAt(i).row.name === name)
                return rows.itemAt(i)
        return null
    }

    function mapFolder(screen) {
        store.orbiscopeLocation = "file://" + folder
        const controller = screen.controller
        compare(controller.face, "start")
        mouseClick(findChild(screen, "scanButton"))
        tryCompare(controller, "face", "map", testSupport.patience)
        tryVerify(() => controller.itemCount === 18, testSupport.patience)
        verify(testSupport.waitForIdle())
        return controller
    }

    function test_mapWalkAndMoveToTheTrash() {
        const holder = createTemporaryObject(screenComponent, testCase)
        const screen = holder.screen
        screen.store = store
        verify(findChild(screen, "hero") !== null)
        const controller = mapFolder(screen)

        // The largest 14 as rows, the rest counted; the map and the list name the level.
        compare(findChild(findChild(screen, "mapFace"), "rows").count, 14)
        compare(findChild(screen, "moreItems").text, "4 more items")
        compare(findChild(screen, "levelTitle").text, "Mapped")
        verify(!findChild(screen, "backButton").enabled)
        verify(!findChild(screen, "reviewButton").enabled)
        render("map")

        // Into a folder by a double click, back and forward by the header's buttons.
        mouseDoubleClickSequence(row(screen, "Projects"))
        tryCompare(findChild(screen, "levelTitle"), "text", "Projects")
        verify(findChild(screen, "backButton").enabled)
        // Past the double-click interval, so the press is a click of its own.
        const back = findChild(screen, "backButton")
        // The marks are drawn at the size of the button's text, not as a thin character of it.
        for (const mark of [findChild(back, "symbol"), findChild(findChild(screen, "forwardButton"), "symbol")])
            verify(mark.visible && mark.contentHeight >= 14 && mark.contentHeight <= back.height, "mark " + mark.contentHeight)
        mouseClick(back, back.width / 2, back.height / 2, Qt.LeftButton, Qt.NoModifier,
                   Qt.styleHints.mouseDoubleClickInterval + 50)
        tryCompare(findChild(screen, "levelTitle"), "text", "Mapped")
        verify(findChild(screen, "forwardButton").enabled)
        const forward = findChild(screen, "forwardButton")
        mouseClick(forward, forward.width / 2, forward.height / 2, Qt.LeftButton, Qt.NoModifier,
                   Qt.styleHints.mouseDoubleClickInterval + 50)
        tryCompare(findChild(screen, "levelTitle"), "text", "Projects")
        // The crumbs are made again for the new level: click the one laid out for it.
        tryVerify(() => findChild(screen, "crumb_1") !== null && findChild(screen, "crumb_0").width > 0)
        const crumb = findChild(screen, "crumb_0")
        mouseClick(crumb, crumb.width / 2, crumb.height / 2, Qt.LeftButton, Qt.NoModifier,
                   Qt.styleHints.mouseDoubleClickInterval + 50)
        tryCompare(findChild(screen, "levelTitle"), "text", "Mapped")
        verify(!findChild(screen, "forwardButton").enabled)

        // The user keeps one file of the level and one inside a folder of it on the ignore list.
        const ignored = createTemporaryObject(ignoreComponent, testCase, {store: store})
        tryCompare(ignored, "loading", false, testSupport.patience)
        const rulesBefore = ignored.count
        ignored.add(folder + "/file3.bin")
        ignored.add(folder + "/Projects/src/main.c")
        tryVerify(() => !ignored.loading && ignored.count === rulesBefore + 2, testSupport.patience)

        // Tick four, see three of them in the confirmation, move them; one has gone meanwhile and
        // is reported, the ignored one stays, and the folder is emptied around the ignored file.
        mouseClick(findChild(row(screen, "file0.bin"), "check"))
        mouseClick(findChild(row(screen, "Projects"), "check"))
        mouseClick(findChild(row(screen, "file2.bin"), "check"))
        mouseClick(findChild(row(screen, "file3.bin"), "check"))
        compare(controller.selectedCount, 4)
        compare(findChild(row(screen, "file0.bin"), "check").checkState, "on")
        verify(findChild(screen, "reviewButton").enabled)
        const dialog = findChild(screen, "confirmDialog")
        // On a full disk the Trash has no room: deleting them is what is asked, and said why.
        testSupport.setTrashRoom(store, false)
        mouseClick(findChild(screen, "reviewButton"))
        tryCompare(dialog, "opened", true)
        verify(/^Delete 3 items \(.+\) permanently\?$/.test(findChild(dialog, "confirmTitle").text),
               findChild(dialog, "confirmTitle").text)
        verify(findChild(dialog, "confirmDetail").text.startsWith("The disk is full"))
        compare(findChild(dialog, "confirmButton").variant, "danger")
        render("confirm-trash-full")
        mouseClick(findChild(dialog, "cancelButton"))
        tryCompare(dialog, "visible", false)
        compare(controller.selectedCount, 4)
        testSupport.setTrashRoom(store, true)
        mouseClick(findChild(screen, "reviewButton"))
        tryCompare(dialog, "opened", true)
        // The ignored file stays, so the question leaves it out of its count and bytes; the folder
        // holding an ignored file is emptied around it and counts.
        const title = findChild(dialog, "confirmTitle")
        tryVerify(() => /^Move 3 items \(.+\) to the Trash\?$/.test(title.text), 5000, title.text)
        verify(title.text.indexOf("(" + controller.formatBytes(controller.selectedBytes) + ")") < 0, title.text)
        render("confirm")
        testSupport.removePath(folder + "/file2.bin")
        // Nothing goes for good here, so the action keeps the ordinary look.
        compare(findChild(dialog, "confirmButton").variant, "primary")
        mouseClick(findChild(dialog, "confirmButton"))
        tryCompare(controller, "face", "start", testSupport.patience)
        verify(!testSupport.exists(folder + "/file0.bin"))
        verify(!testSupport.exists(folder + "/Projects/big.iso"))
        verify(testSupport.exists(folder + "/Projects/src/main.c"))
        verify(testSupport.exists(folder + "/file1.bin"))
        verify(testSupport.exists(folder + "/file3.bin"))
        compare(controller.removalLead, "Moved 2 of 4 items to the Trash")
        compare(controller.removalBody, "Not moved: 1 kept on the ignore list, 1 failed.")
        compare(controller.removalProblems.length, 3)
        compare(controller.removalProblems[0].name, "file3.bin")
        compare(controller.removalProblems[0].reason,
                "Kept on the ignore list: " + controller.removalProblems[0].path)
        compare(controller.removalProblems[1].name, "file2.bin")
        compare(controller.removalProblems[1].reason, "No such file or directory")
        compare(controller.removalProblems[2].name, "Projects")
        compare(controller.removalProblems[2].reason,
                "Kept on the ignore list: " + controller.removalProblems[2].path + "/src/main.c")
        verify(findChild(screen, "removalBanner").visible)
        render("start-after-removal")
    }

    function test_facesAndPreviewPictures() {
        const holder = createTemporaryObject(screenComponent, testCase)
        const screen = holder.screen
        screen.store = store
        render("start")
        const controller = mapFolder(screen)
        // Select All ticks the level; the storage bar shows the ticked size.
        mouseClick(findChild(screen, "selectAllButton"))
        compare(controller.selectedCount, 18)
        verify(controller.storageSelected > 0)
        controller.hovered = row(screen, "file0.bin").row.nodeId
        verify(row(screen, "file0.bin").hovered)
        verify(!row(screen, "file1.bin").hovered)
        render("map-selected")

        controller.quickLook(row(screen, "Projects").row.nodeId)
        const preview = findChild(screen, "quickLook")
        tryCompare(preview, "opened", true)
        compare(findChild(preview, "quickLookName").text, "Projects")
        compare(findChild(preview, "quickLookFacts").text.split(" · ")[0], row(screen, "Projects").row.sizeText)
        render("quicklook-folder")
        mouseClick(findChild(preview, "quickLookClose"))
        tryCompare(preview, "visible", false)
        compare(controller.quickLookPath, "")

        // A text file shows its first lines, in the program's own preview.
        const notes = controller.bubbles.find(b => b.name === "notes.txt")
        controller.quickLook(notes.id)
        tryCompare(preview, "opened", true)
        compare(controller.quickLookInfo.kind, "text")
        verify(findChild(preview, "quickLookText").text.startsWith("Shopping list"))
        render("quicklook-text")
        keyClick(Qt.Key_Escape)
        tryCompare(preview, "visible", false)
        compare(controller.quickLookPath, "")

        // A row's context menu has the program's menu look, light or dark, and its Preview
        // command opens the same preview.
        const notesRow = row(screen, "file0.bin")
        mouseClick(notesRow, 40, notesRow.height / 2, Qt.RightButton)
        const menu = findChild(notesRow, "rowMenuLoader").item
        tryCompare(menu, "opened", true)
        compare(menu.background.color, Tokens.color.surface)
        compare(menu.entries, ["Show in File Manager", "Preview"])
        render("row-menu")
        mouseClick(findChild(menu.contentItem, "menuEntry:Preview"))
        tryCompare(menu, "visible", false)
        tryCompare(preview, "opened", true)
        compare(findChild(preview, "quickLookName").text, "file0.bin")
        keyClick(Qt.Key_Escape)
        tryCompare(preview, "visible", false)
        // A lower row's menu acts on that row, not on one above or below it.
        const lowerRow = row(screen, "file9.bin")
        mouseClick(lowerRow, 40, lowerRow.height / 2, Qt.RightButton)
        const lowerMenu = findChild(lowerRow, "rowMenuLoader").item
        tryCompare(lowerMenu, "opened", true)
        mouseClick(findChild(lowerMenu.contentItem, "menuEntry:Preview"))
        tryCompare(lowerMenu, "visible", false)
        tryCompare(preview, "opened", true)
        compare(findChild(preview, "quickLookName").text, "file9.bin")
        keyClick(Qt.Key_Escape)
        tryCompare(preview, "visible", false)

        // The scanning face, with the last progress of the scan that just ran.
        const run = store.moduleRun("orbiscope")
        run.phase = "scanning"
        tryCompare(controller, "face", "scanning")
        verify(findChild(screen, "progressLine").text.indexOf(" items · ") > 0)
        render("scanning")
        run.phase = "results"
        tryCompare(controller, "face", "map")
    }

    function test_dark() {
        if (testSupport.renderFolder().length === 0)
            skip("renders only")
        Appearance.dark = true
        test_facesAndPreviewPictures()
        cleanup()
        init()
        test_mapWalkAndMoveToTheTrash()
        Appearance.dark = false
    }
}
