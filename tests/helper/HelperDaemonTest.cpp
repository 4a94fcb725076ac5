#include "Fixtures.h"
#include "HelperDaemon.h"
#include "HelperTransport.h"
#include "HelperWire.h"
#include "support/AsNobody.h"
#include "UniqueFd.h"
#include "helperclient/HelperClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/socket.h>
#include <thread>

using namespace kestrova;
using test::present;

namespace {

std::string testProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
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
    // A helper for which nobody is an administrator (its own group counts as the admins' group).
    std::vector<std::string> adminOptions() const {
        return {"--trusted-client", testProgram(), "--test-root", root.string(), "--admin-group", "nogroup"};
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
        HelperClient client(helper.socket);
        EXPECT_EQ(client.version(), "1");
        auto results = client.remove({entry("right", right, seen + 1.0), entry("later", later, seen + 1.5),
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
    EXPECT_NE(log.find("remove " + (root / "right").string() + " \u2192 ok "), std::string::npos) << log;
    EXPECT_NE(log.find("remove " + (root / "leaf").string() + " \u2192 refused: is a symlink"),
              std::string::npos);
}

// Frames sent by hand, for what the client never sends.
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& socket) : fd_(Socket::connectTo(socket.string())) {
        EXPECT_TRUE(fd_);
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
        HelperClient client(helper.socket);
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
        HelperClient client(helper.socket);
        auto results = client.remove({entry("victim")});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].error, "protected path");
        auto task = client.runTask(HelperTask::freeRAM, "");
        EXPECT_FALSE(task.ok);
        EXPECT_EQ(task.message, "protected path");
        auto item = client.removeLaunchItem("/Library/LaunchDaemons/com.example.plist");
        EXPECT_EQ(item.message, "protected path");
    });
    EXPECT_TRUE(present(victim));
}

TEST_F(HelperDaemonTest, RefusesAProgramThatIsNotTheInstalledMainProgram) {
    RunningHelper helper(run, {"--trusted-client", "/usr/bin/true", "--test-root", root.string()});
    test::asNobody([&] {
        HelperClient client(helper.socket);
        try {
            client.version();
            ADD_FAILURE() << "the helper answered an untrusted program";
        } catch (const HelperError& error) {
            EXPECT_EQ(error.kind(), HelperError::Kind::unreachable);
        }
    });
    EXPECT_NE(helper.logText().find("rejected client " + testProgram() + "\n"), std::string::npos)
        << helper.logText();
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

} // namespace
