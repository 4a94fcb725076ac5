/*
 * Drives an OrbiscopeController over a small tree held in memory and checks what it then reports.
 * The controller asks for a level through the callback given to setLoadLevel(); FakeTree answers
 * by writing the level's children, trail and parent into the store, and the tests read the
 * controller's view of that store. Ticks outlive a change of level, while counts, sizes and the
 * confirmation cover the level on screen, so several tests tick on one level and check on another.
 */
#include "screens/orbiscope/OrbiscopeController.h"

#include "app/StoreFixture.h"
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "models/IgnoreRule.h"
#include "state/ModuleRun.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <map>
#include <string>
#include <vector>

namespace kestrova::app::test {
namespace {

// A disk-map tree held in memory; levels are loaded into the store at once, as the store's own
// loadSpace would after its query.
class FakeTree {
public:
    void add(int64_t id, std::optional<int64_t> parent, std::string name, bool isDir, int64_t bytes,
             bool isProtected = false, std::string path = {}) {
        SpaceNode node;
        node.id = id;
        node.parentId = parent;
        node.name = name;
        // An explicit path wins; otherwise the path is built from the parent's, so node 211 gets
        // /data/A/A1/deep. A parent must be added before its children, because at() throws for an
        // unknown id.
        node.path = path.empty() ? (parent ? nodes_.at(*parent).path + "/" + name : "/" + name) : path;
        node.isDir = isDir;
        node.bytes = bytes;
        node.protected_ = isProtected;
        nodes_[id] = node;
        order_.push_back(id);
    }

    // Fills the store before it returns, so a test can check the new level right after open(),
    // up() or goForward() without waiting.
    void load(AppStore& store, std::optional<int64_t> id) {
        ++loads;
        if (!id)
            id = root;
        std::vector<SpaceNode> trail;
        // Walks from the level up to the node without a parent and puts each one in front, so the
        // trail runs from the root down: 1, 2, 21 for level 21.
        for (std::optional<int64_t> at = id; at; at = nodes_.at(*at).parentId)
            trail.insert(trail.begin(), nodes_.at(*at));
        std::vector<SpaceNode> children;
        for (auto childId : order_)
            if (nodes_.at(childId).parentId == id)
                children.push_back(nodes_.at(childId));
        // Largest first; the sort is stable, so children of equal size keep the order in which
        // they were added.
        std::stable_sort(children.begin(), children.end(),
                         [](const SpaceNode& a, const SpaceNode& b) { return a.bytes > b.bytes; });
        store.setSpaceChildren(std::move(children));
        store.setSpaceTrail(trail);
        // The last trail entry is the opened level itself. The trail holds at least that one node,
        // since a missing id was replaced by the root above.
        store.setSpaceParent(trail.back());
    }

    int64_t root = 1;
    // Lets a test show that a call asked for no level at all, which the level on screen alone
    // could not prove.
    int loads = 0;

private:
    std::map<int64_t, SpaceNode> nodes_;
    std::vector<int64_t> order_;
};

class OrbiscopeControllerTest : public StoreFixture {
protected:
    FakeTree tree;
    OrbiscopeController controller;

    void SetUp() override {
        // root(1): A(2) 500, B(3) 300, f(4) 100, P(5) 50 protected, the home folder(6) 40
        //   A(2): A1(21) 200, a.txt(22) 100;  A1(21): deep(211) 10;  B(3): b(31) 30
        tree.add(1, std::nullopt, "data", true, 990);
        tree.add(2, 1, "A", true, 500);
        tree.add(3, 1, "B", true, 300);
        tree.add(4, 1, "f", false, 100);
        // Locked by its own flag, while its path is an ordinary one under /data.
        tree.add(5, 1, "P", true, 50, true);
        // Carries no protected flag: it is the real home path that makes this item untickable, so
        // the two reasons for a lock are tested apart.
        tree.add(6, 1, "home", true, 40, false, SafetyRules::home());
        tree.add(21, 2, "A1", true, 200);
        tree.add(22, 2, "a.txt", false, 100);
        tree.add(211, 21, "deep", false, 10);
        tree.add(31, 3, "b", false, 30);
        makeStore();
        // The store is looked up when a level is loaded, not when the callback is set.
        controller.setLoadLevel([this](std::optional<int64_t> id) { tree.load(*store, id); });
        controller.setStore(store.get());
        tree.load(*store, std::nullopt);
    }

