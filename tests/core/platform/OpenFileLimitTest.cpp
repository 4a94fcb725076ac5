/*
 * Lowers the soft limit on open files to 64 and checks that raising it reaches the hard limit.
 */
#include "platform/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace kestrova {
namespace {

TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only rlim_cur is changed, since an unprivileged process cannot raise a lowered rlim_max
    // again.
    rlimit lowered = saved;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_EQ(OpenFileLimit::raiseToHard(), saved.rlim_max);
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

} // namespace
} // namespace kestrova
