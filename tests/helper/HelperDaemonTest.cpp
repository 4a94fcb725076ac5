#include "Fixtures.h"
#include "HelperDaemon.h"
#include "HelperCore.h"
#include "HelperLog.h"
#include "PolkitCheck.h"
#include "ProcessRunner.h"
#include "HelperTransport.h"
#include "HelperWire.h"
#include "LogRateLimit.h"
#include "support/AsNobody.h"
#include "UniqueFd.h"
#include "MemoryBudget.h"
#include "cleanup/CleanupService.h"
#include "helperclient/HelperClient.h"
#include "models/CleanupLog.h"
#include "platform/Clock.h"
#include "startup/PerformanceService.h"
#include "protection/MalwareScanner.h"
#include "support/SessionFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <utility>

using namespace kestrova;
using test::present;

namespace {

std::string testProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// The test helper runs as nobody (or as the unprivileged user running the tests); clients must
// expect that instead of root. Taken once at start, before any part of a test changes user.
const uid_t testHelperUid = ::getuid() == 0 ? test::nobody : ::getuid();

uid_t helperUid() {
    return testHelperUid;
}

HelperClient clientOf(const std::filesystem::path& socket, double seconds = 600) {
    return HelperClient(socket, HelperClient::Timeouts{seconds, seconds, seconds, seconds}, nullptr,
                        helperUid());
}

// Runs `body` in a child as `uid`; true when the child switched and the body answered true.
bool runAs(uid_t uid, const std::function<bool()>& body) {
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        bool ok = false;
        try {
            ok = test::dropRootTo(uid) && body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "as uid %u: %s\n", static_cast<unsigned>(uid), error.what());
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The built helper, started as nobody on a socket in a temporary folder, serving only this test
// program and allowed to work below `root`.
class RunningHelper {
public:
    // With `activated`, the socket is made here and handed over the way systemd does it, and the
    // helper is given no socket path.
    RunningHelper(const std::filesystem::path& run, const std::vector<std::string>& options,
                  bool activated = false)
        : socket(run / "helper.sock"), log(run / "helper.log") {
        std::vector<std::string> arguments{KESTROVA_HELPER_BINARY, "--log", log.string()};
        UniqueFd listener;
        if (activated)
            listener = UniqueFd(Socket::listenAt(socket.string(), 0666));
        else
            arguments.insert(arguments.end(), {"--socket", socket.string()});
        arguments.insert(arguments.end(), options.begin(), options.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            if (activated) {
                // dup2 onto itself would keep close-on-exec, so that case clears it by hand.
                if (listener.get() == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(listener.get(), 3) != 3)
                    ::_exit(125);
                ::setenv("LISTEN_FDS", "1", 1);
                ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
            }
            if (!test::dropRootTo(test::nobody))
                ::_exit(126);
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The socket appears only once the helper listens on it.
        for (int i = 0; i < 2000 && !present(socket); ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ADD_FAILURE() << "the helper exited with status " << status;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(present(socket)) << "the helper did not start listening";
    }
    ~RunningHelper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string logText() const { return test::readText(log); }
    pid_t pid() const { return pid_; }

    const std::filesystem::path socket;
    const std::filesystem::path log;

private:
    pid_t pid_ = -1;
};

class HelperDaemonTest : public testing::Test {
protected:
    test::TempDir base{"daemon"};
    std::filesystem::path run = base.mkdir("run");
    std::filesystem::path root = base.mkdir("root");

    void SetUp() override {
        std::filesystem::permissions(base.path(), std::filesystem::perms(0755));
        test::chownTree(run, test::nobody);
    }
    // A helper for which nobody is an administrator (its own group counts as the admins' group)
    // and polkit consents to whatever it asks.
    std::vector<std::string> adminOptions() const {
        return {"--trusted-client", testProgram(), "--test-root", root.string(),
                "--admin-group",    "nogroup",     "--pkcheck",   pkcheck(0).string()};
    }
    // The administrator's options with a stand-in systemctl that notes its arguments in
    // run/systemctl.args.
    std::vector<std::string> adminOptionsNotingSystemctl() const {
        auto systemctl =
            test::script(base / "bin/systemctl", "echo \"$@\" >> " + (run / "systemctl.args").string());
        auto options = adminOptions();
        options.insert(options.end(), {"--systemctl", systemctl.string()});
        return options;
    }
    // The same for callers of any uid and program, root's among them, which a helper that is not
    // root could not check.
    std::vector<std::string> anyCallerOptions() const {
        auto options = adminOptions();
        options[0] = "--any-client";
        options.erase(options.begin() + 1);
        return options;
    }
    // A stand-in for pkcheck that notes its arguments and answers with `status`.
    std::filesystem::path pkcheck(int status) const {
        return test::script(base / "bin" / ("pkcheck" + std::to_string(status)),
                            "echo \"$@\" >> " + (run / "pkcheck.args").string() + "; exit " +
                                std::to_string(status));
    }
    ManifestEntry entry(const std::string& name, std::optional<int64_t> inode = std::nullopt,
                        std::optional<double> mtime = std::nullopt) const {
        return {(root / name).string(), inode, 0, mtime};
    }
};

TEST_F(HelperDaemonTest, RemovesByManifestThroughTheClientWithEveryRecheck) {
    constexpr time_t seen = 1000000000;
    for (const char* name : {"right", "later", "otherinode", "plain"}) {
        test::setMtime(base.write("root/" + std::string(name), "data"), seen);
    }
    base.write("root/real/file", "data");
    std::filesystem::create_symlink(root / "real/file", root / "leaf");
    std::filesystem::create_symlink(root / "real", root / "linkdir");
    test::chownTree(root, test::nobody);
    const int64_t right = test::inodeOf(root / "right");
    const int64_t later = test::inodeOf(root / "later");
    const int64_t other = test::inodeOf(root / "otherinode") + 1;
    RunningHelper helper(run, adminOptions());

    test::asNobody([&] {
        auto client = clientOf(helper.socket);
        EXPECT_EQ(client.version(), "1");
        auto results = client.remove({entry("right", right, seen + 0.0), entry("later", later, seen + 1.0),
                                      entry("otherinode", other, seen + 0.0), entry("plain"), entry("leaf"),
                                      entry("linkdir/file"), entry("absent")});
        std::vector<std::optional<std::string>> errors;
        for (const auto& result : results)
            errors.push_back(result.error);
        const std::vector<std::optional<std::string>> expected{
            std::nullopt, "changed since scan", "changed since scan",
            std::nullopt, "is a symlink",       std::string("parent unreadable: ") + std::strerror(ELOOP),
            "missing"};
        EXPECT_EQ(errors, expected);
        EXPECT_EQ(client.remove({}), std::vector<RemoveResult>{});
    });
    EXPECT_FALSE(present(root / "right"));
    EXPECT_FALSE(present(root / "plain"));
    EXPECT_TRUE(present(root / "later"));
    EXPECT_TRUE(present(root / "otherinode"));
    EXPECT_TRUE(present(root / "leaf"));
    EXPECT_TRUE(present(root / "real/file"));

    const std::string log = helper.logText();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\S+Z helper 1 starting as uid 65534\n)"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n\S+Z connection accepted pid \d+\n)"))) << log;
    EXPECT_NE(log.find("remove \"" + (root / "right").string() + "\" \u2192 ok "), std::string::npos) << log;
    EXPECT_NE(log.find("remove \"" + (root / "leaf").string() + "\" \u2192 refused: is a symlink"),
              std::string::npos);
}

// Frames sent by hand, for what the client never sends.
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& socket) : fd_(Socket::connectTo(socket.string())) {
        EXPECT_TRUE(fd_);
        // A helper that never answers fails the test instead of hanging it.
        timeval patience{30, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    void send(std::string_view bytes) { ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send(const HelperRequest& request) { Socket::writeFrame(fd_.get(), encodeRequest(request)); }
    std::optional<HelperReply> reply() {
        std::string frame;
        if (Socket::readFrame(fd_.get(), reader_, frame) != Socket::ReadStatus::frame)
            return std::nullopt;
        return decodeReply(frame);
    }

private:
    UniqueFd fd_;
    FrameReader reader_{helperMaxFrameBytes};
};

HelperRequest request(uint64_t id, HelperOp op, std::string a = {}, std::string b = {}) {
    HelperRequest r;
    r.id = id;
    r.op = op;
    if (op == HelperOp::remove)
        r.manifest = std::move(a);
    if (op == HelperOp::runTask) {
        r.task = std::move(a);
        r.extra = std::move(b);
    }
    return r;
}

TEST_F(HelperDaemonTest, ServesTheSocketSystemdHandsOver) {
    auto file = base.write("root/file", "data");
    test::chownTree(root, test::nobody);
    RunningHelper helper(run, adminOptions(), true);
    test::asNobody([&] {
        // Whoever made the listening socket is the server the client sees: root here, as under
        // systemd.
        HelperClient client(helper.socket, HelperClient::Timeouts{}, nullptr,
                            ::getuid() == 0 ? helperUid() : 0);
        auto results = client.remove({entry("file")});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].ok) << results[0].error.value_or("");
    });
    EXPECT_FALSE(present(file)) << helper.logText();
}

