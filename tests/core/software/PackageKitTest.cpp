/*
 * Checks the removal of one package through PackageKit. Each removal case starts its own fake
 * service in a fresh temporary folder and points the client at that service's address. A case is
 * judged from both ends: by the outcome the caller gets, and by the removals and calls the service
 * recorded. The last test gives the client a bus address where nothing listens.
 */
#include "software/PackageKit.h"
#include "support/FakePackageKit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace kestrova;

// The client against a PackageKit service on a private bus: what it asks for (exactly the one
// package, no dependents, nothing auto-removed) and how each answer is told in plain words.
TEST(PackageKitTest, RemovesOnePackageAndSaysWhyNot) {
    using Kind = PackageKit::Outcome::Kind;
    // The two ways of being refused have a flag each, yet both have to end in the same kind and
    // the same message.
    struct Case {
        const char* label;
        std::string name;
        bool authorized;
        bool refusedAtCall;
        Kind kind;
        std::string message;
        std::vector<std::string> removed;
    };
    const std::vector<Case> cases{
        {"removed", "notes", true, false, Kind::removed, "", {"notes;1.0;amd64;installed"}},
        {"needed by other software",
         "libcore",
         true,
         false,
         Kind::neededByOthers,
         "not removed: other installed software needs libcore",
         {}},
        {"administrator said no",
         "notes",
         false,
         false,
         Kind::notAuthorized,
         "the administrator did not allow removing notes",
         {}},
        {"refused by policy at the call",
         "notes",
         true,
         true,
         Kind::notAuthorized,
         "the administrator did not allow removing notes",
         {}},
        {"not installed", "ghost", true, false, Kind::notInstalled, "ghost is not installed", {}},
    };
    for (const auto& c : cases) {
        test::TempDir dir("packagekit");
        // The package ghost isn't among these, which makes the not-installed case; the flag on
        // libcore marks it as needed by others.
        test::FakePackageKit service(dir.path(), {{"notes", false}, {"libcore", true}}, c.authorized,
                                     c.refusedAtCall);
        auto outcome = PackageKit(service.address(), std::chrono::seconds(20)).removePackage(c.name);
        EXPECT_EQ(outcome.kind, c.kind) << c.label;
        EXPECT_EQ(outcome.message, c.message) << c.label;
        EXPECT_EQ(service.removed(), c.removed) << c.label;
        for (const auto& call : service.removals())
            EXPECT_TRUE(call.ends_with(" allow_deps=0 autoremove=0")) << c.label << ": " << call;
    }
}

TEST(PackageKitTest, NoServiceIsAFailureWithItsReason) {
    test::TempDir dir("packagekit");
    // Nothing creates no-bus in the fresh folder, so the client finds no socket to connect to.
    auto outcome =
        PackageKit("unix:path=" + (dir / "no-bus").string(), std::chrono::seconds(5)).removePackage("x");
    EXPECT_EQ(outcome.kind, PackageKit::Outcome::Kind::unavailable);
    EXPECT_TRUE(outcome.message.starts_with("PackageKit can't be reached: ")) << outcome.message;
}
