// The program's window on a home whose disk fills, as a user meets it: an ordinary user (nobody), a
// home on a disk of its own (ext4 with its 5 % for root, btrfs), the runtime folder in memory, an X
// display of the test's own drawn through Mesa's software renderer, and a download that fills the
// disk and keeps appending. The program lives through every screen and never maps a file of that
// disk writable and shared (a page of such a mapping the disk refused ended it with SIGBUS); the
// shader files a full disk left empty do not leave the effects flat on the starts after it; and
// effects whose shaders cannot be kept are left out rather than half drawn.
#include "design/EffectShaderCache.h"
#include "screenshot/ScreenshotHome.h"
#include "support/AsNobody.h"
#include "support/FullDisk.h"
#include "support/MountedTmpfs.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::test::nobody;

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An X server of the test's own (Xvfb), on the first free display.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number_ += c;
        ::close(fds[0]);
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool up() const { return !number_.empty(); }
    std::string name() const { return ":" + number_; }

private:
    pid_t pid_ = -1;
    std::string number_;
};

// A user's home on a disk of its own, and the runtime folder in memory as a desktop session has it.
struct Home {
    kestrova::test::Disk disk;
    fs::path data = disk.here / "data";
    fs::path runtimeFolder = disk.here / "runtime";
    fs::path home = data / "home";
    fs::path shots = disk.here / "shots";
    kestrova::test::MountedTmpfs runtime;

    explicit Home(kestrova::test::Disk::Kind kind)
        : disk("window-home", kind == kestrova::test::Disk::Kind::ext4 ? 160 : 300, kind),
          runtime(runtimeFolder, "size=64m,mode=0700,uid=65534,gid=65534") {}

    bool mounted() const { return disk.disk.mounted() && runtime.mounted(); }

    // The end-to-end fixtures in the home, planted by its user.
    std::string plant() const {
        fs::create_directories(shots);
        ::chown(shots.c_str(), nobody, nobody);
        return kestrova::test::runAsNobody([&] {
            ScreenshotHome::plant(home);
            return std::string("planted");
        });
    }

    fs::path effectShaders() const {
        return home / ".cache/Kestrova/Wox Quorvanel/_qt_QGfxShaderBuilder_" QT_VERSION_STR;
    }
};

