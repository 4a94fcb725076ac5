// Runs one test of this test program in a program of its own, for a case that needs a fresh
// process: one that ends the program, or runs as an ordinary user from its start (a window's whole
// life as nobody). The child is this program again, on that test alone.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova::test {

struct ChildTestRun {
    bool inTime = false;
    // The exit status; -1 when it ended otherwise.
    int status = -1;
    // What it wrote on its standard output and error.
    std::string output;
};

// Starts the test `name` ("Suite.Case") with `variables` ("NAME=value") added to the environment,
// as `user` where given, its output in `folder`; kills it after `limit`.
ChildTestRun runChildTest(const std::string& name, const std::vector<std::string>& variables,
                       const std::filesystem::path& folder, std::chrono::seconds limit,
                       std::optional<uid_t> user = std::nullopt);

} // namespace kestrova::test
