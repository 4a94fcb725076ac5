// Where Mesa keeps its shaders for this run: never on a disk (a page of its mapped index the disk
// refused ended the program with SIGBUS), in the runtime folder where that is memory, with the
// room of the index held, else nowhere; a user who keeps no cache keeps none.
#include "platform/ShaderCache.h"
#include "support/MountedTmpfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

TEST(ShaderCacheTest, MesaKeepsItsShadersInMemoryOrNowhere) {
    using ShaderCache::Choice;
    const Choice off{std::nullopt, true};
    struct Case {
        const char* name;
        std::string runtime;
        bool inMemory;
        bool keptOff;
        Choice expected;
    } cases[] = {
        {"a runtime folder in memory",
         "/run/user/1000",
         true,
         false,
         {"/run/user/1000/Kestrova/mesa-shaders", false}},
        {"a runtime folder on a disk", "/tmp/runtime-1000", false, false, off},
        {"no runtime folder", "", false, false, off},
        {"a runtime folder that is no path", "run", true, false, off},
        {"the user keeps no cache", "/run/user/1000", true, true, {}},
        {"the user keeps no cache, no runtime folder", "", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShaderCache::choose(c.runtime, c.inMemory, c.keptOff), c.expected);
    }
}

TEST(ShaderCacheTest, ASwitchIsOnAsMesaReadsIt) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"1", true},  {"true", true},   {"TRUE", true}, {"y", true}, {"yes", true},
                 {"0", false}, {"false", false}, {"no", false},  {"", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ShaderCache::switchedOn(c.value), c.on) << (c.value ? c.value : "(unset)");
}

// As Mesa does: sets the index's length, maps it shared and writes a key into every page, here in
// a child whose signal tells whether the memory disk let it.
int writeEveryPageAsMesaDoes(const fs::path& index) {
    const pid_t child = ::fork();
    if (child == 0) {
        // As the program meets it, not as a sanitizer's handler reports it.
        ::signal(SIGBUS, SIG_DFL);
        const int fd = ::open(index.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        constexpr size_t length = 8 + 65536 * 20;
        if (fd < 0 || ::ftruncate(fd, length) != 0)
            ::_exit(2);
        auto* pages = static_cast<char*>(::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        if (pages == MAP_FAILED)
            ::_exit(3);
        for (size_t at = 0; at < length; at += 4096)
            pages[at] = 1;
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The runtime folder full (another program filled it): without its room held, Mesa's first key
// into a new page of the index ends the program; with it, every page takes its key.
TEST(ShaderCacheTest, TheIndexsRoomIsHeldBeforeTheMemoryDiskFills) {
    test::TempDir dir("mesa");
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "room held" : "room not held");
        const fs::path runtime = dir / (held ? "held" : "not-held");
        test::MountedTmpfs disk(runtime, "size=4m");
        KESTROVA_REQUIRE_MOUNT(disk);
        const fs::path folder = runtime / "Kestrova" / "mesa-shaders";
        if (held) {
            ASSERT_TRUE(ShaderCache::holdIndexRoom(folder));
        } else {
            fs::create_directories(folder / "mesa_shader_cache");
        }
        {
            std::ofstream fill(runtime / "download");
            const std::string block(64 * 1024, 'd');
            while (fill.write(block.data(), static_cast<std::streamsize>(block.size())))
                ;
        }
        EXPECT_EQ(writeEveryPageAsMesaDoes(folder / "mesa_shader_cache" / "index"), held ? 0 : SIGBUS);
    }
}

// A memory disk with no room left for the index: Mesa's cache is left off rather than mapped over
// pages the disk cannot give.
TEST(ShaderCacheTest, AMemoryDiskWithoutRoomForTheIndexLeavesTheCacheOff) {
    test::TempDir dir("mesa-full");
    const fs::path runtime = dir / "runtime";
    test::MountedTmpfs disk(runtime, "size=1m");
    KESTROVA_REQUIRE_MOUNT(disk);
    EXPECT_FALSE(ShaderCache::holdIndexRoom(runtime / "Kestrova" / "mesa-shaders"));
}

} // namespace
} // namespace kestrova::app