TEST_F(HelperDaemonTest, AnswersEveryRequestOnceInOrderAndDropsOnlyABrokenConnection) {
    RunningHelper helper(run, adminOptions());
    test::asNobody([&] {
        RawConnection connection(helper.socket);
        // Pipelined requests come back in the order sent, each with its own id.
        connection.send(request(7, HelperOp::runTask, "FLUSH_DNS", ""));
        connection.send(request(8, HelperOp::remove, "null"));
        connection.send(request(9, HelperOp::remove, ""));
        connection.send(request(10, HelperOp::remove, R"([{"path":"/x"}])"));
        connection.send(request(11, HelperOp::runTask, "", ""));
        auto unknown = connection.reply();
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->id, 7u);
        EXPECT_EQ(unknown->ok, false);
        EXPECT_EQ(unknown->message, "unknown task");
        EXPECT_EQ(unknown->bytes, 0);
        for (uint64_t id : {8, 9, 10}) {
            auto answer = connection.reply();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->id, id);
            EXPECT_EQ(answer->results, "[]");
        }
        EXPECT_EQ(connection.reply()->message, "unknown task");

        RawConnection oversize(helper.socket);
        oversize.send(std::string_view("\xff\xff\xff\xff", 4));
        EXPECT_FALSE(oversize.reply());
        RawConnection garbage(helper.socket);
        garbage.send(encodeFrame("{\"id\":1,\"op\":\"explode\"}"));
        EXPECT_FALSE(garbage.reply());
        // The first connection is still served.
        connection.send(request(12, HelperOp::version));
        EXPECT_EQ(connection.reply()->version, "1");
    });
}

TEST_F(HelperDaemonTest, OrdinaryCallerIsRefusedTheRootsAndTheTasks) {
    auto victim = base.write("root/victim", "data");
    test::chownTree(root, test::nobody);
    // nobody is not in the administrators' group, and its home is not a folder it can use.
    RunningHelper helper(run, {"--trusted-client", testProgram(), "--test-root", root.string()});
    test::asNobody([&] {
        auto client = clientOf(helper.socket);
        auto results = client.remove({entry("victim")});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].error, "Only an administrator can remove system items");
        auto task = client.runTask(HelperTask::freeRAM, "");
        EXPECT_FALSE(task.ok);
        EXPECT_EQ(task.message, "Only an administrator can run this task");
        auto item = client.removeLaunchItem((root / "etc/systemd/system/com.example.service").string());
        EXPECT_EQ(item.message, "Only an administrator can remove system items");
    });
    EXPECT_TRUE(present(victim));
}

// The administrator's startup items through the real helper: a unit of a fixture /etc below the
// test root is disabled and deleted; a link to a unit and a unit outside the three folders are
// refused and stay.
TEST_F(HelperDaemonTest, RemovesAnAdministratorsUnitAndRefusesLinksAndOtherFolders) {
    const std::string unitText = "[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n";
    auto unit = base.write("root/etc/systemd/system/kestrova-test.service", unitText);
    auto elsewhere = base.write("root/usr/lib/systemd/system/packaged.service", unitText);
    std::filesystem::create_symlink(elsewhere, root / "etc/systemd/system/linked.service");
    test::chownTree(root, test::nobody);
    RunningHelper helper(run, adminOptionsNotingSystemctl());
    // An administrator (nobody, here) whose request polkit allows.
    test::asNobody([&] {
        auto client = clientOf(helper.socket);
        auto removed = client.removeLaunchItem(unit.string());
        EXPECT_TRUE(removed.ok) << removed.message;
        EXPECT_EQ(removed.message, "removed");
        auto link = client.removeLaunchItem((root / "etc/systemd/system/linked.service").string());
        EXPECT_FALSE(link.ok);
        EXPECT_EQ(link.message, "is a symlink");
        auto outside = client.removeLaunchItem(elsewhere.string());
        EXPECT_FALSE(outside.ok);
        EXPECT_EQ(outside.message, "protected path");
    });
    EXPECT_FALSE(present(unit));
    EXPECT_EQ(test::readText(run / "systemctl.args"), "--no-block disable --now -- kestrova-test.service\n");
    EXPECT_TRUE(present(root / "etc/systemd/system/linked.service"));
    EXPECT_TRUE(present(elsewhere));
    EXPECT_NE(helper.logText().find("launch item \"kestrova-test.service\""), std::string::npos);
}

// A suspicious unit the Protection scan found in the administrator's folder is removed by the
// Protection run the way Performance removes a background item: disabled and deleted by the
// helper's launch-item call (the manifest removal never goes below /etc). One swapped for a link
// after the scan is left, and so is what the link points to.
TEST_F(HelperDaemonTest, ProtectionRemovesASuspiciousAdministratorsUnitThroughTheLaunchItemCall) {
    const auto system = root / "etc/systemd/system";
    auto unit =
        base.write("root/etc/systemd/system/updater.service", "[Service]\nExecStart=/tmp/.updater/run\n");
    auto swapped =
        base.write("root/etc/systemd/system/swapped.service", "[Service]\nExecStart=/var/tmp/agent/run\n");
    auto packaged = base.write("root/usr/lib/systemd/system/packaged.service",
                               "[Service]\nExecStart=/var/tmp/agent/run\n");
    test::chownTree(root, test::nobody);
    RunningHelper helper(run, adminOptionsNotingSystemctl());

    test::asNobody([&] {
        test::SessionFixture session(Module::protection);
        MalwareScanner(session.db)
            .scan({}, session.session, (base / "home").string(),
                  std::vector<MalwareScanner::Root>{{system.string(), true, 1, true}}, true, {});
        // The user ticks both suspicious items; one is then swapped for a link.
        session.db->write({}, [](Connection& c) { c.execute("UPDATE finding SET selected = 1"); });
        ASSERT_EQ(*session.db->read([](Connection& c) {
            return c.scalar<int64_t>("SELECT COUNT(*) FROM finding WHERE needs_helper = 1");
        }),
                  2);
        std::filesystem::remove(swapped);
        std::filesystem::create_symlink(packaged, swapped);

        PerformanceService::Environment startupItems;
        startupItems.launchFolders = {{system.string(), false, ".service"}};
        auto client = std::make_shared<HelperClient>(
            helper.socket, HelperClient::Timeouts{600, 600, 600, 600}, nullptr, helperUid());
        CleanupService service(session.db, client, Trash((base / "trash").string(), ::getuid(), {}),
                               startupItems);
        auto runRecord = service.clean({}, session.session, std::vector{FindingCategory::malware},
                                       CleanupRun::Policy::trash, {});
        EXPECT_EQ(runRecord.itemsRemoved, 1);
        EXPECT_EQ(runRecord.itemsSkipped, 1);
        EXPECT_EQ(runRecord.itemsFailed, 0);
        EXPECT_EQ(runRecord.bytesFreed, 0);
        EXPECT_EQ(runRecord.status, CleanupRun::Status::partial);

        auto logs = session.db->read([&](Connection& c) {
            return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY path", runRecord.id);
        });
        ASSERT_EQ(logs.size(), 2u);
        EXPECT_EQ(logs[0].path, swapped.string());
        EXPECT_EQ(logs[0].action, CleanupLog::skipped);
        EXPECT_EQ(logs[0].error, CleanupLog::changedSinceScanReason);
        EXPECT_EQ(logs[1].path, unit.string());
        EXPECT_EQ(logs[1].action, CleanupLog::deleted);
        EXPECT_TRUE(logs[1].ok);
        EXPECT_EQ(logs[1].bytes, 0);
        EXPECT_EQ(logs[1].error, std::nullopt);
        // The removed item's finding is gone; the one left stays ticked for another try.
        EXPECT_EQ(*session.db->read([](Connection& c) {
            return c.scalar<int64_t>("SELECT COUNT(*) FROM finding WHERE selected = 1");
        }),
                  1);
    });
    EXPECT_FALSE(present(unit)) << helper.logText();
    EXPECT_EQ(test::readText(run / "systemctl.args"), "--no-block disable --now -- updater.service\n");
    EXPECT_TRUE(std::filesystem::is_symlink(swapped));
    EXPECT_TRUE(present(packaged));
    EXPECT_NE(helper.logText().find("launch item \"updater.service\""), std::string::npos);
}

