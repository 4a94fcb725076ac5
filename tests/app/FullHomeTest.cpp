// The program on a home whose disk is full, as a user meets it: a home on a disk of its own (ext4
// with its 5 % for root, btrfs full to its last block, btrfs whose metadata is full), the program
// started there before while the disk had room or never, another program still appending to the
// disk or not. The program opens, every module's scan yields what the home holds, a delete run of
// what Cleanup found removes it with every item recorded, and the disk map maps the home; what
// waits in memory for room is stored once the disk has some. With the settings as they come (files
// go to the Trash), Clean Up finds the Trash has no room and asks to delete them for good instead,
// the setting left as it is. Each case runs as an ordinary user
// (nobody), in a program of its own started on the case (root may write into ext4's reserve).
#include "StoreFixture.h"
#include "database/AppDatabase.h"
#include "screens/module/ModuleScreenPresenter.h"
#include "screens/module/RunViews.h"
#include "support/AsNobody.h"
#include "support/FullDisk.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;

// Names the case a started program runs, and the disk it runs on.
constexpr const char* caseVariable = "KESTROVA_FULL_HOME_CASE";
constexpr const char* diskVariable = "KESTROVA_FULL_HOME_DISK";

enum class Full { ext4, btrfsLastBlock, btrfsMetadata };

struct Case {
    const char* name;
    Full full;
    bool startedBefore;
    bool writer;
    // The settings as they come: the Trash policy, which the window offers to set aside.
    bool asTheyCome = false;
};

