/*
 * Checks which snap instance names are valid, and how a snap's disk space and version are found
 * below a given root. The second test builds a small snapd tree in a temporary folder and passes
 * that folder as the root, so the snaps installed on the machine play no part.
 */
#include "software/Snaps.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(SnapsTest, InstanceNames) {
    // At most one underscore may divide the name from its key: hello_foo passes, while hello_,
    // _foo and hello_foo_bar fail, as does a key of eleven characters.
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"hello", true},         {"hello-world", true},  {"hello_foo", true},
                 {"core22", true},        {"", false},            {"Hello", false},
                 {"hello_", false},       {"_foo", false},        {"hello_foo-bar", false},
                 {"hello_12345678901", false}, {"../../etc", false}, {"hello/world", false},
                 {"hello_foo_bar", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Snaps::isInstanceName(c.name), c.valid) << c.name;
}

// A snap's space is its revisions' images, not those of a parallel instance or of another snap
// whose name it begins; its version comes from the current revision's metadata.
TEST(SnapsTest, SpaceOfEveryRevisionAndTheCurrentVersion) {
    test::TempDir root;
    root.write("var/lib/snapd/snaps/hello_42.snap", std::string(8192, 'x'));
    root.write("var/lib/snapd/snaps/hello_43.snap", std::string(8192, 'x'));
    root.write("var/lib/snapd/snaps/hello_x1.snap", std::string(4096, 'x'));
    root.write("var/lib/snapd/snaps/hello_foo_7.snap", std::string(40960, 'x'));
    root.write("var/lib/snapd/snaps/hello-world_9.snap", std::string(40960, 'x'));
    root.write("var/lib/snapd/snaps/hello_partial.snap", std::string(40960, 'x'));
    root.write("snap/hello/current/meta/snap.yaml", "name: hello\nversion: '2.10'\nsummary: x\n");
    root.write("snap/hello_foo/current/meta/snap.yaml", "name: hello\nversion: 3.0\n");

    // Revisions 42, 43 and x1 add up to 20480; counting any of the 40960-byte files, such as
    // hello_partial.snap, would go past that.
    EXPECT_EQ(Snaps::bytes("hello", root.path()), 8192 + 8192 + 4096);
    EXPECT_EQ(Snaps::bytes("hello_foo", root.path()), 40960);
    EXPECT_EQ(Snaps::bytes("absent", root.path()), 0);
    EXPECT_EQ(Snaps::bytes("../../var/lib/snapd/snaps/hello", root.path()), 0);
    EXPECT_EQ(Snaps::version("hello", root.path()), "2.10");
    EXPECT_EQ(Snaps::version("hello_foo", root.path()), "3.0");
    EXPECT_EQ(Snaps::version("absent", root.path()), std::nullopt);
    // A root without a snap tree counts as 0 bytes.
    EXPECT_EQ(Snaps::bytes("hello", root / "nothing-here"), 0);
}

} // namespace
} // namespace kestrova
