// The handle of the program's one database: opened once at start-up (a file in the user's
// data folder, or a private in-memory database for scripted runs), migrated to the current
// schema, then shared by every scanner, service and screen.
#pragma once

#include "database/DatabasePool.h"

#include <filesystem>
#include <memory>
#include <stop_token>

namespace kestrova {

class AppDatabase {
public:
    static constexpr const char* folderName = "Kestrova";
    static constexpr const char* fileName = "kestrova.sqlite";

    // Opens (creating when needed) XDG_DATA_HOME/Kestrova/kestrova.sqlite and migrates it.
    static std::shared_ptr<AppDatabase> onDisk();
    static std::shared_ptr<AppDatabase> inMemory();

    // The folder onDisk() uses.
    static std::filesystem::path folder();

    DatabasePool& writer() { return *writer_; }

    template <class F> auto read(F&& f) { return writer_->read(std::forward<F>(f)); }
    template <class F> auto write(std::stop_token stop, F&& f) {
        return writer_->write(std::move(stop), std::forward<F>(f));
    }
    template <class F> auto writeWithoutForeignKeyChecks(std::stop_token stop, F&& f) {
        return writer_->writeWithoutForeignKeyChecks(std::move(stop), std::forward<F>(f));
    }
    // For the final write of a run, which must land even after the user pressed Stop.
    template <class F> auto writeEvenIfCancelled(F&& f) { return writer_->write({}, std::forward<F>(f)); }

private:
    explicit AppDatabase(std::unique_ptr<DatabasePool> writer);

    std::unique_ptr<DatabasePool> writer_;
};

} // namespace kestrova
