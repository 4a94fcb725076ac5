// An application saving over the items of a removal run while it works: a thread renames a new
// file over each item (write a new file, rename it over the old one) just as the run reaches it,
// so some renames land between the run's check of an item and its removal. Afterwards every item's
// path must hold the new file: the run took the checked item or nothing.
#pragma once

#include "support/FileFacts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::test {

class SaveOverRace {
public:
    static constexpr const char* savedText = "saved";

    // `items` in the order the run handles them.
    explicit SaveOverRace(std::vector<std::filesystem::path> items) : items_(std::move(items)) {
        for (const auto& item : items_)
            std::ofstream(newFile(item)) << savedText;
        thread_ = std::jthread([this] {
            for (int64_t i = 0; i < static_cast<int64_t>(items_.size()); ++i) {
                // Item i is renamed over once the run is done with the ones before it.
                for (int64_t seen = handled_.load(); seen < i; seen = handled_.load())
                    handled_.wait(seen);
                const auto& item = items_[static_cast<size_t>(i)];
                std::filesystem::rename(newFile(item), item);
            }
        });
    }
    ~SaveOverRace() { finish(); }

    // From the run's progress: how many items it has handled so far.
    void handled(int64_t done) {
        handled_.store(done);
        handled_.notify_all();
    }
    void finish() {
        handled(static_cast<int64_t>(items_.size()));
        if (thread_.joinable())
            thread_.join();
    }

    // Every path holds the saved file once the race is over; the count of those that do not.
    int64_t savedFilesLost() {
        finish();
        int64_t lost = 0;
        for (const auto& item : items_)
            lost += readText(item) == savedText ? 0 : 1;
        return lost;
    }

private:
    static std::filesystem::path newFile(const std::filesystem::path& item) {
        return item.parent_path() / (".saving-" + item.filename().string());
    }

    std::vector<std::filesystem::path> items_;
    std::atomic<int64_t> handled_{0};
    std::jthread thread_;
};

} // namespace kestrova::test