TEST_F(HelperDaemonTest, RefusesAProgramThatIsNotTheInstalledMainProgram) {
    RunningHelper helper(run, {"--trusted-client", "/usr/bin/true", "--test-root", root.string()});
    test::asNobody([&] {
        auto client = clientOf(helper.socket);
        try {
            client.version();
            ADD_FAILURE() << "the helper answered an untrusted program";
        } catch (const HelperError& error) {
            EXPECT_EQ(error.kind(), HelperError::Kind::unreachable);
        }
    });
    EXPECT_NE(helper.logText().find("rejected client \"" + testProgram() + "\"\n"), std::string::npos)
        << helper.logText();
}

// True when the helper closes `fd` within `seconds` (whatever it sent before).
bool closedWithin(int fd, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
}

// A forked crowd of callers that holds the helper's slots while the test acts. The crowd writes
// single bytes to the test (`report`) and reads the test's go-ahead (`goAhead`, closed by finish()).
class Crowd {
public:
    explicit Crowd(const std::function<void(int report, int goAhead)>& body) {
        EXPECT_EQ(::pipe(toTest_), 0);
        EXPECT_EQ(::pipe(toCrowd_), 0);
        std::fflush(stdout);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toTest_[0]);
            ::close(toCrowd_[1]);
            body(toTest_[1], toCrowd_[0]);
            ::_exit(0);
        }
        ::close(toTest_[1]);
        ::close(toCrowd_[0]);
    }
    ~Crowd() {
        finish();
        wait();
        ::close(toTest_[0]);
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // The crowd's next byte, or nothing once it has ended.
    std::optional<char> next() const {
        char byte = 0;
        return ::read(toTest_[0], &byte, 1) == 1 ? std::optional(byte) : std::nullopt;
    }
    // The same, or nothing when none came within `within`.
    std::optional<char> next(std::chrono::milliseconds within) const {
        pollfd report{toTest_[0], POLLIN, 0};
        if (::poll(&report, 1, static_cast<int>(within.count())) != 1)
            return std::nullopt;
        return next();
    }
    void finish() {
        if (toCrowd_[1] >= 0)
            ::close(std::exchange(toCrowd_[1], -1));
    }
    // The crowd's wait status.
    int wait() {
        if (pid_ > 0)
            ::waitpid(std::exchange(pid_, -1), &status_, 0);
        return status_;
    }

private:
    int toTest_[2] = {-1, -1};
    int toCrowd_[2] = {-1, -1};
    pid_t pid_ = -1;
    int status_ = 0;
};

// A crowd body: `users` users from `firstUid` each open `perUser` connections, each served once and
// then left idle; once the test says go ahead, each is tried again and the number the helper closed
// meanwhile is reported.
void holdIdleConnections(const std::filesystem::path& socket, uid_t firstUid, unsigned users,
                         unsigned perUser, int report, int goAhead) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (uid_t uid = firstUid; uid < firstUid + users; ++uid) {
        // The helper sees whoever the process is at the moment it connects.
        if (::seteuid(uid) != 0)
            ::_exit(3);
        for (unsigned i = 0; i < perUser; ++i)
            held.push_back(std::make_unique<RawConnection>(socket));
        if (::seteuid(0) != 0)
            ::_exit(3);
    }
    // Each is served once, so each has been accepted, and then left idle.
    for (auto& connection : held) {
        connection->send(request(1, HelperOp::version));
        if (!connection->reply())
            ::_exit(4);
    }
    char done = 0;
    if (::write(report, &done, 1) != 1 || ::read(goAhead, &done, 1) < 0)
        ::_exit(5);
    char closed = 0;
    for (auto& connection : held) {
        connection->send(request(2, HelperOp::version));
        closed = static_cast<char>(closed + (connection->reply() ? 0 : 1));
    }
    ::_exit(::write(report, &closed, 1) == 1 ? 0 : 6);
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(HelperDaemonTest, OneUidHoldingEverySlotLocksOutNeitherRootNorAnotherUser) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    RunningHelper helper(run, {"--any-client", "--test-root", root.string()});
    // The crowd: nobody opens far more connections than there are slots, leaving them idle, halfway
    // through a frame, or trickling a frame a byte at a time, and holds them.
    Crowd crowd([&](int report, int goAhead) {
        if (!test::dropRootTo(test::nobody))
            ::_exit(3);
        std::vector<UniqueFd> held;
        for (int i = 0; i < 80; ++i) {
            held.emplace_back(Socket::connectTo(helper.socket.string()));
            if (i % 3 == 1)
                ::send(held.back().get(), "\0\0\1\0{\"id\"", 9, MSG_NOSIGNAL);
        }
        // The helper keeps the first ones; the rest it closes as soon as it gets to them.
        int closed = 0;
        for (size_t i = 0; i < held.size(); ++i)
            closed +=
                closedWithin(held[i].get(), i < HelperOptions::maxConnectionsPerUid ? 0.1 : 2.0) ? 1 : 0;
        char count = static_cast<char>(closed);
        if (::write(report, &count, 1) != 1)
            ::_exit(4);
        const std::string frame = encodeFrame(R"({"id":1,"op":"version"})");
        for (size_t at = 0;; at = (at + 1) % frame.size()) {
            pollfd done{goAhead, POLLIN, 0};
            if (::poll(&done, 1, 100) != 0)
                break;
            ::send(held[2].get(), frame.data() + at, 1, MSG_NOSIGNAL);
        }
    });
    auto closedByHelper = crowd.next();
    ASSERT_TRUE(closedByHelper);
    EXPECT_EQ(*closedByHelper, 80 - static_cast<int>(HelperOptions::maxConnectionsPerUid));

    // Another user and root are answered at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(runAs(test::nobody - 1, [&] { return clientOf(helper.socket, 2).version() == "1"; }));
    EXPECT_EQ(clientOf(helper.socket, 2).version(), "1");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);

    crowd.finish();
    crowd.wait();
    EXPECT_EQ(countOf(helper.logText(), "connection refused uid 65534: too many connections\n"), 1u)
        << helper.logText();
}

TEST_F(HelperDaemonTest, WhenOrdinaryUsersHoldEverySlotANewUserIsServedAtTheExpenseOfTheBusiest) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    RunningHelper helper(run, {"--any-client", "--test-root", root.string()});
    // Every slot ordinary users may take, held idle by fourteen users of four connections each.
    constexpr uid_t firstCrowdUid = 60000;
    constexpr unsigned crowdUsers =
        (HelperOptions::maxConnections - HelperOptions::reservedForAdministrators) /
        HelperOptions::maxConnectionsPerUid;
    Crowd crowd([&](int report, int goAhead) {
        holdIdleConnections(helper.socket, firstCrowdUid, crowdUsers, HelperOptions::maxConnectionsPerUid,
                            report, goAhead);
    });
    ASSERT_TRUE(crowd.next());

    const auto start = std::chrono::steady_clock::now();
    // A newcomer holding two connections at once: each found the slots full.
    EXPECT_TRUE(runAs(61000, [&] {
        RawConnection first(helper.socket);
        first.send(request(1, HelperOp::version));
        RawConnection second(helper.socket);
        second.send(request(2, HelperOp::version));
        return first.reply().value_or(HelperReply{}).version == "1" &&
               second.reply().value_or(HelperReply{}).version == "1";
    }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);

    crowd.finish();
    EXPECT_EQ(crowd.next(), std::optional<char>(2))
        << "one idle connection of the crowd for each new connection";
    const int status = crowd.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(helper.logText().find("too many connections"), std::string::npos) << helper.logText();
}

