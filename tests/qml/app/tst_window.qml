import QtQuick
import QtQuick.Window
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// The root view over a real state: the content and title follow the selection, a new module gets
// a new screen, Start Over asks first, the start-up error shows above the content, and a module
// with ticked results shows the sidebar's dot.
TestCase {
    id: testCase
    name: "RootView"
    when: windowShown

    Component {
        id: windowComponent
        Window {
            property alias root: rootView
            property alias presenter: windowPresenter
            width: 1200
            height: 800
            visible: true
            WindowPresenter {
                id: windowPresenter
                store: rootView.store
            }
            RootView {
                id: rootView
                anchors.fill: parent
                badges: windowPresenter.badges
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
        return window
    }

    function content(window) {
        return findChild(window.root, "content").item
    }

    function test_selectionSwitchesScreens() {
        const window = bootedWindow()
        const store = window.root.store
        const title = findChild(window.root, "moduleTitle")
        compare(title.text, "Omnisweep")
        const rows = window.presenter.modulesMenu
        compare(rows.length, 9)
        for (let i = 0; i < rows.length; ++i) {
            window.presenter.selectPosition(i + 1)
            compare(store.selection, rows[i].module)
            compare(title.text, rows[i].title)
            verify(content(window) !== null, rows[i].module)
            tryCompare(findChild(window.root, "content"), "opacity", 1)
            tryCompare(findChild(window.root, "tintBackground"), "opacity", 1)
            testSupport.render(window, "window-" + rows[i].module)
        }
        // Cleanup and Protection share a screen type, yet a switch builds a new screen.
        store.selection = "cleanup"
        const first = content(window)
        first.showLog = true
        store.selection = "protection"
        const second = content(window)
        verify(first !== second)
        verify(!second.showLog)
        testSupport.destroyStore(store)
    }

    function test_startOverAsksFirstAndBadgesFollowTheTicks() {
        const window = bootedWindow()
        const store = window.root.store
        store.selection = "cleanup"
        const startOver = findChild(window.root, "startOverButton")
        verify(!startOver.visible)
        store.scan("cleanup")
        const run = store.moduleRun("cleanup")
        tryCompare(run, "phase", "results", testSupport.patience)
        verify(testSupport.waitForIdle())
        tryVerify(() => startOver.visible)
        // The title sits midway between Start Over and the health pill, not on the bar's centre.
        const title = findChild(window.root, "moduleTitle")
        const badge = findChild(window.root, "healthBadge")
        tryVerify(() => Math.abs((title.x - startOver.x - startOver.width) - (badge.x - title.x - title.width)) <= 1)
        verify(Math.abs(title.x + title.width / 2 - title.parent.width / 2) > 1)
        verify(run.selectedCount > 0)
        compare(window.presenter.badges, ["cleanup"])

        mouseClick(startOver)
        const dialog = findChild(window.root, "startOverConfirmation")
        tryVerify(() => dialog.opened)
        compare(dialog.title, "Discard these results and scan again?")
        // What is behind the question is dimmed, and the way out comes before the action.
        const backdrop = findChild(dialog.parent, "dialogBackdrop")
        verify(backdrop !== null && backdrop.visible && backdrop.color.a >= 0.3)
        const cancel = findChild(dialog.contentItem, "cancelButton")
        const confirm = findChild(dialog.contentItem, "confirmButton")
        verify(cancel.mapToItem(null, 0, 0).x < confirm.mapToItem(null, 0, 0).x)
        // Starting over deletes no file: its action has the ordinary look, not the danger colour.
        compare(confirm.variant, "primary")
        verify(!Qt.colorEqual(confirm.fillColor, Tokens.color.danger))
        testSupport.render(window, "window-start-over")
        mouseClick(findChild(dialog.contentItem, "cancelButton"))
        tryVerify(() => !dialog.visible)
        compare(run.phase, "results")
        verify(run.session !== null && run.session !== undefined)

        mouseClick(startOver)
        tryVerify(() => dialog.opened)
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        tryVerify(() => store.moduleRun("cleanup").phase === "idle", testSupport.patience)
        tryVerify(() => !startOver.visible)
        compare(window.presenter.badges, [])
        testSupport.destroyStore(store)
    }

    Component {
        id: questionComponent
        ConfirmDialog {
            property int confirms: 0
            title: "Question?"
            confirmTitle: "Go"
            onConfirmed: confirms++
        }
    }

    // Every question can be answered from the keyboard: Tab reaches the way out, then the action,
    // each with its focus ring, and Space presses the one reached; Return presses the action,
    // except where it deletes for good: there Return is the way out.
    function test_questionAnsweredFromTheKeyboard_data() {
        return [
            { tag: "ordinary, Tab Tab Space", deletes: false, keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Space], confirms: 1 },
            { tag: "ordinary, Tab Space", deletes: false, keys: [Qt.Key_Tab, Qt.Key_Space], confirms: 0 },
            { tag: "ordinary, Return", deletes: false, keys: [Qt.Key_Return], confirms: 1 },
            { tag: "ordinary, Enter", deletes: false, keys: [Qt.Key_Enter], confirms: 1 },
            { tag: "ordinary, Return on the way out", deletes: false, keys: [Qt.Key_Tab, Qt.Key_Return], confirms: 1 },
            { tag: "deleting, Return", deletes: true, keys: [Qt.Key_Return], confirms: 0 },
            { tag: "deleting, Return on the action", deletes: true, keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Return], confirms: 0 },
            { tag: "deleting, Tab Tab Space", deletes: true, keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Space], confirms: 1 },
        ]
    }
    function test_questionAnsweredFromTheKeyboard(data) {
        const window = testCase.Window.window
        window.requestActivate()
        tryVerify(() => window.active, 5000)
        const dialog = createTemporaryObject(questionComponent, testCase, { deletesForGood: data.deletes })
        dialog.open()
        tryVerify(() => dialog.opened)
        const cancel = findChild(dialog.contentItem, "cancelButton")
        const confirm = findChild(dialog.contentItem, "confirmButton")
        verify(!findChild(cancel, "focusRing").visible && !findChild(confirm, "focusRing").visible,
               "no ring before the keyboard is used")
        const reached = []
        for (const key of data.keys) {
            keyClick(key)
            if (key === Qt.Key_Tab) {
                const focused = cancel.activeFocus ? cancel : confirm.activeFocus ? confirm : null
                verify(focused !== null, "Tab reaches a button")
                verify(findChild(focused, "focusRing").visible, "the button Tab reached shows its ring")
                reached.push(focused.objectName)
            }
        }
        compare(reached, data.keys.filter(k => k === Qt.Key_Tab).map((k, i) => ["cancelButton", "confirmButton"][i]))
        tryVerify(() => !dialog.visible, 3000, "the question is answered")
        compare(dialog.confirms, data.confirms)
    }

    function test_bootErrorShowsAboveTheContent_data() {
        return [
            { tag: "database", text: "Couldn't open the local database: disk full", picture: "window-boot-error" },
        ]
    }

    function test_bootErrorShowsAboveTheContent(data) {
        const window = bootedWindow()
        const store = window.root.store
        const line = findChild(window.root, "bootError")
        verify(!line.visible)
        testSupport.setBootError(store, data.text)
        verify(line.visible)
        compare(line.text, data.text)
        verify(content(window) !== null)
        // The screen stays below the line once it has come in.
        tryCompare(findChild(window.root, "content"), "opacity", 1)
        const area = findChild(window.root, "content").parent
        compare(area.y, line.y + line.height)
        testSupport.render(window, data.picture)
        testSupport.setBootError(store, "")
        verify(!line.visible)
        testSupport.destroyStore(store)
    }

    function test_aStartThatWaitsSaysWhatForAndOffersNothingElse_data() {
        return [
            { tag: "closing", title: "Waiting for Wox Quorvanel to finish closing",
              text: "Wox Quorvanel is still storing what it did before it was quit. It opens here as soon as it is done." },
            { tag: "elsewhere", title: "Wox Quorvanel is open elsewhere",
              text: "Wox Quorvanel is already open for this user, in another session or on another display. "
                    + "Quit it there to use it here. It opens here by itself once it has been quit there." },
            { tag: "recovering", title: "Finishing an interrupted run",
              text: "Wox Quorvanel ended during a run last time. It is setting right and recording what that run "
                    + "left; on a folder of many files this can take a few minutes." },
        ]
    }

    function test_aStartThatWaitsSaysWhatForAndOffersNothingElse(data) {
        const window = bootedWindow()
        const store = window.root.store
        const panel = findChild(window.root, "startupPanel")
        const scan = findChild(content(window), "scanButton")
        verify(!panel.visible)
        verify(scan.visible)
        testSupport.setStartupWait(store, data.tag)
        verify(panel.visible)
        compare(findChild(panel, "startupTitle").text, data.title)
        compare(findChild(panel, "startupText").text, data.text)
        // No module, and no Scan that could do nothing.
        verify(!scan.visible)
        verify(!findChild(window.root, "moduleTitle").visible)
        testSupport.render(window, "window-startup-" + data.tag)
        testSupport.setStartupWait(store, "")
        verify(!panel.visible)
        verify(scan.visible)
        testSupport.destroyStore(store)
    }
}
