/*
 * Checks which paths the policy denies, how it judges a path's shape and how it brings a path to
 * its standard form. A table of paths with their expected answers goes through one parameterized
 * test. Two separate tests take a path with a NUL inside it, and the rewriting of separators and
 * of a leading "/private". That last rewriting depends on which items exist on the system running
 * the test.
 */
#include "HelperPolicy.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

struct PolicyCase {
    const char* path;
    bool denied;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PolicyCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const PolicyCase& testCase, std::ostream* out) {
    *out << '"' << testCase.path << '"' << (testCase.denied ? " denied" : " allowed");
}

class HelperPolicyTest : public testing::TestWithParam<PolicyCase> {};

TEST_P(HelperPolicyTest, DecidesByShapeDenyListAndAllowedRoots) {
    EXPECT_EQ(HelperPolicy::isDenied(GetParam().path), GetParam().denied) << GetParam().path;
}

// Prefixes match whole path components, with case. "/var/cachex/y" does not count as lying in
// /var/cache, and neither "/UsersX/a" nor "/users/x" gets the permission that "/Users" has. A path
// is denied unless some root allows it, so "/opt/x" needs no deny entry.
INSTANTIATE_TEST_SUITE_P(
    Paths, HelperPolicyTest,
    testing::Values(
        // shape
        PolicyCase{"", true}, PolicyCase{"Users/x", true}, PolicyCase{"/Users/a/../b", true},
        PolicyCase{"/Users/a/..", true}, PolicyCase{"/Users/./a", true}, PolicyCase{"/Users/a/.", true},
        PolicyCase{"/", true}, PolicyCase{"//", true},
        // standardizing
        PolicyCase{"/Library/Caches//x", false}, PolicyCase{"/Library/Caches/x/", false},
        // roots themselves count as inside
        PolicyCase{"/Library/Caches", false}, PolicyCase{"/Users", false},
        PolicyCase{"/var/log/syslog.1", false}, PolicyCase{"/var/cache/apt/archives/x.deb", false},
        PolicyCase{"/var/cache/debconf/config.dat", true},
        PolicyCase{"/var/cache/bind/managed-keys.bind", true},
        PolicyCase{"/var/log/journal/abc/system.journal", true}, PolicyCase{"/var/cachex/y", true},
        // deny prefixes win, also inside allowed roots
        PolicyCase{"/System", true}, PolicyCase{"/System/Library/Caches", true},
        PolicyCase{"/usr/lib/x", true}, PolicyCase{"/etc/passwd", true},
        PolicyCase{"/Applications/Xcode.app", true}, PolicyCase{"/Applications/Xcode.app/Contents", true},
        PolicyCase{"/Applications/Other.app", false},
        PolicyCase{"/Library/LaunchDaemons/com.vellorquadin.quorvanel.helper.plist", true},
        PolicyCase{"/Library/LaunchDaemons/com.example.other.plist", false},
        // under no allowed root
        PolicyCase{"/Systemic", true}, PolicyCase{"/Library/Preferences/x", true}, PolicyCase{"/opt/x", true},
        PolicyCase{"/users/x", true}, PolicyCase{"/UsersX/a", true}, PolicyCase{"/home/someone/x", true}));

TEST(HelperPolicyTest, RefusesAPathThatANulWouldCutShort) {
    // The explicit length keeps the NUL and what follows it: 10 characters, the NUL, then "/x"
    // make 13. Built from the literal alone, the string would end at "/Users/bob" and test an
    // ordinary path.
    const std::string path("/Users/bob\0/x", 13);
    EXPECT_TRUE(HelperPolicy::isDenied(path));
    EXPECT_TRUE(HelperPolicy::hasBadShape(path));
}

TEST(HelperPolicyTest, StandardizesSeparatorsAndKeepsPrivateWhenTheShortFormIsMissing) {
    EXPECT_EQ(HelperPolicy::standardize("//a///b/"), "/a/b");
    EXPECT_EQ(HelperPolicy::standardize("/"), "/");
    // No item at /nonexistent-kestrova on this system, so "/private" stays.
    EXPECT_EQ(HelperPolicy::standardize("/private/nonexistent-kestrova"), "/private/nonexistent-kestrova");
    // /tmp exists everywhere this runs, so the "/private" form names it.
    EXPECT_EQ(HelperPolicy::standardize("/private/tmp"), "/tmp");
    // Only a whole "/private" component may be dropped, not the same letters at the start of a
    // longer name.
    EXPECT_EQ(HelperPolicy::standardize("/privateer/tmp"), "/privateer/tmp");
}

} // namespace
