#include "database/WalCheckpointer.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace kestrova {

WalCheckpointer::WalCheckpointer(sqlite3* writer, const std::filesystem::path& file, int pages)
    : writer_(writer), pages_(pages) {
    // Through the writer's own VFS, which may keep the log's index in this process's memory.
    sqlite3_vfs* vfs = nullptr;
    sqlite3_file_control(writer, "main", SQLITE_FCNTL_VFS_POINTER, &vfs);
    int opened = sqlite3_open_v2(file.c_str(), &own_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                 vfs ? vfs->zName : nullptr);
    if (opened != SQLITE_OK) {
        SQLite::Exception failure(own_, opened);
        sqlite3_close_v2(own_);
        throw failure;
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    // Replaces the writer's automatic checkpoint, which is itself such a hook.
    sqlite3_wal_hook(writer_, &WalCheckpointer::committed, this);
}

WalCheckpointer::~WalCheckpointer() {
    sqlite3_wal_hook(writer_, nullptr, nullptr);
    thread_.request_stop();
    thread_.join();
    sqlite3_close_v2(own_);
}

int WalCheckpointer::committed(void* self, sqlite3*, const char*, int logPages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (logPages >= checkpointer->pages_) {
        {
            std::lock_guard lock(checkpointer->mutex_);
            checkpointer->due_ = true;
        }
        checkpointer->wanted_.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!wanted_.wait(lock, stop, [this] { return due_; }))
                return;
            due_ = false;
        }
        // A busy log (another checkpoint, or a reader holding its start) is left for the next
        // commit's request; the file stays sound either way.
        // A connection finds the log only when it first reads; until then a checkpoint through it
        // copies nothing.
        sqlite3_exec(own_, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

} // namespace kestrova
