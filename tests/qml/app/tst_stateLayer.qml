import QtQuick
import QtTest
import Kestrova.State

// The state layer as a screen reaches it: module descriptions, preferences, finding lists a
// screen makes and filters itself, and the monitor with Empty Trash.
TestCase {
    id: testCase
    name: "StateLayer"

    Component {
        id: specComponent
        ModuleSpec {}
    }
    Component {
        id: filterComponent
        FindingFilterModel {}
    }

    Component {
        id: ignoreComponent
        IgnoreRuleModel {}
    }
    Component {
        id: historyComponent
        ActivityHistoryModel {}
    }
    Component {
        id: logComponent
        RunLogModel {}
    }

    Component {
        id: recommendationsComponent
        RecommendationList {}
    }
    Component {
        id: actionsComponent
        PlatformActions {}
    }
    Component {
        id: bindingComponent
        QtObject {
            property var store
            property var cleanupRun: store.runs["cleanup"]
            property int tasks: store.cocktailAvailable
        }
    }

    property var store: null

    function init() {
        store = testSupport.makeStore(true)
        store.bootNow()
        tryVerify(() => store.hasDatabase, testSupport.patience)
    }
    function cleanup() {
        testSupport.destroyStore(store)
        store = null
    }

    function test_moduleSpec() {
        const spec = createTemporaryObject(specComponent, testCase, {module: "cleanup"})
        verify(spec.valid)
        compare(spec.core, "cleanup")
        compare(spec.actionTitle, "Clean Up")
        compare(spec.categories.length, 4)
        compare(spec.categories[2].category, "trash")
        verify(spec.categories[2].warning)
        compare(spec.liveCategories, ["system_junk", "mail_attachments", "trash"])
        spec.module = "heapwise"
        verify(spec.needsLocation)
        compare(spec.core, "clutter")
        spec.module = "orbiscope"
        verify(!spec.valid)
    }

    function test_defaults() {
        const defaults = store.defaults
        verify(defaults.cleanupPolicyTrash)
        const seen = []
        defaults.cleanupPolicyTrashChanged.connect(() => seen.push(defaults.cleanupPolicyTrash))
        defaults.cleanupPolicyTrash = false
        compare(seen, [false])
        compare(store.cleanupPolicy, "delete")
        defaults.toolsFavorites = "scan,clean"
        compare(defaults.toolsFavorites, "scan,clean")
        defaults.menuEnabled = false
        verify(!defaults.menuEnabled)
    }

    function test_findingListMadeFilteredReloadedAndDestroyed() {
        store.scan("cleanup")
        const run = store.moduleRun("cleanup")
        tryCompare(run, "phase", "results", testSupport.patience)
        const list = createTemporaryObject(filterComponent, testCase, {run: run})
        tryVerify(() => !list.busy && list.count > 0, testSupport.patience)
        const all = list.count
        list.categories = ["system_junk"]
        list.sortKey = "name"
        list.ascending = true
        tryVerify(() => !list.busy, testSupport.patience)
        verify(list.count > 0 && list.count < all)
        // A reload of the results (ticking the category) reaches the list by itself.
        store.setAll("cleanup", "system_junk", true)
        tryVerify(() => !list.busy && list.selectedCount === list.count, testSupport.patience)
        list.search = "no such finding anywhere"
        tryVerify(() => !list.busy && list.count === 0, testSupport.patience)
        // Destroyed while a pass is under way: its result is dropped.
        const doomed = filterComponent.createObject(testCase, {run: run, search: "cache"})
        verify(doomed.busy)
        doomed.destroy()
        verify(testSupport.waitForIdle())
    }

    function test_monitorFieldsAndEmptyTrash() {
        const monitor = store.monitors
        compare(monitor.cpuLoad, undefined)
        const root = testSupport.trashRoot()
        testSupport.writeFile(root + "/files/old.txt", "old")
        testSupport.writeFile(root + "/info/old.txt.trashinfo", "[Trash Info]\n")
        monitor.measureTrashNow()
        tryVerify(() => monitor.trashBytes > 0, testSupport.patience)
        const results = []
        monitor.trashEmptied.connect((removed, failed, error) => results.push([removed, failed]))
        monitor.emptyTrash()
        verify(monitor.emptyingTrash)
        tryCompare(monitor, "emptyingTrash", false, testSupport.patience)
        // Whatever earlier tests of this run trashed goes too.
        compare(results.length, 1)
        verify(results[0][0] >= 1)
        compare(results[0][1], 0)
        compare(monitor.trashBytes, 0)
        verify(!testSupport.exists(root + "/info/old.txt.trashinfo"))
        monitor.start()
        tryVerify(() => monitor.hasReading, testSupport.patience)
        verify(monitor.ramTotal > 0)
        verify(monitor.uptimeSeconds > 0)
        verify(monitor.topProcesses.length <= 5)
        monitor.stop()
        verify(!monitor.running)
    }

    function test_databaseListsMadeReloadedAndDestroyed() {
        const rules = createTemporaryObject(ignoreComponent, testCase, {store: store})
        verify(rules.loading)
        tryVerify(() => !rules.loading, testSupport.patience)
        const defaults = rules.count
        verify(defaults > 0)
        verify(!rules.hasUserRules)
        rules.add(store.scanHome + "/Projects")
        tryVerify(() => !rules.loading && rules.count === defaults + 1, testSupport.patience)
        verify(rules.hasUserRules)
        compare(rules.get(defaults).value, store.scanHome + "/Projects")
        rules.reset()
        tryVerify(() => !rules.loading && rules.count === defaults, testSupport.patience)

        // A removal fills the history and its run's log sheet.
        store.scan("cleanup")
        const run = store.moduleRun("cleanup")
        tryCompare(run, "phase", "results", testSupport.patience)
        store.setAll("cleanup", "system_junk", true)
        verify(testSupport.waitForIdle())
        store.clean("cleanup", ["system_junk"])
        tryCompare(run, "phase", "done", testSupport.patience)
        const history = createTemporaryObject(historyComponent, testCase, {store: store})
        tryVerify(() => !history.loading && history.count === 1, testSupport.patience)
        compare(history.totalRuns, 1)
        verify(history.totalItems > 0)
        const log = createTemporaryObject(logComponent, testCase, {store: store, runId: run.lastRun.id})
        tryVerify(() => !log.loading && log.count === history.totalItems, testSupport.patience)

        // Destroyed while its read is under way: the read's rows are dropped.
        const doomed = ignoreComponent.createObject(testCase, {store: store})
        verify(doomed.loading)
        doomed.destroy()
        verify(testSupport.waitForIdle())
    }

    function test_bindingsFollowStartOverAndSuggestionsFollowTheirInputs() {
        const holder = createTemporaryObject(bindingComponent, testCase, {store: store})
        const first = holder.cleanupRun
        verify(first === store.moduleRun("cleanup"))
        store.startOver("cleanup")
        verify(holder.cleanupRun !== first)
        verify(holder.cleanupRun === store.moduleRun("cleanup"))
        compare(holder.tasks, 0)

        const suggestions = createTemporaryObject(recommendationsComponent, testCase, {store: store})
        compare(suggestions.items[0].id, "omnisweep")
        const before = suggestions.count
        store.defaults.menuEnabled = false
        compare(suggestions.count, before + 1)
        verify(suggestions.run("menu"))
        verify(store.defaults.menuEnabled)
        compare(suggestions.count, before)

        const actions = createTemporaryObject(actionsComponent, testCase, {store: store})
        const capacity = actions.volumeCapacity(store.scanHome)
        verify(capacity.total > 0 && capacity.used <= capacity.total)
    }
}