TEST_F(HelperDaemonTest, ClosesIdleSlowAndUnreadConnectionsAndFreesTheirSlots) {
    RunningHelper helper(run, {"--trusted-client", testProgram(), "--deadlines", "0.5"});
    test::asNobody([&] {
        UniqueFd idle(Socket::connectTo(helper.socket.string()));
        UniqueFd halfSent(Socket::connectTo(helper.socket.string()));
        ::send(halfSent.get(), "\0\0\0\x30{", 5, MSG_NOSIGNAL);
        UniqueFd trickle(Socket::connectTo(helper.socket.string()));
        // A reply far larger than the socket holds, to a caller that never reads.
        UniqueFd unread(Socket::connectTo(helper.socket.string()));
        std::vector<ManifestEntry> refused(
            20000, ManifestEntry{"/opt/" + std::string(100, 'x'), std::nullopt, 0, {}});
        HelperRequest flood;
        flood.id = 1;
        flood.op = HelperOp::remove;
        flood.manifest = encodeManifest(refused);
        Socket::writeFrame(unread.get(), encodeRequest(flood));

        const std::string frame = encodeFrame(R"({"id":1,"op":"version"})");
        const auto start = std::chrono::steady_clock::now();
        bool trickleClosed = false;
        for (size_t at = 0; at < frame.size() && !trickleClosed; ++at) {
            ::send(trickle.get(), frame.data() + at, 1, MSG_NOSIGNAL);
            trickleClosed = closedWithin(trickle.get(), 0.2);
        }
        EXPECT_TRUE(trickleClosed);
        EXPECT_TRUE(closedWithin(idle.get(), 3));
        EXPECT_TRUE(closedWithin(halfSent.get(), 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(closedWithin(unread.get(), 3)) << "the unread reply still holds its worker";
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);

        // Every slot of this uid is free again.
        std::vector<UniqueFd> again;
        for (unsigned i = 0; i < HelperOptions::maxConnectionsPerUid; ++i) {
            RawConnection connection(helper.socket);
            connection.send(request(i + 1, HelperOp::version));
            EXPECT_EQ(connection.reply().value_or(HelperReply{}).version, "1");
        }
    });
}

TEST_F(HelperDaemonTest, AManifestWhoseAnswerCouldOutgrowAFrameIsRefusedBeforeAnyRemoval) {
    auto first = base.write("root/first", "data");
    test::chownTree(root, test::nobody);
    RunningHelper helper(run, adminOptions());
    // Within the entry cap and the frame cap, but the results would not fit one frame.
    std::vector<ManifestEntry> manifest{{first.string(), std::nullopt, 0, std::nullopt}};
    for (size_t i = 1; i < helperMaxManifestEntries; ++i)
        manifest.push_back(
            {"/opt/" + std::string(100, 'x') + std::to_string(i), std::nullopt, 0, std::nullopt});
    HelperRequest big;
    big.id = 5;
    big.op = HelperOp::remove;
    big.manifest = encodeManifest(manifest);
    ASSERT_LE(encodeRequest(big).size(), helperMaxFrameBytes);

    test::asNobody([&] {
        RawConnection connection(helper.socket);
        connection.send(big);
        auto reply = connection.reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->results, "[]");
        EXPECT_TRUE(present(first));

        // The client splits the same list into requests whose answers fit, and gets every result.
        auto results = clientOf(helper.socket).remove(manifest);
        ASSERT_EQ(results.size(), manifest.size());
        EXPECT_TRUE(results[0].ok) << results[0].error.value_or("");
        EXPECT_EQ(results.back().error, "protected path");
    });
    EXPECT_FALSE(present(first));
    EXPECT_NE(
        helper.logText().find("remove refused 100000 entries: the answer could exceed 16777216 bytes\n"),
        std::string::npos);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

// The most resident memory the process has had, from the kernel's own account.
double peakMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024;
    return -1;
}

TEST_F(HelperDaemonTest, ACrowdOfLargestFramesIsAnsweredWithinTheHelpersMemoryBudget) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, which no user limit holds to four connections";
    if (addressSanitizer)
        GTEST_SKIP() << "the address sanitizer keeps freed memory aside, so the peak says nothing here";
    // The largest frame: as many entries as a request may carry, paths as long as the frame allows.
    std::vector<ManifestEntry> manifest;
    for (size_t i = 0; i < helperMaxManifestEntries; ++i)
        manifest.push_back({"/opt/" + std::string(100, 'x') + std::to_string(i), 1, 0, 1.5});
    HelperRequest big;
    big.op = HelperOp::remove;
    big.manifest = encodeManifest(manifest);
    const std::string frame = encodeRequest(big);
    ASSERT_GT(frame.size(), helperMaxFrameBytes * 15 / 16);
    ASSERT_LE(frame.size(), helperMaxFrameBytes);

    RunningHelper helper(run, {"--any-client"});
    constexpr int crowd = 12;
    std::vector<UniqueFd> connections;
    for (int i = 0; i < crowd; ++i)
        connections.emplace_back(Socket::connectTo(helper.socket.string()));
    std::vector<std::optional<HelperReply>> replies(crowd);
    {
        std::vector<std::jthread> senders;
        for (int i = 0; i < crowd; ++i)
            senders.emplace_back([&, i] {
                ASSERT_TRUE(Socket::writeFrame(connections[i].get(), frame));
                FrameReader reader(helperMaxFrameBytes);
                std::string reply;
                if (Socket::readFrame(connections[i].get(), reader, reply) == Socket::ReadStatus::frame)
                    replies[i] = decodeReply(reply);
            });
    }
    for (const auto& reply : replies)
        EXPECT_EQ(reply.value_or(HelperReply{}).results, "[]");
    // Each of them held at once would take the helper near a gigabyte.
    EXPECT_LT(peakMiB(helper.pid()), 256);
}

TEST_F(HelperDaemonTest, RaisesItsOpenFilesLimitToTheHardLimitAtStart) {
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    if (ours.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    // Started with a low soft limit, as a service or a shell may hand it over.
    rlimit low = ours;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    RunningHelper helper(run, {"--any-client"});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &ours), 0);
    ASSERT_EQ(clientOf(helper.socket).version(), "1"); // it has started and is serving

    std::ostringstream read;
    read << std::ifstream("/proc/" + std::to_string(helper.pid()) + "/limits").rdbuf();
    const std::string limits = read.str();
    std::smatch files;
    ASSERT_TRUE(std::regex_search(limits, files, std::regex(R"(Max open files\s+(\d+)\s+(\d+))"))) << limits;
    EXPECT_EQ(files[1], files[2]);
    EXPECT_EQ(std::stoull(files[2]), static_cast<unsigned long long>(ours.rlim_max));
}

