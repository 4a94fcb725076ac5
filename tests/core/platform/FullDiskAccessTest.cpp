/*
 * Checks that the first probe file that exists settles the answer, and that later probes count
 * only while the earlier ones are missing.
 */
#include "platform/FullDiskAccess.h"

#include "support/AsNobody.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

TEST(FullDiskAccess, IsAlwaysGrantedOnLinuxAndProbesTheRealHome) {
    EXPECT_TRUE(FullDiskAccess::isGranted());
    const passwd* entry = getpwuid(getuid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(FullDiskAccess::probes(),
              (std::vector<std::string>{std::string(entry->pw_dir) + "/Library/Safari/Bookmarks.plist",
                                        "/Library/Application Support/com.apple.TCC/TCC.db"}));
}

TEST(FullDiskAccess, TheFirstProbePresentDecides) {
    test::TempDir dir;
    // Other users must be able to enter the folder, so that only each file's own mode decides:
    // 0600 shuts them out and 0644 lets them read.
    chmod(dir.path().c_str(), 0755);
    auto closed = dir.write("closed.plist", "x");
    chmod(closed.c_str(), 0600);
    auto open = dir.write("open.db", "x");
    chmod(open.c_str(), 0644);
    const std::string missing = (dir / "missing").string();
    struct Case {
        std::string name;
        std::vector<std::string> probes;
        bool granted;
    };
    const std::vector<Case> cases{
        {"none exists", {missing, missing + "2"}, false},
        {"first unreadable decides", {closed.string(), open.string()}, false},
        {"first missing, second opens", {missing, open.string()}, true},
        {"no probes", {}, false},
    };
    for (const auto& c : cases) {
        // The question is asked as an unprivileged user because root may open a 0600 file
        // regardless of its mode, which would turn the second case into a yes.
        auto answer = test::runAsNobody([&] { return FullDiskAccess::isGranted(c.probes) ? "yes" : "no"; });
        EXPECT_EQ(answer, c.granted ? "yes" : "no") << c.name;
    }
}

} // namespace
} // namespace kestrova
