#include "support/AsNobody.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <exception>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

// What the body did, as text, or why it could not run.
template <typename Body> std::string answerOf(const Body& body) {
    if (!dropRootTo(nobody))
        return "could not become nobody";
    try {
        return body();
    } catch (const std::exception& error) {
        return std::string("threw: ") + error.what();
    } catch (...) {
        return "threw";
    }
}

} // namespace

bool dropRootTo(uid_t user) {
    if (::getuid() != 0)
        return true;
    // Each user has a runtime folder of their own, as on a desktop.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string own = std::string(runtime) + "/" + std::to_string(user);
        ::mkdir(own.c_str(), 0700);
        if (::chown(own.c_str(), user, user) == 0)
            ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
        return false;
    // Changing uid clears the dumpable flag, which would hide this process's /proc entries from
    // a process that runs as the same user and looks at its peers.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    return true;
}

std::string runAsNobody(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string answer = answerOf(body);
        ssize_t written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(count));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

void asNobody(const std::function<void()>& body) {
    std::fflush(stdout);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!dropRootTo(nobody))
            ::_exit(3);
        // A throw must not escape into the test runner, which would go on with the other tests in
        // this child.
        try {
            body();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the part run as nobody threw: " << error.what();
        } catch (...) {
            ADD_FAILURE() << "the part run as nobody threw";
        }
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the part run as nobody failed";
}

} // namespace kestrova::test