// A chain of `depth` folders "d" of nobody's, built by descriptor, whose deepest folder holds a
// folder of root's with a file in it: a helper that is not root walks all of it and can finish none.
void buildUnfinishableChain(const std::filesystem::path& top, int depth) {
    UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0);
        ASSERT_EQ(::fchownat(at.get(), "d", test::nobody, test::nobody, AT_SYMLINK_NOFOLLOW), 0);
        at = UniqueFd(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    ASSERT_EQ(::mkdirat(at.get(), "locked", 0755), 0);
    UniqueFd locked(::openat(at.get(), "locked", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd file(::openat(locked.get(), "stuck", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file);
}

// A removal request of `count` entries of `path`, as one frame's payload.
std::string removalOf(const std::string& path, size_t count) {
    return encodeRequest(request(1, HelperOp::remove,
                                 encodeManifest(std::vector<ManifestEntry>(
                                     count, ManifestEntry{path, std::nullopt, 0, std::nullopt}))));
}

// The largest removal whose answer fits a frame, of entries that all name one chain `nobody` owns
// and cannot finish (a root-owned file at its bottom), by a long path.
struct LargeRemoval {
    std::string request;
    size_t entries = 0;
};
LargeRemoval largestUnfinishableRemoval(const std::filesystem::path& base,
                                        const std::filesystem::path& root) {
    auto chain = base / "root/chain";
    std::filesystem::create_directories(chain);
    test::chownTree(root, test::nobody);
    buildUnfinishableChain(chain, 3000);
    const std::string longPath = root.string() + std::string(4000, '/') + "chain";
    const size_t entries =
        (helperMaxFrameBytes - removeReplyEnvelopeBytes()) / removeReplyEntryBytes(longPath);
    return {removalOf(longPath, entries), entries};
}

TEST_F(HelperDaemonTest, OneUsersLargeRequestsOnDeepChainsHoldUpNoOtherUser) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    const auto [large, entries] = largestUnfinishableRemoval(base.path(), root);
    ASSERT_LE(large.size(), helperMaxFrameBytes);
    // Two of them hold nearly all of the helper's memory; what the others send does not fit beside.
    const std::string others = removalOf("/opt/" + std::string(100, 'x'), 8000);
    ASSERT_GT(2 * MemoryBudget::requestCost(large.size()) + MemoryBudget::requestCost(others.size()),
              MemoryBudget::defaultBytes);

    RunningHelper helper(run, anyCallerOptions());
    Crowd greedy([&](int report, int goAhead) {
        if (!test::dropRootTo(test::nobody))
            ::_exit(3);
        UniqueFd first(Socket::connectTo(helper.socket.string()));
        UniqueFd second(Socket::connectTo(helper.socket.string()));
        std::atomic<int> sent{0};
        // The helper reads a frame only once it has room for it: one of the two waits in the socket.
        for (int fd : {first.get(), second.get()})
            std::thread([fd, &large, &sent, report] {
                if (Socket::writeFrame(fd, large) && sent++ == 0) {
                    char byte = 'a';
                    if (::write(report, &byte, 1) != 1)
                        ::_exit(4);
                }
            }).detach();
        char byte = 0;
        if (::read(goAhead, &byte, 1) < 0)
            ::_exit(5);
        ::_exit(0);
    });
    ASSERT_TRUE(greedy.next()) << "no large request was taken";

    // Root and another user are answered at once.
    auto answeredSoon = [&] {
        RawConnection connection(helper.socket);
        connection.send(encodeFrame(others));
        auto reply = connection.reply();
        return reply && reply->results && reply->results->size() > 2;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(answeredSoon()) << "root's request";
    EXPECT_TRUE(runAs(60002, answeredSoon)) << "another user's request";
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);

    // The greedy user hangs up; its walk stops within a few entries of the chain.
    const auto hungUp = std::chrono::steady_clock::now();
    greedy.finish();
    greedy.wait();
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() - hungUp < std::chrono::seconds(10)) {
        stopped = helper.logText().find(": the caller is gone\n") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(stopped) << helper.logText();
}

TEST_F(HelperDaemonTest, ALargeRequestHoldingMemoryAnotherUserWaitsForStopsAtItsTimeAndAnswersEveryEntry) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    const auto [large, entries] = largestUnfinishableRemoval(base.path(), root);
    const std::string others = removalOf("/opt/" + std::string(100, 'x'), 8000);
    // Two users' long requests take all of the memory for large requests; a third user's waits.
    // The deadlines are also the holders' time to take in answers the size of a frame, which a
    // loaded machine running the sanitizer build needs seconds for.
    constexpr double deadline = 5;
    auto options = anyCallerOptions();
    options.insert(options.end(), {"--deadlines", "5"});
    RunningHelper helper(run, options);
    Crowd first([&](int report, int goAhead) {
        if (!test::dropRootTo(test::nobody))
            ::_exit(3);
        UniqueFd connection(Socket::connectTo(helper.socket.string()));
        char byte = Socket::writeFrame(connection.get(), large) ? 'a' : 'x';
        if (::write(report, &byte, 1) != 1)
            ::_exit(4);
        FrameReader reader(helperMaxFrameBytes);
        std::string reply;
        byte = Socket::readFrame(connection.get(), reader, reply) == Socket::ReadStatus::frame ? 'r' : 'x';
        if (::write(report, &byte, 1) != 1 || ::read(goAhead, &byte, 1) < 0)
            ::_exit(5);
        ::_exit(0);
    });
    ASSERT_EQ(first.next(), std::optional<char>('a'));
    // The second holder reads its answer as it comes, as a client does, while this process waits
    // for the third user: an answer left unread past the helper's reply time ends the connection,
    // and on a slow machine that time is over before the third user is answered. A process of its
    // own, as every user here: no thread runs beside the forks. Told to, it hangs up ('g').
    Crowd second([&](int report, int goAhead) {
        UniqueFd connection(Socket::connectTo(helper.socket.string()));
        char byte = Socket::writeFrame(connection.get(), large) ? 'a' : 'x';
        if (::write(report, &byte, 1) != 1)
            ::_exit(4);
        pollfd waits[] = {{connection.get(), POLLIN, 0}, {goAhead, POLLIN, 0}};
        while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
        }
        FrameReader reader(helperMaxFrameBytes);
        std::string frame;
        std::optional<HelperReply> reply;
        std::optional<std::vector<RemoveResult>> results;
        if (waits[0].revents == 0)
            byte = 'g';
        else if (Socket::readFrame(connection.get(), reader, frame) != Socket::ReadStatus::frame)
            byte = 'b';
        else if (!(reply = decodeReply(frame)) || !reply->results ||
                 !(results = decodeResults(*reply->results)))
            byte = 'u';
        else if (results->size() != entries)
            byte = 'n';
        else if (results->back().error != "not reached: the request ran out of time")
            byte = 'e';
        else
            byte = 'r';
        if (::write(report, &byte, 1) != 1)
            ::_exit(5);
        ::_exit(0);
    });
    ASSERT_EQ(second.next(), std::optional<char>('a'));

    EXPECT_TRUE(runAs(60002, [&] {
        RawConnection connection(helper.socket);
        connection.send(encodeFrame(others));
        auto reply = connection.reply();
        return reply && reply->results && reply->results->size() > 2;
    })) << "the waiting user's request";

    // The holders are answered for every entry: those not reached say so ('b': the answer broke
    // off, 'u': unreadable, 'n': not one result per entry, 'e': the last one does not say so).
    // A holder's time is up only while another user waits: where the helper took the second's
    // request in only after the first stopped (a loaded machine reads a frame this size for
    // seconds), the third user was answered beside it, nobody waits, and its walk goes on for
    // minutes. It is told to hang up then.
    EXPECT_EQ(first.next(), std::optional<char>('r'));
    auto secondAnswer = second.next(std::chrono::seconds(static_cast<int>(deadline) + 10));
    if (!secondAnswer) {
        second.finish();
        secondAnswer = second.next();
    }
    EXPECT_TRUE(secondAnswer == 'r' || secondAnswer == 'g') << secondAnswer.value_or('-');
    // Those that stopped did once their time was up, soon after the helper took the third user's
    // connection (the last it took before they stopped): a walk that did not stop would go on for
    // minutes.
    // Judged by the helper's log, not by when the third user was answered: starting that user and
    // writing two answers the size of a frame take a loaded machine running the sanitizer build
    // far longer than the walks need to stop.
    // Nor can a holder stop while the helper reads its request in: this machine's time for reading
    // one, now, stands for that, once for each holder.
    const auto reading = std::chrono::steady_clock::now();
    const auto request = decodeRequest(large);
    ASSERT_TRUE(request && decodeManifest(request->manifest));
    const double readIn = std::chrono::duration<double>(std::chrono::steady_clock::now() - reading).count();
    const std::string log = helper.logText();
    std::istringstream lines(log);
    size_t stops = 0;
    std::optional<Date> accepted;
    for (std::string line; std::getline(lines, line);) {
        const auto at = Clock::date(line.substr(0, line.find(' ')));
        if (line.find(" connection accepted pid ") != std::string::npos && stops == 0)
            accepted = at;
        if (!line.ends_with(" entries: its time is up"))
            continue;
        ++stops;
        ASSERT_TRUE(at) << line;
        ASSERT_TRUE(accepted) << log;
        EXPECT_LE(std::chrono::duration<double>(*at - *accepted).count(), deadline + 10 + 2 * readIn)
            << line << "; reading a request in took " << readIn << " s";
    }
    EXPECT_EQ(stops, secondAnswer == 'r' ? 2u : 1u) << log;
}

