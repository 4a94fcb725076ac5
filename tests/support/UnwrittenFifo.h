// Reads a FIFO that no one writes to without letting the test hang: code that opens such a file
// the blocking way would wait forever for a writer.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace kestrova::test {

// Runs `reader` on another thread and waits up to ten seconds for it. A reader still stuck in
// open() is then let go by opening the write end once, so the test fails instead of hanging.
// Whether it finished in time, and its answer.
template <typename Reader>
std::pair<bool, std::invoke_result_t<Reader>> readUnwrittenFifo(const std::filesystem::path& fifo,
                                                                Reader reader) {
    auto answer = std::async(std::launch::async, reader);
    bool finished = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return {finished, answer.get()};
}

} // namespace kestrova::test
