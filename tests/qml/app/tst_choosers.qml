import QtQuick
import QtQuick.Window
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// Every chooser of the program opens its dialog (the dialog's QML is loaded only when it is first
// opened, so a missing module shows only here) where the user's folders are, a chosen item reaches
// its owner, and a cancelled chooser changes nothing.
TestCase {
    id: testCase
    name: "FolderChoosers"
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
    Component {
        id: settingsComponent
        Window {
            property alias view: view
            width: 600
            height: 460
            visible: true
            color: Tokens.color.bg
            SettingsView {
                id: view
            }
        }
    }

    property var store: null

    function init() {
        store = testSupport.makeStore(false)
        store.bootNow()
        tryVerify(() => store.hasDatabase, testSupport.patience)
        testSupport.writeFile(store.scanHome + "/Chosen/readme.txt", "x")
    }
    function cleanup() {
        testSupport.waitForIdle()
        testSupport.destroyStore(store)
        store = null
    }

    function chosenUrl() {
        return "file://" + store.scanHome + "/Chosen"
    }
    function homeUrl() {
        return "file://" + store.scanHome
    }

    // Clicks `button`, sees the chooser come up in `startFolder` (the folder shown, else the home
    // folder: never the program's working folder), then ends it by `accept` or by cancelling. A
    // file chooser is handed `chosen`, a folder chooser the chosen folder.
    function useChooser(owner, button, accept, startFolder, name, chosen) {
        const chooser = findChild(owner, name || "folderChooser")
        verify(chooser !== null, "the chooser exists")
        verify(!chooser.visible)
        mouseClick(button)
        tryVerify(() => chooser.visible, testSupport.patience, "the chooser opened")
        compare(chooser.currentFolder.toString(), startFolder)
        if (accept && name === "fileChooser") {
            // The dialog's own accept() takes the file its list has selected, which a test
            // cannot click: the file is handed over as the dialog hands it on.
            chooser.selectedFile = chosen
            chooser.accepted()
            chooser.close()
        } else if (accept) {
            chooser.selectedFolder = chosenUrl()
            chooser.accept()
        } else {
            chooser.reject()
        }
        tryVerify(() => !chooser.visible)
    }

    function moduleWindow(module) {
        const window = createTemporaryObject(windowComponent, testCase)
        window.root.store = store
        store.selection = module
        waitForRendering(window.root)
        tryCompare(findChild(window.root, "content"), "opacity", 1)
        return window
    }

    // The location row stands in the hero's text column, not under its glyph.
    function verifyLocationInTheTextColumn(screen) {
        const hero = findChild(screen, "hero")
        const picker = findChild(screen, "locationPicker")
        tryVerify(() => hero.textInset > 0)
        compare(picker.mapToItem(null, 0, 0).x, hero.mapToItem(null, hero.textInset, 0).x)
    }

    function test_heapwiseLocation() {
        const window = moduleWindow("heapwise")
        const screen = findChild(window.root, "content").item
        verifyLocationInTheTextColumn(screen)
        const before = store.clutterLocation
        useChooser(screen, findChild(screen, "chooseFolderButton"), false, homeUrl())
        compare(store.clutterLocation, before)
        useChooser(screen, findChild(screen, "chooseFolderButton"), true, homeUrl())
        compare(store.clutterLocation.toString(), chosenUrl())
        tryVerify(() => findChild(screen, "locationPath").text.endsWith("/Chosen"))
    }

    function test_orbiscopeLocation() {
        const window = moduleWindow("orbiscope")
        const screen = findChild(window.root, "content").item
        verifyLocationInTheTextColumn(screen)
        const before = store.orbiscopeLocation
        useChooser(screen, findChild(screen, "chooseButton"), false, homeUrl())
        compare(store.orbiscopeLocation, before)
        useChooser(screen, findChild(screen, "chooseButton"), true, homeUrl())
        compare(store.orbiscopeLocation.toString(), chosenUrl())
        tryVerify(() => findChild(screen, "locationPath").text.endsWith("/Chosen"))
    }

    function test_ignoreListAdd_data() {
        return [
            { tag: "folder", button: "addFolder", chooser: "folderChooser", rule: "/Chosen" },
            { tag: "file", button: "addFile", chooser: "fileChooser", rule: "/Chosen/readme.txt" },
        ]
    }
    function test_ignoreListAdd(data) {
        const window = createTemporaryObject(settingsComponent, testCase)
        window.view.store = store
        waitForRendering(window.view)
        mouseClick(findChild(window.view, "tab_Ignore List"))
        const list = findChild(window.view, "ruleList")
        tryVerify(() => list.count > 0, testSupport.patience)
        const rules = list.count
        const add = findChild(window.view, data.button)
        const chosen = "file://" + store.scanHome + data.rule
        useChooser(window.view, add, false, homeUrl(), data.chooser, chosen)
        wait(50)
        compare(list.count, rules)
        useChooser(window.view, add, true, homeUrl(), data.chooser, chosen)
        tryCompare(list, "count", rules + 1, testSupport.patience)
        let found = false
        for (let i = 0; i < list.count; ++i)
            found = found || list.model.get(i).value === store.scanHome + data.rule
        verify(found, "the chosen item is a rule")
    }
}