TEST_F(HelperDaemonTest, RemovalsOfAFolderWhoseNamesAllStayHoldLittleMemory) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to fill a folder the helper cannot empty";
    if (addressSanitizer)
        GTEST_SKIP() << "the address sanitizer keeps freed memory aside, so the peak says nothing here";
    // A folder of root's with many long names: the helper, not root here, can unlink none of them.
    auto crowded = base.mkdir("root/crowded");
    constexpr int names = 200000;
    {
        UniqueFd folder(::open(crowded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::string stem(200, 'n');
        for (int i = 0; i < names; ++i)
            ASSERT_TRUE(UniqueFd(::openat(folder.get(), (stem + std::to_string(i)).c_str(),
                                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644)));
    }
    RunningHelper helper(run, adminOptions());
    test::asNobody([&] {
        std::vector<std::jthread> removals;
        for (int i = 0; i < 4; ++i)
            removals.emplace_back([&] {
                auto results =
                    clientOf(helper.socket).remove({{crowded.string(), std::nullopt, 0, std::nullopt}});
                ASSERT_EQ(results.size(), 1u);
                EXPECT_EQ(results[0].error, std::strerror(EACCES));
            });
    });
    // Each walk keeps a count of what stayed and a few names, never every name.
    EXPECT_LT(peakMiB(helper.pid()), 64);
    const std::string log = helper.logText();
    EXPECT_NE(log.find("refused: " + std::string(std::strerror(EACCES))), std::string::npos) << log;
}

TEST_F(HelperDaemonTest, ANewUserIsServedWhileAnyOrdinaryUserHoldsAnIdleConnection) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    RunningHelper helper(run, {"--any-client", "--test-root", root.string()});
    // Every slot ordinary users may take, held idle by as many users with one connection each.
    constexpr uid_t firstCrowdUid = 60000;
    constexpr unsigned crowdUsers = HelperOptions::maxConnections - HelperOptions::reservedForAdministrators;
    Crowd crowd([&](int report, int goAhead) {
        holdIdleConnections(helper.socket, firstCrowdUid, crowdUsers, 1, report, goAhead);
    });
    ASSERT_TRUE(crowd.next());

    EXPECT_TRUE(runAs(61000, [&] {
        RawConnection connection(helper.socket);
        connection.send(request(1, HelperOp::version));
        return connection.reply().value_or(HelperReply{}).version == "1";
    }));
    crowd.finish();
    EXPECT_EQ(crowd.next(), std::optional<char>(1)) << "the longest idle connection made room";
}

TEST_F(HelperDaemonTest, AFolderTheScanKeepsIsEmptiedInPlaceThroughTheHelper) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand the fixture to the helper's user";
    // A system cache below the test root, as the Cleanup scan offers /var/cache/apt: the folder
    // stays, what is in it goes. Beside it, a folder that goes whole.
    auto apt = base.mkdir("root/var/cache/apt");
    base.write("root/var/cache/apt/pkgcache.bin", std::string(8000, 'p'));
    base.write("root/var/cache/apt/archives/partial/a.deb", std::string(3000, 'a'));
    auto other = base.mkdir("root/var/cache/other");
    base.write("root/var/cache/other/file", "x");
    test::chownTree(root, test::nobody);
    RunningHelper helper(run, anyCallerOptions());

    test::SessionFixture session;
    auto kept = session.add(
        {.path = apt.string(), .bytes = 11000, .needsHelper = true, .metadata = R"({"keep_folder":true})"});
    auto whole = session.add({.path = other.string(), .bytes = 1, .needsHelper = true});
    // The test program, as root, is the caller the helper serves anywhere below its root.
    auto client = std::make_shared<HelperClient>(helper.socket, HelperClient::Timeouts{30, 30, 30, 30},
                                                 nullptr, helperUid());
    CleanupService service(session.db, client);
    auto runRecord = service.clean({}, session.session, std::vector{FindingCategory::systemJunk},
                                   CleanupRun::Policy::delete_, {});
    EXPECT_EQ(runRecord.itemsRemoved, 2) << helper.logText();
    EXPECT_TRUE(std::filesystem::is_directory(apt));
    EXPECT_TRUE(std::filesystem::is_empty(apt));
    EXPECT_FALSE(present(other));
    EXPECT_NE(helper.logText().find("remove \"" + apt.string() + "\" \u2192 ok "), std::string::npos);
}

TEST_F(HelperDaemonTest, ARefusedCallerCannotFloodTheLog) {
    RunningHelper helper(run, {"--trusted-client", testProgram(), "--test-root", root.string()});
    test::asNobody([&] {
        auto client = clientOf(helper.socket);
        client.version();
        const auto before = std::filesystem::file_size(helper.log);
        const std::string huge(1 << 20, 'x');
        EXPECT_EQ(client.runTask(HelperTask::periodicScripts, huge).message,
                  "Only an administrator can run this task");
        const auto afterTask = std::filesystem::file_size(helper.log);
        EXPECT_LT(afterTask - before, 200u);
        auto results =
            client.remove({{"/opt/" + huge, std::nullopt, 0, std::nullopt},
                           {(root / huge.substr(0, 200)).string() + "\n2026-01-01T00:00:00Z remove",
                            std::nullopt, 0, std::nullopt}});
        EXPECT_EQ(results.size(), 2u);
        EXPECT_LT(std::filesystem::file_size(helper.log) - afterTask, 1200u);
    });
    const std::string log = helper.logText();
    EXPECT_EQ(log.find("\n2026-01-01"), std::string::npos) << "a path forged a line";
}

TEST_F(HelperDaemonTest, EveryRemovalAndTaskThatRanIsLoggedWhateverTheRefusalsBefore) {
    std::vector<ManifestEntry> files;
    for (int i = 0; i < 30; ++i)
        files.push_back({base.write("root/file" + std::to_string(i), "data").string(), std::nullopt, 0, {}});
    test::chownTree(root, test::nobody);
    RunningHelper helper(run, adminOptions());
    test::asNobody([&] {
        RawConnection connection(helper.socket);
        // Far more refusals than the uid's line budget holds, one request each.
        for (uint64_t id = 1; id <= 300; ++id) {
            connection.send(
                request(id, HelperOp::remove, encodeManifest({{"/opt/refused", std::nullopt, 0, {}}})));
            ASSERT_TRUE(connection.reply());
        }
        auto results = clientOf(helper.socket).remove(files);
        ASSERT_EQ(results.size(), files.size());
        for (const auto& result : results)
            EXPECT_TRUE(result.ok) << result.error.value_or("");
        clientOf(helper.socket).runTask(HelperTask::freeRAM, "");
    });
    const std::string log = helper.logText();
    EXPECT_LT(countOf(log, "\"/opt/refused\" \u2192 refused: protected path\n"), 250u);
    for (const auto& file : files)
        EXPECT_NE(log.find("remove \"" + file.path + "\" \u2192 ok "), std::string::npos) << file.path;
    EXPECT_NE(log.find(" task free_ram \"\"\n"), std::string::npos);
}

TEST_F(HelperDaemonTest, APartlyRemovedFolderIsAnsweredAndLoggedByWhatWentAfterAnyNumberOfRefusals) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    // Fifty empty files and an empty folder that go, and a file in a folder of root's that the
    // helper (not root here) cannot unlink.
    auto partly = base.mkdir("root/partly");
    for (int i = 0; i < 50; ++i)
        base.write("root/partly/empty" + std::to_string(i));
    base.mkdir("root/partly/folder");
    test::chownTree(root, test::nobody);
    auto locked = base.mkdir("root/partly/locked");
    auto stuck = base.write("root/partly/locked/stuck", std::string(4096, 's'));
    // The empty files hold no blocks; the empty folder that goes holds its own.
    const int64_t folderBytes = test::allocatedBytesOf(partly / "folder");
    RunningHelper helper(run, adminOptions());
    test::asNobody([&] {
        RawConnection connection(helper.socket);
        for (uint64_t id = 1; id <= 300; ++id) {
            connection.send(
                request(id, HelperOp::remove, encodeManifest({{"/opt/refused", std::nullopt, 0, {}}})));
            ASSERT_TRUE(connection.reply());
        }
        auto results = clientOf(helper.socket).remove({{partly.string(), std::nullopt, 0, std::nullopt}});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], (RemoveResult{partly.string(), false, folderBytes, std::strerror(EACCES), 51}));
    });
    EXPECT_TRUE(present(stuck));
    EXPECT_FALSE(present(partly / "folder"));
    EXPECT_NE(helper.logText().find("remove \"" + partly.string() + "\" \u2192 partly removed: 51 entries, " +
                                    std::to_string(folderBytes) + " B; 1 stayed (" + std::strerror(EACCES) +
                                    "): \"locked/stuck\"\n"),
              std::string::npos)
        << helper.logText();
}