// Another program of the user's that fills the disk to its last block and then keeps appending 64
// KiB every 50 ms, as a download does; it stops when it goes.
class Download {
public:
    explicit Download(const fs::path& file) {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        if (!kestrova::test::dropRootTo())
            ::_exit(3);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::string big(1 << 20, 'd'), block(64 * 1024, 'd');
        for (int round = 0; fd >= 0 && round < 4; ++round) {
            while (::write(fd, big.data(), big.size()) > 0) {
            }
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::syncfs(fd);
        }
        for (;;) {
            (void)!::write(fd, block.data(), block.size());
            ::usleep(50'000);
        }
    }
    ~Download() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

private:
    pid_t pid_ = -1;
};

// The program as the user started it from the launcher, with its output kept, watched until it
// ends: what it maps of the disk writable and shared is noted all the while.
class Program {
public:
    Program(const Home& home, const VirtualDisplay& display, bool screenshots)
        : output_(home.disk.here / ("output-" + std::to_string(++starts_) + ".txt")), disk_(home.data),
          display_(display.name()) {
        std::fflush(stdout);
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const fs::path user = home.home;
        ::setenv("HOME", user.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (user / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (user / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (user / ".local/state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (user / ".cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.runtimeFolder.c_str(), 1);
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QT_SCALE_FACTOR", "1", 1);
        ::setenv("KESTROVA_E2E_HOME", user.c_str(), 1);
        for (const char* unset : {"DBUS_SESSION_BUS_ADDRESS", "MESA_SHADER_CACHE_DIR",
                                  "MESA_SHADER_CACHE_DISABLE", "KESTROVA_SCREENSHOTS"})
            ::unsetenv(unset);
        if (screenshots)
            ::setenv("KESTROVA_SCREENSHOTS", home.shots.c_str(), 1);
        if (!kestrova::test::dropRootTo())
            ::_exit(3);
        ::execl(KESTROVA_PROGRAM, KESTROVA_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(4);
    }
    ~Program() { end(SIGKILL, 0s); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits until `ready` holds or the program ends; false when it ended (or `limit` passed) first.
    bool waitFor(const std::function<bool()>& ready, std::chrono::seconds limit = 120s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!running())
                return false;
            if (ready())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Lets it run for `time`; false when it ended meanwhile.
    bool lives(std::chrono::seconds time) {
        waitFor([] { return false; }, time);
        return running();
    }
    // Sends `signal` (none: waits for the program to end by itself) and waits up to `limit`; the
    // wait status, or -1 when it did not end.
    int end(int signal, std::chrono::seconds limit) {
        if (pid_ <= 0)
            return status_;
        if (signal != 0)
            ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        return status_;
    }

    bool windowShown() const {
        const std::string command = "xwininfo -root -tree -display " + display_ + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        std::string text;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ::pclose(pipe);
        return text.find("\"Wox Quorvanel\"") != std::string::npos;
    }
    std::string output() const { return readAll(output_); }
    const std::set<std::string>& sharedWritableOnTheDisk() const { return mapped_; }

private:
    // Whether the program still runs, noting its mappings while it does.
    bool running() {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = status;
            return false;
        }
        std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
        for (std::string line; std::getline(maps, line);) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            if (perms.size() == 4 && perms[1] == 'w' && perms[3] == 's' &&
                path.rfind(disk_.string() + "/", 0) == 0)
                mapped_.insert(path);
        }
        return true;
    }

    static inline int starts_ = 0;
    fs::path output_;
    fs::path disk_;
    std::string display_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::set<std::string> mapped_;
};

std::string describe(int status) {
    if (status == -1)
        return "did not end";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

class FullDiskWindowTest : public ::testing::TestWithParam<kestrova::test::Disk::Kind> {
protected:
    void SetUp() override {
        if (::getuid() != 0)
            GTEST_SKIP() << "mounts a disk of its own and runs the program as another user";
        if (!display.up())
            GTEST_SKIP() << "no X server (Xvfb) to show the window on";
    }
    // Mounts the home's disks and plants its fixtures; skips the test where it may not mount.
    void prepare(const Home& home) {
        KESTROVA_REQUIRE_MOUNT(home.disk.disk);
        KESTROVA_REQUIRE_MOUNT(home.runtime);
        ASSERT_EQ(home.plant(), "planted");
    }
    bool prepared() const { return !IsSkipped() && !HasFatalFailure(); }
    VirtualDisplay display;
};

// Started with room; once the first screen is drawn a download fills the disk and goes on
// appending while the program draws every screen (each module, its scan and review, the managers,
// the disk map, Settings' tabs, the tray's panel) and ends by itself.
TEST_P(FullDiskWindowTest, TheProgramDrawsEveryScreenWhileADownloadFillsTheDisk) {
    Home home(GetParam());
    prepare(home);
    if (!prepared())
        return;
    Program program(home, display, true);
    auto drawn = [&] {
        for (const auto& entry : fs::directory_iterator(home.shots))
            if (entry.path().extension() == ".png")
                return true;
        return false;
    };
    ASSERT_TRUE(program.waitFor(drawn, 90s)) << program.output();
    Download download(home.data / "download");
    const int status = program.end(0, 170s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n"
                                                               << program.output();
    EXPECT_EQ(program.sharedWritableOnTheDisk(), std::set<std::string>{});
    // Every effect's shader was built while the disk had room.
    EXPECT_EQ(program.output().find("Failed to deserialize"), std::string::npos) << program.output();
    const std::string report = readAll(home.shots / "report.txt");
    EXPECT_FALSE(report.empty()) << program.output();
    EXPECT_EQ(report.find("FAILED"), std::string::npos) << report;
}

// The same as a user starts it (its database on the disk): the window open on its first screen when
// the download fills the disk, and still there a while after.
TEST_P(FullDiskWindowTest, TheWindowStaysWhileADownloadFillsTheDisk) {
    Home home(GetParam());
    prepare(home);
    if (!prepared())
        return;
    Program program(home, display, false);
    ASSERT_TRUE(program.waitFor([&] { return program.windowShown(); })) << program.output();
    Download download(home.data / "download");
    EXPECT_TRUE(program.lives(10s)) << program.output();
    const int status = program.end(SIGTERM, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n"
                                                               << program.output();
    EXPECT_EQ(program.sharedWritableOnTheDisk(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskWindowTest,
                         ::testing::Values(kestrova::test::Disk::Kind::ext4,
                                           kestrova::test::Disk::Kind::btrfs),
                         [](const auto& each) {
                             return std::string(each.param == kestrova::test::Disk::Kind::ext4 ? "ext4"
                                                                                               : "btrfs");
                         });

class FullBtrfsWindowTest : public FullDiskWindowTest {};

// A first start on a btrfs home that a download filled and whose metadata is full (a new folder is
// refused too): the window comes up and stays, nothing of the disk is mapped writable and shared,
// and the effects, whose shaders have no folder there, are left out rather than drawn without them.
TEST_F(FullBtrfsWindowTest, AFirstStartOnAHomeADownloadFilledLives) {
    Home home(kestrova::test::Disk::Kind::btrfs);
    prepare(home);
    if (!prepared())
        return;
    // The download's file made first: a disk whose metadata is full makes no new one.
    std::ofstream(home.data / "download").put('d');
    ASSERT_TRUE(kestrova::test::metadataFilled(home.data));
    kestrova::test::fillToTheLastBlock(home.data / "download");
    ASSERT_FALSE(fs::exists(home.effectShaders()));

    Program program(home, display, false);
    ASSERT_TRUE(program.waitFor([&] { return program.windowShown(); })) << program.output();
    EXPECT_TRUE(program.lives(12s)) << program.output();
    const int status = program.end(SIGTERM, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n"
                                                               << program.output();
    EXPECT_EQ(program.sharedWritableOnTheDisk(), std::set<std::string>{});
    EXPECT_EQ(program.output().find("QGfxShaderBuilder: Failed"), std::string::npos) << program.output();
}

// A start on a home full to its last block leaves the effects' shader files empty; the next start,
// with room again, builds them anew: it logs no shader it cannot read and every file it keeps is
// whole, so the cards have their shadows.
TEST_F(FullBtrfsWindowTest, AStartWithRoomAfterAFullDiskStartBuildsTheEffectsShadersAgain) {
    if (const char* backend = std::getenv("QT_QUICK_BACKEND");
        backend && std::string_view(backend) == "software")
        GTEST_SKIP() << "the software renderer draws no effects (a sanitizer run's setting)";
    Home home(kestrova::test::Disk::Kind::btrfs);
    prepare(home);
    if (!prepared())
        return;
    kestrova::test::fillToTheLastBlock(home.data / "download");
    {
        Program full(home, display, false);
        ASSERT_TRUE(full.waitFor([&] { return full.windowShown(); })) << full.output();
        EXPECT_TRUE(full.lives(5s)) << full.output();
        full.end(SIGTERM, 30s);
    }
    bool anyCut = false;
    for (const auto& entry : fs::directory_iterator(home.effectShaders()))
        anyCut = anyCut || fs::file_size(entry.path()) == 0;
    ASSERT_TRUE(anyCut)
        << "the full disk took every shader file whole: the case needs a disk that refuses them";

    fs::remove(home.data / "download");
    ::sync();
    Program again(home, display, false);
    ASSERT_TRUE(again.waitFor([&] { return again.windowShown(); })) << again.output();
    EXPECT_TRUE(again.lives(5s)) << again.output();
    const int status = again.end(SIGTERM, 30s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status) << "\n" << again.output();
    EXPECT_EQ(again.output().find("Failed to deserialize"), std::string::npos) << again.output();
    int shaders = 0;
    for (const auto& entry : fs::directory_iterator(home.effectShaders())) {
        QFile file(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(design::EffectShaderCache::whole(file.readAll())) << entry.path();
        ++shaders;
    }
    EXPECT_GT(shaders, 0);
}

} // namespace
} // namespace kestrova::app::test
