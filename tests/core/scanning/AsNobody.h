// Runs part of a test as the unprivileged user nobody in a forked child, so rights-dependent
// behaviour is the same whether the tests run as root or not. The child's answer comes back
// as text.
#pragma once

#include <functional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

inline constexpr uid_t nobodyId = 65534;

inline std::string runAsNobody(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string answer;
        if (setgroups(0, nullptr) != 0 && getuid() == 0)
            answer = "setgroups failed";
        else if (getuid() == 0 && (setgid(nobodyId) != 0 || setuid(nobodyId) != 0))
            answer = "setuid failed";
        else
            answer = body();
        ssize_t written = write(pipeFds[1], answer.data(), answer.size());
        _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(count));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}

} // namespace kestrova::test
