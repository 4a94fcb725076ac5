// Copies the write-ahead log back into the database file on a thread of its own. SQLite's
// automatic checkpoint runs inside the commit that crosses the log's limit, so a bulk write (a
// million disk-map rows) stopped for each one to copy and sync tens of megabytes. Here the commit
// only wakes this thread; the checkpoint is SQLite's own, passive one, which never blocks the
// writer or the readers, and the log's crash safety is unchanged.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace kestrova {

class WalCheckpointer {
public:
    // SQLite's own default limit, in log pages.
    static constexpr int defaultPages = 1000;

    // Takes over checkpoints of `writer`'s commits to `file`. Throws when its own connection to
    // the file cannot be opened.
    WalCheckpointer(sqlite3* writer, const std::filesystem::path& file, int pages = defaultPages);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

private:
    static int committed(void* self, sqlite3* writer, const char* schema, int logPages);
    void run(std::stop_token stop);

    sqlite3* writer_;
    sqlite3* own_ = nullptr;
    int pages_;
    std::mutex mutex_;
    std::condition_variable_any wanted_;
    bool due_ = false;
    std::jthread thread_;
};

} // namespace kestrova
