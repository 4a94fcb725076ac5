// Runs part of a test as the unprivileged user nobody (65534) in a child process, so rights are
// checked by the kernel the same whether the tests run as root or not.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

inline constexpr uid_t nobody = 65534;

// The child's own failures make it exit non-zero; the parent reports that as one failure here.
inline void asNobody(const std::function<void()>& body) {
    fflush(stdout);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(3);
        // Changing uid clears the dumpable flag, which would hide this process's /proc entries from
        // a helper that runs as the same user and looks at its peers.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        body();
        fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the part run as nobody failed";
}

} // namespace kestrova::test
