import QtQuick
import QtTest
import Kestrova.State
import Kestrova.Screens
import Kestrova.Design

// My Tools over a real state: the sections, search, the star and opening a tool.
TestCase {
    id: testCase
    name: "MyTools"
    width: 1100
    height: 760
    when: windowShown
    visible: true

    Component {
        id: pageComponent
        TintBackground {
            property alias page: page
            width: 1100
            height: 760
            module: "myTools"
            MyToolsScreen {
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
        waitForRendering(frame);
        return frame;
    }

    function test_sectionsSearchAndFavourites() {
        const frame = show();
        const presenter = frame.page.presenter;
        verify(!findChild(frame.page, "favoritesHeader").visible);
        compare(findChild(frame.page, "othersHeader").text, "All tools");
        compare(presenter.others.length, 14);
        // The star of Duplicates makes it a favourite.
        presenter.toggleFavorite("junk");
        presenter.toggleFavorite("dups");
        verify(findChild(frame.page, "favoritesHeader").visible);
        compare(findChild(frame.page, "othersHeader").text, "Everything else");
        compare(presenter.favorites.map(t => t.id), ["junk", "dups"]);
        shots.take(testCase, frame, "tools-favorites");
        const field = findChild(frame.page, "toolSearch");
        field.forceActiveFocus();
        keyClick(Qt.Key_M);
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_I);
        keyClick(Qt.Key_L);
        compare(presenter.search, "mail");
        compare(presenter.others.map(t => t.id), ["mail", "tasks"]);
    }

    function test_openingATool() {
        const frame = show();
        mouseClick(findChild(frame.page, "tool_trash"));
        compare(store.selection, "cleanup");
        const run = store.moduleRun("cleanup");
        compare(run.managerCategory, "trash");
        tryCompare(run, "phase", "results", testSupport.patience);
        store.selection = "myTools";
        mouseClick(findChild(frame.page, "tool_junk"));
        compare(run.phase, "manager");
        compare(run.managerCategory, "system_junk");
        store.selection = "myTools";
        mouseClick(findChild(frame.page, "tool_orbi"));
        compare(store.selection, "orbiscope");
        compare(store.moduleRun("orbiscope").phase, "idle");
    }

    function test_picture() {
        const frame = show();
        shots.take(testCase, frame, "tools");
    }
}