    // Gives -1 both without a parent and for a parent without an id; no node of the tree has that
    // id.
    int64_t level() const { return store->spaceParent() ? store->spaceParent()->id.value_or(-1) : -1; }
};

TEST_F(OrbiscopeControllerTest, FaceFollowsThePhaseOfTheRun) {
    using Phase = ModuleRun::Phase;
    // Idle and scanning have faces of their own; the four later phases share the map, so it stays
    // on screen while a removal runs.
    const std::pair<Phase, const char*> cases[] = {
        {Phase::idle, "start"},  {Phase::scanning, "scanning"}, {Phase::results, "map"},
        {Phase::manager, "map"}, {Phase::running, "map"},       {Phase::done, "map"},
    };
    for (const auto& [phase, face] : cases) {
        store->run(Module::orbiscope)->setPhase(phase);
        EXPECT_EQ(controller.face(), face);
    }
    // A run started over is a new run: the controller follows it.
    store->startOver(Module::orbiscope);
    // The loop ended in the done phase with the map showing, so "start" can only come from the new
    // run.
    EXPECT_EQ(controller.face(), "start");
}

// A scan that failed leaves the start face saying why, as the other modules' start faces do; the
// next scan clears it. It said nothing: the face stayed as it was.
TEST_F(OrbiscopeControllerTest, TheStartFaceSaysWhyTheLastScanFailed) {
    auto* run = store->run(Module::orbiscope);
    // An invalid QVariant means there is nothing to say, before a failure and again once the error
    // is gone.
    EXPECT_FALSE(controller.lastScan().isValid());
    QSignalSpy faces(&controller, &OrbiscopeController::faceChanged);
    run->setError(std::string("Permission denied"));
    EXPECT_EQ(controller.lastScan().toString(), "Last attempt failed: Permission denied");
    // At least one signal is needed for the face to be read again; more than one does no harm.
    EXPECT_GE(faces.count(), 1);
    run->setError(std::nullopt);
    EXPECT_FALSE(controller.lastScan().isValid());
}

// Up pushes the level it leaves, forward pops it; opening any level empties the stack.
TEST_F(OrbiscopeControllerTest, TrailRules) {
    enum Kind { open, up, forward };
    struct Step {
        Kind kind;
        // Read for open steps only; {up} and {forward} leave it at 0.
        int64_t id = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int64_t level;
        // The level left last is at the back. Opening 2 and 21 and going up twice pushes 21, then
        // 2, giving {21, 2}; forward takes 2 first and leaves {21}.
        std::vector<int64_t> forwardStack;
    };
    const Case cases[] = {
        {"up on the root level changes nothing", {{up}}, 1, {}},
        {"up from B's level shows the root", {{open, 3}, {up}}, 1, {3}},
        {"forward after up returns", {{open, 3}, {up}, {forward}}, 3, {}},
        {"two ups stack both levels", {{open, 2}, {open, 21}, {up}, {up}}, 1, {21, 2}},
        {"forward retraces them in order", {{open, 2}, {open, 21}, {up}, {up}, {forward}}, 2, {21}},
        {"and to the end", {{open, 2}, {open, 21}, {up}, {up}, {forward}, {forward}}, 21, {}},
        {"forward at the end changes nothing", {{open, 2}, {forward}}, 2, {}},
        {"opening a level after up empties the stack", {{open, 2}, {up}, {open, 3}}, 3, {}},
        {"a breadcrumb entry opens its level too", {{open, 2}, {open, 21}, {up}, {open, 1}}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null QVariant opens the root. It also empties the forward stack, which the previous
        // case may have left filled, as all cases share one controller.
        controller.open(QVariant());
        ASSERT_EQ(level(), 1);
        for (const auto& step : c.steps) {
            if (step.kind == open)
                controller.open(qint64(step.id));
            else if (step.kind == up)
                controller.up();
            else
                controller.goForward();
        }
        EXPECT_EQ(level(), c.level);
        EXPECT_EQ(controller.forwardStack(), c.forwardStack);
        EXPECT_EQ(controller.canGoForward(), !c.forwardStack.empty());
        // Up is offered everywhere but on the root.
        EXPECT_EQ(controller.canGoUp(), c.level != 1);
    }
}

TEST_F(OrbiscopeControllerTest, UpWithoutAParentIdChangesNothing) {
    controller.open(qint64(2));
    // Only the id is removed; the copy still has its parentId of 1. up() would know where to go,
    // but not which level to push for the way forward.
    auto parent = *store->spaceParent();
    parent.id.reset();
    store->setSpaceParent(parent);
    // Taken after open(), which loads a level itself.
    const int loads = tree.loads;
    controller.up();
    EXPECT_EQ(tree.loads, loads);
    EXPECT_TRUE(controller.forwardStack().empty());
}

TEST_F(OrbiscopeControllerTest, BreadcrumbAndTitleNameTheLevels) {
    controller.open(qint64(21));
    const QVariantList trail = controller.trail();
    ASSERT_EQ(trail.size(), 3);
    EXPECT_EQ(trail[0].toMap()["title"], "data");
    EXPECT_EQ(trail[2].toMap()["title"], "A1");
    // Just the last entry, the level on screen, is marked as current.
    EXPECT_FALSE(trail[1].toMap()["current"].toBool());
    EXPECT_TRUE(trail[2].toMap()["current"].toBool());
    EXPECT_EQ(controller.levelTitle(), "A1");

    auto nameless = *store->spaceParent();
    nameless.name.clear();
    // The trail and the parent are set separately because the breadcrumb and the title are both
    // checked for the "/" that stands in for an empty name.
    store->setSpaceTrail({nameless});
    store->setSpaceParent(nameless);
    EXPECT_EQ(controller.trail()[0].toMap()["title"], "/");
    EXPECT_EQ(controller.levelTitle(), "/");
    // The trail is still set here, yet the title is empty: it follows the parent alone, and a
    // missing parent is not the same as a nameless one.
    store->setSpaceParent(std::nullopt);
    EXPECT_EQ(controller.levelTitle(), "");
}

TEST_F(OrbiscopeControllerTest, TickingSkipsProtectedAndDeniedItems) {
    struct Case {
        int64_t id;
        bool tickable;
    };
    // 5 is flagged as protected, 6 is the home folder, and 31 belongs to B while the root is on
    // screen. Toggling any of these is ignored.
    const Case cases[] = {{2, true}, {4, true}, {5, false}, {6, false}, {31, false}}; // 31: another level
    for (const auto& c : cases) {
        controller.toggle(c.id);
        EXPECT_EQ(controller.selectedIds().contains(c.id), c.tickable) << c.id;
    }
    std::map<qint64, QString> states;
    for (const auto& row : controller.rows()->rows())
        states[row["nodeId"].toLongLong()] = row["checkState"].toString();
    EXPECT_EQ(states,
              (std::map<qint64, QString>{{2, "on"}, {3, "off"}, {4, "on"}, {5, "locked"}, {6, "locked"}}));
    // A second toggle takes the tick away and leaves the other ticked item alone.
    controller.toggle(2);
    EXPECT_EQ(controller.selectedIds(), std::set<int64_t>{4});
}

// Select All takes every tickable child of the level on screen and drops what was ticked elsewhere.
TEST_F(OrbiscopeControllerTest, SelectAllReplacesTheSelectionWithTheLevel) {
    controller.open(qint64(2));
    controller.toggle(21);
    controller.open(QVariant());
    controller.selectAll();
    EXPECT_EQ(controller.selectedIds(), (std::set<int64_t>{2, 3, 4}));
    // 500 + 300 + 100. The 50 and 40 bytes of the locked items are left out, and so are the 200 of
    // A1, ticked earlier on A's level.
    EXPECT_EQ(controller.selectedBytes(), 900);
    settle(); // the level's locked children are now known from the worker: the same answer
    controller.selectAll();
    EXPECT_EQ(controller.selectedIds(), (std::set<int64_t>{2, 3, 4})); // and it never clears
}

// The bar, the confirmation and the removal count the ticked items of the level on screen only.
TEST_F(OrbiscopeControllerTest, SelectionSizeAndConfirmationCoverTheLevelOnScreen) {
    struct Case {
        const char* name;
        std::vector<int64_t> level; // opened in turn, ticking the ids after each
        std::vector<std::vector<int64_t>> ticks;
        // The whole selection over all levels, whereas count and bytes cover the last opened
        // level. With 21 and 22 ticked on A and 31 on B, three are ticked, but B's level counts
        // one item of 30 bytes.
        size_t ticked;
        int count;
        qint64 bytes;
        const char* title;
    };
    const Case cases[] = {
        {"nothing ticked", {1}, {{}}, 0, 0, 0, "Move 0 items (0 bytes) to the Trash?"},
        {"two on the root", {1}, {{2, 4}}, 2, 2, 600, "Move 2 items (600 bytes) to the Trash?"},
        {"two on A, one on B", {2, 3}, {{21, 22}, {31}}, 3, 1, 30, "Move 1 items (30 bytes) to the Trash?"},
        {"ticked elsewhere only", {2, 3}, {{21}, {}}, 1, 0, 0, "Move 0 items (0 bytes) to the Trash?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case ticked. selectAll() swaps ticks made on other levels for
        // those of the root, and toggling each of these then leaves nothing. This works only with
        // the root on screen.
        controller.selectAll();
        for (const auto& node : store->spaceChildren())
            if (controller.selectedIds().contains(*node.id))
                controller.toggle(*node.id);
        ASSERT_TRUE(controller.selectedIds().empty());
        for (size_t i = 0; i < c.level.size(); ++i) {
            controller.open(qint64(c.level[i]));
            for (auto id : c.ticks[i])
                controller.toggle(id);
        }
        EXPECT_EQ(controller.selectedIds().size(), c.ticked);
        EXPECT_EQ(controller.selectedCount(), c.count);
        EXPECT_EQ(controller.selectedBytes(), c.bytes);
        // Gigabytes are decimal here: 600 bytes are 0.0000006.
        EXPECT_DOUBLE_EQ(controller.storageSelected(), double(c.bytes) / 1e9);
        EXPECT_EQ(controller.confirmTitle(), c.title);
        // Back to the root, which the clearing at the start of the next case relies on.
        controller.open(QVariant());
    }
}

// A ticked item put on the ignore list after it was ticked stays when the removal comes: the
// question leaves it out as soon as the list is read again.
TEST_F(OrbiscopeControllerTest, ConfirmationLeavesOutWhatTheIgnoreListKeeps) {
    boot();
    tree.load(*store, std::nullopt);
    controller.toggle(2);
    controller.toggle(4);
    ASSERT_EQ(controller.confirmTitle(), "Move 2 items (600 bytes) to the Trash?");
    // Made after the ticks, so it records only what the ignore list causes.
    QSignalSpy changes(&controller, &OrbiscopeController::selectionChanged);
    store->db()->write({}, [](Connection& connection) {
        // The rule names "other" and not this module, yet it still holds back item 4. Its 100
        // bytes leave the total, so 600 becomes 500.
        IgnoreRule rule("other", "path", "/data/f", "settings");
        connection.insert(rule);
    });
    store->reloadIgnoreList();
    // The list is read again in the background, so the new title has to be waited for.
    ASSERT_TRUE(waitFor([&] { return controller.confirmTitle() == "Move 1 items (500 bytes) to the Trash?"; }))
        << controller.confirmTitle().toStdString();
    // The dialog's title follows the list.
    EXPECT_FALSE(changes.isEmpty());
    // What is ticked is still the user's choice.
    EXPECT_EQ(controller.selectedCount(), 2);
}

// Ticking changes check states in place: the rows on screen are not made anew.
TEST_F(OrbiscopeControllerTest, RowModelChangesOnlyTheTickedRow) {
    // Checks the model's signals and indexes through every change below and aborts the test on the
    // first broken rule.
    QAbstractItemModelTester tester(controller.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(controller.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(controller.rows(), &QAbstractItemModel::dataChanged);
    controller.toggle(3);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    // The first argument of dataChanged is the top left index, here the ticked row.
    const QModelIndex changed = changes[0][0].toModelIndex();
    EXPECT_EQ(controller.rows()->data(changed, OrbiscopeRowModel::nodeIdRole), QVariant(qint64(3)));
    EXPECT_EQ(controller.rows()->data(changed, OrbiscopeRowModel::checkStateRole), QVariant("on"));
    controller.open(qint64(2));
    // Another level does replace all rows, and does so in a single reset.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(controller.rows()->rowCount(), 2);
}

TEST_F(OrbiscopeControllerTest, ListShowsFourteenRowsAndCountsTheRest) {
    struct Case {
        int children;
        int rows;
        const char* more;
        int bubbles;
    };
    const Case cases[] = {
        {0, 0, "", 0}, {14, 14, "", 14}, {15, 14, "1 more items", 15}, {60, 14, "46 more items", 40}};
    for (const auto& c : cases) {
        std::vector<SpaceNode> children;
        for (int i = 0; i < c.children; ++i) {
            SpaceNode node;
            // Ids from 1000 up stay clear of those in the tree.
            node.id = 1000 + i;
            node.name = "item" + std::to_string(i);
            node.path = "/data/item" + std::to_string(i);
            // Sizes fall with the index, so the children are already ordered largest first, as a
            // loaded level would be.
            node.bytes = 10000 - i;
            children.push_back(node);
        }
        if (c.children > 0)
            children.back().bytes = 0; // not drawn as a bubble, still listed and counted
        store->setSpaceChildren(children);
        EXPECT_EQ(controller.rows()->rowCount(), c.rows) << c.children;
        EXPECT_EQ(controller.moreText(), c.more) << c.children;
        EXPECT_EQ(controller.itemCount(), c.children);
        // The child with 0 bytes gets no bubble and the rest stop at 40: 15 children give 14
        // bubbles, 60 give 40.
        EXPECT_EQ(controller.bubbles().size(), std::min(std::max(c.children - 1, 0), 40)) << c.children;
        controller.selectAll();
        EXPECT_EQ(controller.selectedCount(), c.children); // rows beyond the 14th included
    }
}

TEST_F(OrbiscopeControllerTest, StorageBarFiguresComeFromTheFileSystem) {
    struct Case {
        const char* name;
        int result;
        fsblkcnt_t blocks, available;
        unsigned long blockSize;
        int64_t used, total;
        double totalGB;
    };
    const Case cases[] = {
        {"a volume a quarter free", 0, 1000000, 250000, 4096, 3072000000, 4096000000, 4.096},
        {"an empty volume", 0, 1000, 1000, 512, 0, 512000, 0.000512},
        {"a failed read", -1, 1000, 10, 4096, 0, 0, 1e-9},
        {"no blocks", 0, 0, 0, 4096, 0, 0, 1e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string asked;
        // Setting the function reads the figures at once, as the checks below need no other call.
        // It refers to this pass's variables, so it must be replaced before anything reads the
        // figures later; the next pass or the reset after the loop does that.
        controller.setStatFs([&](const char* path, struct statvfs* out) {
            asked = path;
            out->f_blocks = c.blocks;
            out->f_bavail = c.available;
            // Free blocks differ from available ones on purpose: a figure computed from f_bfree
            // would be 10 blocks off.
            out->f_bfree = c.available + 10;
            out->f_frsize = c.blockSize;
            return c.result;
        });
        EXPECT_EQ(asked, store->orbiscopeLocation().toLocalFile().toStdString());
        EXPECT_EQ(controller.capacity().used, c.used);
        EXPECT_EQ(controller.capacity().purgeable, 0);
        EXPECT_EQ(controller.capacity().total, c.total);
        EXPECT_DOUBLE_EQ(controller.storageUsed(), double(c.used) / 1e9);
        EXPECT_DOUBLE_EQ(controller.storageTotal(), c.totalGB);
        EXPECT_DOUBLE_EQ(controller.storagePurgeable(), 0);
    }
    // The real file system of the folder: something is there.
    controller.setStatFs({});
    // An empty function brings back the real call.
    EXPECT_GT(controller.capacity().total, 0);
    EXPECT_GE(controller.capacity().total, controller.capacity().used);
}

TEST_F(OrbiscopeControllerTest, ProgressLineWritesTheHomeAsTilde) {
    const std::string userHome = SafetyRules::home();
    const std::pair<std::string, QString> cases[] = {
        {userHome + "/Documents/report", "12 items · ~/Documents/report"},
        {"/etc/ssl", "12 items · /etc/ssl"},
        {"", "12 items · "},
    };
    auto* run = store->run(Module::orbiscope);
    // For this module the run's byte counter carries the number of items scanned, hence "12
    // items".
    run->setProgressBytes(12);
    for (const auto& [message, line] : cases) {
        run->setProgressMessage(message);
        EXPECT_EQ(controller.progressLine(), line);
    }
}

// A hovered id belongs to the level being left, so both opening a level and going up must drop it.
TEST_F(OrbiscopeControllerTest, HoverIsClearedByEveryLevelChange) {
    controller.setHovered(qint64(2));
    EXPECT_EQ(controller.hovered(), QVariant(qint64(2)));
    controller.open(qint64(2));
    EXPECT_TRUE(controller.hovered().isNull());
    controller.setHovered(qint64(21));
    controller.up();
    EXPECT_TRUE(controller.hovered().isNull());
}

TEST_F(OrbiscopeControllerTest, QuickLookAndRevealActOnTheRowsItem) {
    QString revealed;
    // Catches the path in the test in place of the real reveal action.
    controller.setReveal([&](const QString& path) { revealed = path; });
    controller.reveal(4);
    EXPECT_EQ(revealed, "/data/f");
    controller.quickLook(4);
    EXPECT_EQ(controller.quickLookPath(), "/data/f");
    // Closing is an empty path, and the info goes with it.
    controller.setQuickLookPath({});
    EXPECT_TRUE(controller.quickLookInfo().isEmpty());
    controller.quickLook(4); // the same row opens it again
    EXPECT_EQ(controller.quickLookPath(), "/data/f");
    // An unknown id leaves the open preview as it is and does not close it.
    controller.quickLook(999); // not on this level
    EXPECT_EQ(controller.quickLookPath(), "/data/f");
}

} // namespace
} // namespace kestrova::app::test