TEST_F(HelperDaemonTest, CallersThatConnectAndLeaveCannotGrowTheLogPastTheirBudget) {
    auto file = base.write("root/file", "data");
    test::chownTree(root, test::nobody);
    RunningHelper helper(run, anyCallerOptions());
    const std::string frame = encodeFrame(encodeRequest(
        request(1, HelperOp::remove, encodeManifest({{"/opt/refused", std::nullopt, 0, std::nullopt}}))));
    ASSERT_EQ(clientOf(helper.socket).version(), "1");
    const size_t before = countOf(helper.logText(), "\n");
    const std::string loopSeconds = test::runAsNobody([&] {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
            UniqueFd connection(Socket::connectTo(helper.socket.string()));
            ::send(connection.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        return std::to_string(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
    const double seconds = std::strtod(loopSeconds.c_str(), nullptr);
    ASSERT_GT(seconds, 0) << loopSeconds;
    // A removal that ran is written whatever the budget says; root's, as the loop's uid may still
    // hold its last slots for a moment.
    auto results = clientOf(helper.socket).remove({entry("file")});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok) << results[0].error.value_or("");
    const std::string log = helper.logText();
    EXPECT_NE(log.find("remove \"" + file.string() + "\" \u2192 ok "), std::string::npos);
    // The uid's lines: its burst and its rate over the loop, and a count of what was left out
    // beside each.
    const LogRateLimit::Budget budget;
    const double allowed = 2 * (budget.burst + budget.linesPerSecond * (seconds + 2)) + 10;
    EXPECT_LT(static_cast<double>(countOf(log, "\n") - before), allowed) << "the log grew without bound";
}

TEST_F(HelperDaemonTest, AdministratorsRequestsGoThroughPolkitForTheCallingProcess) {
    struct Case {
        const char* name;
        std::optional<int> status; // nothing: no pkcheck
        std::string message;
    };
    const std::vector<Case> cases{
        {"allowed", 0, ""},
        {"denied", 1, "Administrator authorization was refused."},
        {"absent", std::nullopt, "Administrator requests need polkit (pkcheck), which isn't available."},
    };
    for (const auto& testCase : cases) {
        const std::string pkcheckPath =
            testCase.status ? pkcheck(*testCase.status).string() : (base / "bin/absent").string();
        std::filesystem::remove(run / "pkcheck.args");
        std::filesystem::remove(run / "helper.sock"); // the last case's helper left its socket
        RunningHelper helper(
            run, {"--trusted-client", testProgram(), "--admin-group", "nogroup", "--pkcheck", pkcheckPath});
        test::asNobody([&] {
            auto answer = clientOf(helper.socket).runTask(HelperTask::freeRAM, "");
            // With consent the task runs, and a helper that is not root fails at the kernel.
            EXPECT_EQ(answer.message, testCase.status == 0 ? std::strerror(EACCES) : testCase.message)
                << testCase.name;
            if (testCase.status) {
                const std::string subject = std::to_string(::getpid()) + "," +
                                            std::to_string(PolkitCheck::startTimeOf(::getpid())) + "," +
                                            std::to_string(::getuid());
                EXPECT_EQ(test::readText(run / "pkcheck.args"),
                          "--action-id com.vellorquadin.quorvanel.helper.run-task --process " + subject +
                              " --allow-user-interaction\n")
                    << testCase.name;
            }
        });
    }
}

// True once the process has ended, within `seconds`.
bool endsWithin(pid_t pid, double seconds) {
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process)
        return errno == ESRCH;
    pollfd ended{process.get(), POLLIN, 0};
    return ::poll(&ended, 1, static_cast<int>(seconds * 1000)) == 1;
}

TEST_F(HelperDaemonTest, APolkitCheckThatNeverAnswersEndsAtItsTimeLimitOrWhenTheCallerHangsUp) {
    const auto pids = run / "pkcheck.pids";
    const auto hung =
        test::script(base / "bin/pkcheck-hung", "echo $$ >> " + pids.string() + "; exec sleep 1000");
    const std::vector<std::string> options{"--trusted-client", testProgram(), "--admin-group",
                                           "nogroup",          "--pkcheck",   hung.string()};
    {
        auto withLimit = options;
        withLimit.insert(withLimit.end(), {"--deadlines", "1"});
        RunningHelper helper(run, withLimit);
        test::asNobody([&] {
            // Every slot of the administrator waits for polkit at once.
            std::vector<std::unique_ptr<RawConnection>> connections;
            for (unsigned i = 0; i < HelperOptions::maxConnectionsPerUid; ++i) {
                connections.push_back(std::make_unique<RawConnection>(helper.socket));
                connections.back()->send(request(i + 1, HelperOp::runTask, "free_ram", ""));
            }
            for (auto& connection : connections)
                EXPECT_EQ(connection->reply().value_or(HelperReply{}).message,
                          "Administrator authorization was refused.");
        });
        std::istringstream started(test::readText(pids));
        size_t count = 0;
        for (pid_t pid; started >> pid; ++count)
            EXPECT_TRUE(endsWithin(pid, 0)) << "pkcheck " << pid << " outlived its time limit";
        EXPECT_EQ(count, HelperOptions::maxConnectionsPerUid);
    }

    std::filesystem::remove(run / "helper.sock");
    std::filesystem::remove(pids);
    ASSERT_EQ(::mkfifo(pids.c_str(), 0600), 0);
    test::chownTree(pids, test::nobody);
    RunningHelper helper(run, options);
    test::asNobody([&] {
        auto connection = std::make_unique<RawConnection>(helper.socket);
        connection->send(request(1, HelperOp::runTask, "free_ram", ""));
        pid_t pid = 0;
        std::ifstream(pids) >> pid;
        ASSERT_GT(pid, 0);
        connection.reset();
        EXPECT_TRUE(endsWithin(pid, 20)) << "pkcheck outlived the caller";
    });
}

// A task the program stops waiting for (its time-out passes, and it hangs up) is ended with
// everything it started: run-parts, the script it was at and that script's child, though both
// ignore the request to end. Nothing runs on as root unrecorded, and the run's row, the task's last
// result and the helper's log all say it was ended, after the script that had finished.
TEST_F(HelperDaemonTest, ATaskPastTheClientsTimeOutIsEndedWholeAndRecordedSo) {
    if (::access("/usr/bin/run-parts", X_OK) != 0)
        GTEST_SKIP() << "run-parts is not installed";
    const auto pids = run / "task.pids";
    const auto daily = base.mkdir("cron/daily");
    test::script(daily / "0quick", "true");
    test::script(daily / "long", "trap '' TERM; sleep 1000 & echo $$ $! >> " + pids.string() + "; wait");
    auto options = anyCallerOptions();
    options.insert(options.end(), {"--cron-folder", daily.string()});
    RunningHelper helper(run, options);

    test::SessionFixture session(Module::performance);
    session.add({.path = "task://periodic_scripts",
                 .category = FindingCategory::maintenanceTask,
                 .needsHelper = true,
                 .kind = "task"});
    auto client = std::make_shared<HelperClient>(helper.socket, HelperClient::Timeouts{30, 30, 1.5, 30, 30},
                                                 nullptr, helperUid());
    PerformanceService::Environment environment;
    environment.home = base.path().string();
    auto runRecord = PerformanceService(session.db, client, environment).runTasks({}, session.session, {});

    // The script and its child were both started. The helper learns of the hang-up on its own
    // time, after the run is recorded, and then has its grace period before it kills: neither may
    // be left after that.
    std::istringstream started(test::readText(pids));
    std::vector<pid_t> processes;
    for (pid_t pid; started >> pid;)
        processes.push_back(pid);
    ASSERT_EQ(processes.size(), 2u) << helper.logText();
    const double endingTime = ProcessRunner::endingGraceSeconds + 10;
    for (pid_t pid : processes)
        EXPECT_TRUE(endsWithin(pid, endingTime)) << "process " << pid << " outlived the caller's time-out";

    const std::string ended = std::string(HelperError::timeoutText)
                                  .substr(0, std::string_view(HelperError::timeoutText).size() - 1) +
                              PerformanceService::endedText;
    auto logs = session.db->read(
        [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ?", runRecord.id); });
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].action, CleanupLog::ran);
    EXPECT_FALSE(logs[0].ok);
    EXPECT_EQ(logs[0].error, ended);
    EXPECT_EQ(runRecord.status, CleanupRun::Status::partial);
    EXPECT_EQ(runRecord.itemsFailed, 1);
    const auto lastResult = session.db->read([](Connection& c) {
        return c.scalar<std::string>(
            "SELECT last_result FROM maintenance_task WHERE key = 'periodic_scripts'");
    });
    EXPECT_EQ(lastResult, "failed: " + ended);
    const std::string endedLine = "task periodic_scripts \u2192 ended: \"Ran " + (daily / "0quick").string() +
                                  "; " + std::string(HelperCore::taskEnded) + "\"\n";
    const auto hungUp = std::chrono::steady_clock::now();
    while (helper.logText().find(endedLine) == std::string::npos &&
           std::chrono::steady_clock::now() - hungUp < std::chrono::duration<double>(endingTime))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(helper.logText().find(endedLine), std::string::npos) << helper.logText();
    EXPECT_EQ(helper.logText().find("task periodic_scripts \u2192 ok"), std::string::npos);
}

// A call the helper may hold while polkit asks an administrator must not be given up before the
// answer can come: the program would report a failure for an action that then happens.
TEST(HelperDeadlinesTest, EveryCallThatMayNeedAnAdministratorOutwaitsTheHelpersPolkitWait) {
    const HelperClient::Timeouts client;
    const double helperWait = HelperTools{}.authorizationSeconds;
    EXPECT_EQ(helperWait, PolkitCheck::defaultTimeLimitSeconds);
    const std::pair<const char*, double> calls[] = {
        {"remove", client.remove},
        {"runTask", client.runTask},
        {"removeLaunchItem", client.removeLaunchItem},
    };
    for (const auto& [name, seconds] : calls)
        EXPECT_GT(seconds, helperWait) << name;
    // The helper does not tell when consent was given: a removal's own 600 s of work come after
    // the longest wait for it, so a slow answer to the password dialog does not cut them short.
    EXPECT_GE(client.remove - helperWait, 600.0);
}

TEST_F(HelperDaemonTest, AnAccountWhoseHomeIsTheRootFolderGetsNothingBelowIt) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as a system account";
    std::optional<uid_t> account;
    setpwent();
    while (passwd* entry = getpwent())
        if (entry->pw_dir && std::string_view(entry->pw_dir) == "/" && entry->pw_uid != 0)
            account = entry->pw_uid;
    endpwent();
    if (!account)
        GTEST_SKIP() << "no account with / as its home here";
    auto victim = base.write("root/victim", "data");
    test::chownTree(root, *account);
    RunningHelper helper(run, {"--any-client", "--test-root", root.string()});
    EXPECT_TRUE(runAs(*account, [&] {
        auto results = clientOf(helper.socket).remove({{victim.string(), std::nullopt, 0, std::nullopt}});
        return results.size() == 1 && results[0].error == "Only an administrator can remove system items";
    }));
    EXPECT_TRUE(present(victim));
}

TEST_F(HelperDaemonTest, TheClientTalksOnlyToAHelperRunningAsRoot) {
    RunningHelper helper(run, adminOptions());
    if (helperUid() == 0)
        GTEST_SKIP();
    HelperClient client(helper.socket, HelperClient::Timeouts{5, 5, 5, 5});
    try {
        client.version();
        ADD_FAILURE() << "a helper that is not root was used";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.kind(), HelperError::Kind::unreachable);
        EXPECT_STREQ(error.what(), "The helper isn't running.");
    }
}

