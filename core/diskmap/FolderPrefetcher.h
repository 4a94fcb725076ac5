// Reads the folders of a disk-map walk on worker threads, ahead of the walk and in its order: a
// read folder queues its own subfolders at once, so independent subtrees are read in parallel, and
// the folders sized whole are sized the same way. The walk takes every result itself, in its own
// order, so what it stores never depends on the threads.
#pragma once

#include "UniqueFd.h"
#include "files/DirectoryWalker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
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

    class Job;
    using Ticket = std::shared_ptr<Job>;

    struct Entry {
        std::string name;
        std::string path;
        Attributes values;
        // Set by the arranger for a folder the walk will list, or size whole; the reader then
        // queues it.
        bool toList = false;
        bool toSize = false;
        Ticket ticket;
        // A protected path: drawn locked and sized whole, never walked into.
        bool denied = false;
    };

    // One folder's contents as the walk visits them.
    struct Listing {
        std::shared_ptr<UniqueFd> fd;  // the open folder; absent when it could not be opened
        std::vector<Entry> entries;    // entries whose attributes could be read, symbolic links apart
        std::vector<Attributes> links; // the symbolic links, never followed, in listing order
    };

    // A folder sized whole on a worker.
    struct Sized {
        DirectorySize size;
        // What the walker reported every 500 entries, relative to the folder's parent.
        std::vector<std::string> progress;
        // A file with several links was met: the size counts it whatever the walk counted
        // elsewhere, so the walk has to size the folder itself.
        bool metLinks = false;
    };

    // Puts a read folder's entries in visit order, drops those the walk skips and marks the
    // folders to list. Runs on the worker threads and on the walk's, several at once.
    using Arranger = std::function<void(const std::string& folderPath, int64_t depth, Listing& listing)>;

    // `workers` 0 reads everything on the caller's thread.
    FolderPrefetcher(unsigned workers, std::stop_token stop, Arranger arrange);
    ~FolderPrefetcher();
    FolderPrefetcher(const FolderPrefetcher&) = delete;
    FolderPrefetcher& operator=(const FolderPrefetcher&) = delete;

    // The ticket of the walk's first folder, `name` in `parentFd` (which must stay open while
    // the walk runs), at depth 0.
    Ticket root(int parentFd, const std::string& name);

    // The listing of a folder: waits for a worker that is reading it, or reads it on the calling
    // thread when no worker has started it. Each ticket is taken once; a failure of the read is
    // thrown here.
    Listing take(const Ticket& ticket);
    // The same for a folder sized whole; a failure of the sizing (a stop included) is thrown here.
    Sized takeSize(const Ticket& ticket);
    // For the benchmarks: time spent in take(), reading or waiting.
    std::chrono::nanoseconds waitingTime() const { return waitingTime_; }

private:
    // Read listings waiting to be taken, each holding an open folder: bounds memory and
    // descriptors when the workers run ahead of the walk.
    static constexpr size_t maxReady = 256;

    struct Earlier {
        bool operator()(const Ticket& a, const Ticket& b) const;
    };

    void work();
    // Runs the job on this thread, or waits for the worker that runs it.
    void claim(const Ticket& ticket);
    // Gives back the room a taken result held.
    void release();
    void run(Job& job, std::vector<char>& buffer);
    // Reads the job's folder and queues the subfolders the arranger marked.
    void read(Job& job, std::vector<char>& buffer);
    void measure(Job& job);

    std::stop_token stop_;
    Arranger arrange_;
    std::mutex mutex_;
    std::condition_variable workQueued_; // workers wait here for jobs or for room
    std::condition_variable jobDone_;    // the walk waits here for a running job
    std::set<Ticket, Earlier> queue_;    // in the walk's order: the one it needs first leads
    std::atomic<size_t> ready_ = 0;      // raised under the mutex, lowered by the walk without it
    bool quitting_ = false;
    std::vector<char> walkBuffer_; // for the reads on the walk's thread
    std::chrono::nanoseconds waitingTime_{};
    std::vector<std::jthread> workers_;
};

} // namespace kestrova
