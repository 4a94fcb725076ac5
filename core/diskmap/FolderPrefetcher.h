// Lists folders ahead of the disk-map walk on worker threads: each job opens one folder relative
// to its parent's open descriptor and reads its entries with their attributes. The walk takes
// every listing itself, in its own order, so what it stores never depends on the threads.
#pragma once

#include "UniqueFd.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kestrova {

class FolderPrefetcher {
public:
    // The attributes of an entry that the disk map uses; kept small because a folder's listing
    // holds one per entry.
    struct Attributes {
        uint32_t mode = 0;
        uint64_t links = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t blocks = 0; // 512-byte units

        static Attributes of(const struct stat& values) {
            return {values.st_mode, values.st_nlink, values.st_dev, values.st_ino, values.st_blocks};
        }
    };

    struct Entry {
        std::string name;
        Attributes values;
    };

    // One folder's contents: entries whose attributes could be read, in listing order.
    struct Listing {
        UniqueFd fd; // the open folder; absent when it could not be opened
        std::vector<Entry> entries;
    };

    class Job;
    using Ticket = std::shared_ptr<Job>;

    // Opens `name` in `parentFd` as a folder (never through a link) and reads it.
    static Listing list(int parentFd, const char* name, std::vector<char>& buffer);

    // `workers` 0 lists everything on the caller's thread.
    FolderPrefetcher(unsigned workers, std::stop_token stop);
    ~FolderPrefetcher();
    FolderPrefetcher(const FolderPrefetcher&) = delete;
    FolderPrefetcher& operator=(const FolderPrefetcher&) = delete;

    // Queues the folders `names` of `parent`, in the order the walk will take them. A later
    // group lies deeper in the walk and is served first. The first folder of a group is left to
    // the walk, which needs it at once: a worker starting on it would only make the walk wait.
    std::vector<Ticket> prefetch(const std::shared_ptr<UniqueFd>& parent,
                                 const std::vector<std::string>& names);

    // The listing of a queued folder: waits for a worker that is reading it, or reads it on the
    // calling thread when no worker has started it. Each ticket is taken once.
    Listing take(const Ticket& ticket, std::vector<char>& buffer);

private:
    // Read listings waiting to be taken, each holding an open folder: bounds memory and
    // descriptors when the workers run ahead of the walk.
    static constexpr size_t maxReady = 64;

    void work();

    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable workQueued_; // workers wait here for jobs or for room
    std::condition_variable jobDone_;    // the walk waits here for a running job
    std::vector<std::deque<Ticket>> groups_;
    size_t ready_ = 0;
    bool quitting_ = false;
    std::vector<std::jthread> workers_;
};

} // namespace kestrova
