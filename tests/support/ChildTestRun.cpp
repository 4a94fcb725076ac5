/*
 * Forks a child that sends its output to a file and executes the running binary again with a
 * filter for one test, while the parent polls for its end and kills it at the limit. The file is
 * read back only once the child has been reaped, so nothing is still being written to it.
 */
#include "support/ChildTestRun.h"

#include "support/AsNobody.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova::test {

ChildTestRun runChildTest(const std::string& name, const std::vector<std::string>& variables,
                       const std::filesystem::path& folder, std::chrono::seconds limit,
                       std::optional<uid_t> user) {
    const std::filesystem::path output = folder / "output.txt";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + name;
    std::vector<std::string> environment = variables;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Opened before the switch of user, so that user needs no right to write in `folder`. The
        // copies on 1 and 2 stay open across exec; this descriptor does not.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::dup2(fd, 1) != 1 || ::dup2(fd, 2) != 2)
            ::_exit(125);
        // putenv keeps the pointer instead of a copy, so the strings must live until exec.
        for (auto& variable : environment)
            ::putenv(variable.data());
        if (user && !dropRootTo(*user))
            ::_exit(126);
        char* argv[] = {self.data(), filter.data(), nullptr};
        ::execv(self.c_str(), argv);
        ::_exit(127);
    }
    ChildTestRun ended;
    if (child < 0)
        return ended;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else {
        ended.inTime = true;
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Read after a kill too: a test that hung still shows how far it came.
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    ended.output = text.str();
    return ended;
}

} // namespace kestrova::test
