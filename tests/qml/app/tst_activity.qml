import QtQuick
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// My Activity over a real state: empty before any run, then the history of a real cleanup.
TestCase {
    id: testCase
    name: "MyActivity"
    width: 1100
    height: 720
    when: windowShown
    visible: true

    Component {
        id: pageComponent
        TintBackground {
            property alias page: page
            width: 1100
            height: 720
            module: "myActivity"
            MyActivityScreen {
                id: page
                anchors.fill: parent
            }
        }
    }
    ScreenShots {
        id: shots
    }

    property var store: null

    function init() {
        store = testSupport.makeStore(true);
        store.bootNow();
        tryVerify(() => store.hasDatabase, testSupport.patience);
    }
    function cleanup() {
        testSupport.waitForIdle();
        testSupport.destroyStore(store);
        store = null;
    }
    function show() {
        const frame = createTemporaryObject(pageComponent, testCase);
        frame.page.store = store;
        frame.page.presenter.load();
        tryVerify(() => frame.page.presenter.loaded, testSupport.patience);
        waitForRendering(frame);
        return frame;
    }

    function test_emptyHistory() {
        const frame = show();
        verify(findChild(frame.page, "emptyText").visible);
        verify(!findChild(frame.page, "tiles").visible);
        verify(!findChild(frame.page, "monthList").visible);
        compare(findChild(frame.page, "healthText").text, "System health · 0");
        compare(findChild(frame.page, "healthBadge").score, "unknown");
        // No Omnisweep yet: the assistant suggests one.
        verify(findChild(frame.page, "suggestions").visible);
        shots.take(testCase, frame, "activity-empty");
    }

    function test_historyOfARealRun() {
        store.scan("cleanup");
        const run = store.moduleRun("cleanup");
        tryCompare(run, "phase", "results", testSupport.patience);
        store.clean("cleanup", ["system_junk"]);
        tryCompare(run, "phase", "done", testSupport.patience);
        verify(testSupport.waitForIdle());
        const frame = show();
        verify(!findChild(frame.page, "emptyText").visible);
        verify(findChild(frame.page, "tiles").visible);
        compare(frame.page.presenter.runs, 1);
        const months = frame.page.presenter.months;
        compare(months.length, 1);
        compare(months[0].runs, "1 runs");
        shots.take(testCase, frame, "activity-history");
    }

    function test_aSuggestionOpensItsModuleAndScans() {
        store.selection = "myActivity";
        const frame = show();
        // No Omnisweep yet: its button opens Omnisweep and starts the scan there.
        mouseClick(findChild(frame.page, "suggestion_omnisweep"));
        compare(store.selection, "omnisweep");
        const run = store.moduleRun("omnisweep");
        verify(run.phase !== "idle");
        tryVerify(() => run.phase !== "scanning", testSupport.patience);
    }

    function test_emptyTrashAsksFirst() {
        const trash = testSupport.trashRoot();
        testSupport.writeFile(trash + "/files/old.txt", "old");
        testSupport.writeFile(trash + "/info/old.txt.trashinfo", "[Trash Info]\n");
        const frame = show();
        const monitors = store.monitors;
        // The Trash suggestion asks before anything is deleted.
        frame.page.assistant.emptyTrashRequested();
        const sheet = findChild(frame.page, "confirmEmpty");
        verify(sheet.visible);
        mouseClick(findChild(frame.page, "cancelEmpty"));
        verify(!sheet.visible);
        verify(!monitors.emptyingTrash);
        verify(testSupport.exists(trash + "/files/old.txt"));
        frame.page.assistant.emptyTrashRequested();
        mouseClick(findChild(frame.page, "confirmEmptyButton"));
        verify(!sheet.visible);
        tryVerify(() => !monitors.emptyingTrash && !testSupport.exists(trash + "/files/old.txt"), testSupport.patience);
        verify(!testSupport.exists(trash + "/info/old.txt.trashinfo"));
        compare(monitors.trashBytes, 0);
    }
}