const Case cases[] = {
    {"ext4_started_before", Full::ext4, true, false},
    {"ext4_never_started", Full::ext4, false, false},
    {"ext4_never_started_with_a_writer", Full::ext4, false, true},
    {"btrfs_last_block_started_before_with_a_writer", Full::btrfsLastBlock, true, true},
    {"btrfs_last_block_never_started", Full::btrfsLastBlock, false, false},
    {"btrfs_metadata_full_started_before", Full::btrfsMetadata, true, false},
    {"btrfs_metadata_full_never_started_with_a_writer", Full::btrfsMetadata, false, true},
    {"ext4_started_before_settings_as_they_come", Full::ext4, true, false, true},
    {"ext4_never_started_settings_as_they_come", Full::ext4, false, false, true},
    {"btrfs_last_block_never_started_settings_as_they_come_with_a_writer", Full::btrfsLastBlock, false, true, true},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class FullHomeTest : public ::testing::TestWithParam<Case> {};

// Mounts the case's disk and starts this program on it as nobody, the child case below running.
TEST_P(FullHomeTest, TheProgramOpensScansEveryModuleAndCleansAFullHome) {
    const Case& c = GetParam();
    kestrova::test::Disk disk("full-home", c.full == Full::ext4 ? 128 : (c.full == Full::btrfsMetadata ? 160 : 300),
                              c.full == Full::ext4 ? kestrova::test::Disk::Kind::ext4
                                                   : kestrova::test::Disk::Kind::btrfs);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path output = disk.here / "output.txt";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv(caseVariable, c.name, 1);
        ::setenv(diskVariable, disk.here.path().c_str(), 1);
        if (!kestrova::test::dropRootTo())
            ::_exit(3);
        std::string filter = "--gtest_filter=FullHomeChild.*";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        ::execv(self.c_str(), argv);
        ::_exit(4);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(done, 0) << "the program overstayed\n" << text.str();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
    EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
}

INSTANTIATE_TEST_SUITE_P(FullHomeTest, FullHomeTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

int64_t freeRoom(const fs::path& folder) {
    struct statvfs disk {};
    return ::statvfs(folder.c_str(), &disk) == 0 ? static_cast<int64_t>(disk.f_bavail * disk.f_frsize) : -1;
}

// The case itself, in the program started above as nobody.
class FullHomeChild : public StoreFixture {};

TEST_F(FullHomeChild, ScansAndCleansAFullHome) {
    const char* name = std::getenv(caseVariable);
    if (!name)
        GTEST_SKIP() << "runs in the program FullHomeTest starts";
    const Case* found = nullptr;
    for (const auto& each : cases)
        if (std::string_view(each.name) == name)
            found = &each;
    ASSERT_TRUE(found);
    const Case& c = *found;
    const fs::path data = fs::path(std::getenv(diskVariable)) / "data";
    kestrova::test::TempDir onDisk("user", data);
    buildFixtureHome(onDisk, "home");
    home = onDisk / "home";
    e2eHome = home.string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (fs::path(std::getenv(diskVariable)) / "runtime").c_str(), 1);
    if (!c.asTheyCome)
        defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    openDatabase = [](bool) { return AppDatabase::onDisk(); };

    if (c.startedBefore) {
        boot();
        ASSERT_TRUE(store->db());
        store.reset();
        settle();
    }
    switch (c.full) {
    case Full::ext4:
    case Full::btrfsLastBlock:
        kestrova::test::fillToTheLastBlock(data / "download");
        break;
    case Full::btrfsMetadata:
        ASSERT_TRUE(kestrova::test::metadataFilled(data));
        break;
    }
    std::optional<kestrova::test::Writer> writer;
    if (c.writer)
        writer.emplace(data / "download");

    boot();
    ASSERT_TRUE(store->db());
    EXPECT_FALSE(store->bootError()) << *store->bootError();
    // A start that could not make its database says that its records wait in memory.
    EXPECT_EQ(store->recordsHeld(), !c.startedBefore);

    struct Scan {
        Module module;
        std::set<FindingCategory> expected;
    } scans[] = {
        {Module::cleanup, {FindingCategory::systemJunk, FindingCategory::trash}},
        {Module::heapwise, {FindingCategory::duplicate}},
        {Module::applications, {FindingCategory::app}},
        {Module::protection, {FindingCategory::malware}},
        {Module::performance, {FindingCategory::loginItem, FindingCategory::maintenanceTask}},
        {Module::omnisweep, {FindingCategory::systemJunk, FindingCategory::malware, FindingCategory::app}},
    };
    for (const auto& scan : scans) {
        SCOPED_TRACE(std::string(design::AppModules::rawValue(scan.module)));
        scanAndWait(scan.module);
        auto* run = store->run(scan.module);
        EXPECT_EQ(run->phase(), ModuleRun::Phase::results);
        EXPECT_FALSE(run->error()) << *run->error();
        for (auto category : scan.expected)
            EXPECT_FALSE(findings(scan.module, category).empty()) << rawValue(category);
    }
    // The disk map maps the home.
    store->setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(home.string())));
    scanAndWait(Module::orbiscope);
    EXPECT_FALSE(store->run(Module::orbiscope)->error()) << *store->run(Module::orbiscope)->error();
    EXPECT_EQ(phase(Module::orbiscope), ModuleRun::Phase::results);
    ASSERT_TRUE(waitFor([&] { return !store->spaceChildren().empty(); }));

    // A delete run of what Cleanup found removes it, every item recorded.
    const auto junk = findings(Module::cleanup, FindingCategory::systemJunk);
    ASSERT_FALSE(junk.empty());
    store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
    settle();
    if (c.asTheyCome) {
        // Clean Up as the window asks it: the Trash has no room, so deleting is what is offered.
        ModuleScreenPresenter screen;
        screen.setStore(store.get());
        screen.setModule("cleanup");
        const auto ask = screen.cleanAsk({"system_junk"});
        const auto question = ask["question"].toString().toStdString();
        EXPECT_TRUE(ask["forGood"].toBool()) << question;
        EXPECT_TRUE(question.starts_with("Delete " + std::to_string(junk.size()) + " items (") &&
                    question.ends_with(") permanently?"))
            << question;
        EXPECT_EQ(ask["detail"].toString().toStdString(), RunViews::trashFullDetail);
        screen.clean({"system_junk"}, true);
        ASSERT_TRUE(waitFor([&] { return phase(Module::cleanup) != ModuleRun::Phase::running; }));
        settle();
        EXPECT_EQ(store->cleanupPolicy(), CleanupRun::Policy::trash) << "the setting changed";
    } else {
        cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    }
    auto* cleanup = store->run(Module::cleanup);
    EXPECT_FALSE(cleanup->error()) << *cleanup->error();
    ASSERT_TRUE(cleanup->lastRun());
    const CleanupRun ran = *cleanup->lastRun();
    EXPECT_EQ(ran.status, CleanupRun::Status::done);
    EXPECT_EQ(ran.policy, CleanupRun::Policy::delete_);
    EXPECT_EQ(ran.itemsRemoved, static_cast<int64_t>(junk.size()));
    EXPECT_GT(ran.bytesFreed, 0);
    for (const auto& finding : junk)
        EXPECT_FALSE(fs::exists(finding.path)) << finding.path;
    auto logRows = [&] {
        return store->db()->read([&](Connection& connection) {
            return connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND ok = 1",
                                              ran.id);
        });
    };
    ASSERT_TRUE(waitFor([&] { return cleanup->recordsWaiting() == 0; }));
    EXPECT_EQ(logRows(), ran.itemsRemoved);
    EXPECT_TRUE(findings(Module::cleanup, FindingCategory::systemJunk).empty());

    // Once the disk has room, what waited in memory is stored in the database file.
    writer.reset();
    fs::remove(data / "download");
    if (c.full == Full::btrfsMetadata)
        fs::remove_all(data / "mail");
    ::sync();
    ASSERT_GT(freeRoom(data), 8 * 1024 * 1024);
    ASSERT_TRUE(waitFor([&] { return !store->recordsHeld() && !store->db()->scansInMemory(); }));
    const auto cleanupSession = store->run(Module::cleanup)->session()->id;
    store.reset();
    settle();
    auto stored = AppDatabase::onDisk();
    EXPECT_EQ(stored->read([&](Connection& connection) {
        return connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND ok = 1", ran.id);
    }),
              ran.itemsRemoved);
    EXPECT_EQ(stored->read([&](Connection& connection) {
        return connection.scalar<int64_t>("SELECT COUNT(*) FROM finding WHERE session_id = ? AND category = 'trash'",
                                          cleanupSession);
    }),
              1);
}

} // namespace
} // namespace kestrova::app::test
