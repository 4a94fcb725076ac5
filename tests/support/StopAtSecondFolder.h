// A folder of many files in two subfolders, and a stop that comes at one exact point of a removal
// through it: the moment one subfolder is opened after something went from the other, whichever of
// the two the removal takes first. By then the first has gone (in full, when it holds nothing that
// must stay) and nothing of the second has, so a removal that stops between two files leaves the
// item in part, and one that stops only between items takes it all. A walk that only measures
// both beforehand does not set it off. Built on HeldOpen (root, fanotify permission events); a
// test skips where those are refused.
#pragma once

#include "support/HeldOpen.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace kestrova::test {

class StopAtSecondFolder {
public:
    // Makes `folder` (and what leads to it) with `files` files of 4096 bytes in each subfolder.
    StopAtSecondFolder(std::filesystem::path folder, int files) : folder_(std::move(folder)) {
        for (const char* name : {"one", "two"}) {
            std::filesystem::create_directories(folder_ / name);
            for (int i = 0; i < files; ++i)
                std::ofstream(folder_ / name / std::to_string(i)) << std::string(4096, 'f');
        }
    }
    ~StopAtSecondFolder() {
        for (auto& held : held_)
            held.reset();
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    StopAtSecondFolder(const StopAtSecondFolder&) = delete;
    StopAtSecondFolder& operator=(const StopAtSecondFolder&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // From now on, `atSecond` runs once, while that open of the second subfolder waits (on the
    // thread that serves the permission events). Call it once the subfolders hold what they will.
    void arm(std::function<void()> atSecond) {
        atSecond_ = std::move(atSecond);
        for (int which = 0; which < 2; ++which) {
            fds_[which] = ::open((folder_ / name(which)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            entries_[which] = entries(which);
        }
        for (int which = 0; which < 2; ++which)
            held_[which] =
                std::make_unique<HeldOpen>(folder_ / name(which), [this, which](int, int) { opened(which); });
    }

    bool holding() const { return held_[0] && held_[0]->holding() && held_[1]->holding(); }
    std::string refusal() const { return held_[0] ? held_[0]->refusal() + held_[1]->refusal() : "not armed"; }

private:
    static const char* name(int which) { return which == 0 ? "one" : "two"; }

    // What the subfolder holds now, read through the descriptor opened when armed (wherever the
    // folder is by then; none once it is deleted).
    int entries(int which) const {
        int fd = ::dup(fds_[which]);
        if (fd < 0)
            return 0;
        ::lseek(fd, 0, SEEK_SET);
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return 0;
        }
        int count = 0;
        while (dirent* entry = ::readdir(listing))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                ++count;
        ::closedir(listing);
        return count;
    }

    void opened(int which) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (done_ || entries(1 - which) >= entries_[1 - which])
                return;
            done_ = true;
            call = atSecond_;
        }
        if (call)
            call();
    }

    std::filesystem::path folder_;
    std::function<void()> atSecond_;
    std::mutex mutex_;
    int fds_[2] = {-1, -1};
    int entries_[2] = {0, 0};
    bool done_ = false;
    std::unique_ptr<HeldOpen> held_[2];
};

} // namespace kestrova::test