TEST(HelperOptionsTest, TestOptionsAreRefusedWhenRunningAsRoot) {
    struct Case {
        std::vector<std::string> arguments;
        unsigned uid;
        unsigned euid;
        bool accepted;
    };
    const std::vector<Case> cases{
        {{}, 0, 0, true},
        {{"--admin-group", "wheel"}, 0, 0, true},
        {{"--test-root", "/tmp/x"}, 0, 0, false},
        {{"--socket", "/tmp/s"}, 1000, 0, false},
        {{"--trusted-client", "/tmp/p"}, 0, 1000, false},
        {{"--log", "/tmp/l"}, 0, 0, false},
        {{"--socket", "/tmp/s", "--test-root", "/tmp/x", "--log", "/tmp/l"}, 65534, 65534, true},
        {{"--any-client"}, 0, 0, false},
        {{"--pkcheck", "/tmp/yes"}, 0, 0, false},
        {{"--systemctl", "/tmp/systemctl"}, 0, 0, false},
        {{"--cron-folder", "/tmp/cron.daily"}, 0, 0, false},
        {{"--systemctl", "/tmp/systemctl"}, 65534, 65534, true},
        {{"--deadlines", "0.5"}, 0, 0, false},
        {{"--any-client", "--pkcheck", "/tmp/yes", "--deadlines", "0.5"}, 65534, 65534, true},
        {{"--deadlines", "soon"}, 65534, 65534, false},
        {{"--deadlines", "0"}, 65534, 65534, false},
        {{"--test-root", "relative"}, 65534, 65534, false},
        {{"--socket"}, 65534, 65534, false},
        {{"--verbose", "1"}, 65534, 65534, false},
    };
    for (const auto& testCase : cases) {
        auto parsed = parseHelperOptions(testCase.arguments, testCase.uid, testCase.euid);
        EXPECT_EQ(parsed.options.has_value(), testCase.accepted)
            << testing::PrintToString(testCase.arguments) << " uid " << testCase.uid << ": " << parsed.error;
    }
    EXPECT_EQ(parseHelperOptions({"--log", "/x"}, 0, 0).error,
              "test options are refused when running as root");
}

TEST(HelperOptionsTest, TheProgramStartedAsRootWithATestOptionExitsWithoutListening) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root";
    test::TempDir dir("rootstart");
    const auto socket = dir / "helper.sock";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(KESTROVA_HELPER_BINARY, KESTROVA_HELPER_BINARY, "--socket", socket.c_str(), "--test-root",
                dir.path().c_str(), "--log", (dir / "log").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_FALSE(present(socket));
}

TEST(HelperUnitsTest, SocketAndServiceUnitsNameTheHelperItsSocketAndNoOptions) {
    const std::filesystem::path units = KESTROVA_UNIT_DIR;
    const std::string socket = test::readText(units / "com.vellorquadin.quorvanel.helper.socket");
    const std::string service = test::readText(units / "com.vellorquadin.quorvanel.helper.service");
    EXPECT_NE(socket.find("\nListenStream=" + std::string(helperSocketPath) + "\n"), std::string::npos)
        << socket;
    EXPECT_NE(socket.find("\nWantedBy=sockets.target\n"), std::string::npos);
    std::smatch exec;
    ASSERT_TRUE(std::regex_search(service, exec, std::regex(R"(\nExecStart=(\S+)\n)"))) << service;
    EXPECT_TRUE(std::string(exec[1]).ends_with("/com.vellorquadin.quorvanel.helper"));
    EXPECT_NE(service.find("Requires=com.vellorquadin.quorvanel.helper.socket"), std::string::npos);
}

TEST(HelperUnitsTest, PolicyAsksAnAdministratorsPasswordOnceForEachActionAndTheLogRotates) {
    const std::filesystem::path units = KESTROVA_UNIT_DIR;
    const std::string policy = test::readText(units / "com.vellorquadin.quorvanel.helper.policy");
    std::vector<std::string> actions;
    const std::regex action(R"re(<action id="([^"]+)">[\s\S]*?</action>)re");
    for (std::sregex_iterator it(policy.begin(), policy.end(), action), end; it != end; ++it) {
        actions.push_back((*it)[1]);
        const std::string body = (*it)[0];
        EXPECT_NE(body.find("<allow_any>no</allow_any>"), std::string::npos) << body;
        EXPECT_NE(body.find("<allow_inactive>no</allow_inactive>"), std::string::npos) << body;
        EXPECT_NE(body.find("<allow_active>auth_admin_keep</allow_active>"), std::string::npos) << body;
    }
    EXPECT_EQ(actions, (std::vector<std::string>{std::string(HelperCore::removeSystemItemsAction),
                                                 std::string(HelperCore::removeLaunchItemAction),
                                                 std::string(HelperCore::runTaskAction)}));

    const std::string rotation = test::readText(units / "wox-quorvanel-helper");
    const std::string logPath(HelperLog::defaultPath);
    EXPECT_TRUE(rotation.find("\n" + logPath + " {\n") != std::string::npos) << rotation;
    EXPECT_TRUE(std::regex_search(rotation, std::regex(R"(\n\s+create 0640 root root\n)"))) << rotation;
    EXPECT_TRUE(std::regex_search(rotation, std::regex(R"(\n\s+maxsize \d+M\n)"))) << rotation;
}

} // namespace
