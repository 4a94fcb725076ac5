// Holds every open of one folder until the test has acted at that moment, through the kernel's
// permission events: a race inside a walk (a folder moved while the walk is below it) made to
// happen at one exact point, without sleeps or hooks in the program. Needs root and a kernel
// with fanotify permission events; where they are refused, `refusal` says why (skip the test).
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>

namespace kestrova::test {

class HeldOpen {
public:
    // `onOpen` runs with the count of opens so far (1 for the first) and a descriptor of the folder
    // being opened (wherever it is by then) while that open waits.
    HeldOpen(const std::filesystem::path& folder, std::function<void(int, int)> onOpen)
        : onOpen_(std::move(onOpen)) {
        fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
        if (fan_ < 0 ||
            ::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, folder.c_str()) != 0) {
            refusal_ = std::strerror(errno);
            return;
        }
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        server_ = std::thread([this] { serve(); });
    }
    ~HeldOpen() {
        if (server_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            server_.join();
        }
        if (stop_ >= 0)
            ::close(stop_);
        if (fan_ >= 0)
            ::close(fan_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool holding() const { return refusal_.empty(); }
    const std::string& refusal() const { return refusal_; }

private:
    void serve() {
        int opens = 0;
        for (;;) {
            pollfd waits[2] = {{fan_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents & POLLIN)
                return;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = ::read(fan_, buffer, sizeof buffer);
            if (length <= 0)
                continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->mask & FAN_OPEN_PERM) {
                    onOpen_(++opens, event->fd);
                    fanotify_response answer{event->fd, FAN_ALLOW};
                    (void)!::write(fan_, &answer, sizeof answer);
                }
                if (event->fd >= 0)
                    ::close(event->fd);
            }
        }
    }

    std::function<void(int, int)> onOpen_;
    int fan_ = -1;
    int stop_ = -1;
    std::thread server_;
    std::string refusal_;
};

} // namespace kestrova::test
