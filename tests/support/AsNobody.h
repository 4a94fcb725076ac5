// Runs part of a test as the unprivileged user nobody (65534) in a forked child, so rights are
// checked by the kernel the same whether the tests run as root or not.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace kestrova::test {

inline constexpr uid_t nobody = 65534;

// Switches this process to `user` (its group too, without supplementary groups) when it runs as
// root; a process that is not root has no rights to drop and stays as it is. False when the
// switch failed. For a forked child, also one about to exec a program as that user.
bool dropRootTo(uid_t user = nobody);

// Runs `body` as nobody in a child and returns the text it answers; a child that could not switch
// or that threw answers with what went wrong instead.
std::string runAsNobody(const std::function<std::string()>& body);

// Runs `body` as nobody in a child whose own failed checks make it exit non-zero; the parent
// reports that as one failure here.
void asNobody(const std::function<void()>& body);

} // namespace kestrova::test
