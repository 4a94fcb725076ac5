/*
 * Turns the stored log of one removal run into rows of text for the sheet. load() clears what is
 * shown, then spawns a coroutine that queries the database on a worker and hands a LoadResult to a
 * callback, which fills the rows or the error text. Each load takes a new generation number, and
 * the callback drops its result when a later load has taken another. Setting the store or the run
 * id only stores it and signals; load() has to be called afterwards.
 */
#include "LogSheetPresenter.h"

#include "cleanup/Format.h"
#include "database/AppDatabase.h"
#include "design/QtText.h"
#include "screens/window/HomePath.h"
#include "state/MainTask.h"

// GCC 12 warns of null dereferences in the frames it generates for coroutines, not in this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

namespace kestrova::app {
namespace {

struct LoadResult {
    std::vector<CleanupLog> rows;
    std::optional<std::string> error;
};

Task loadTask(QPointer<LogSheetPresenter> sheet, std::shared_ptr<AppDatabase> db, std::string runId,
              std::function<void(LoadResult)> deliver) {
    // The database and run id are captured by value, so the read does not touch the presenter,
    // which may be gone before it ends.
    auto read = onWorker({}, [db, runId](std::stop_token) {
        LoadResult result;
        try {
            result.rows = db->read([&](Connection& connection) {
                return connection.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY at ASC, rowid ASC", runId);
            });
        } catch (const std::exception& error) {
            // A failed query travels on as data, so its message can reach the sheet; a task that
            // fails as a whole gets the fixed text below instead.
            result.error = error.what();
        }
        return result;
    });
    auto outcome = co_await read;
    // The sheet may have been destroyed while the coroutine was suspended; the result is then
    // dropped.
    if (!sheet)
        co_return;
    if (outcome.failed())
        deliver({{}, std::string("Unknown error")});
    else
        deliver(outcome.get());
}

} // namespace

LogSheetPresenter::LogSheetPresenter(QObject* parent) : QObject(parent) {}

LogSheetPresenter::~LogSheetPresenter() = default;

void LogSheetPresenter::setStore(AppStore* store) {
    if (store_ == store)
        return;
    store_ = store;
    emit storeChanged();
}

void LogSheetPresenter::setRunId(const QString& runId) {
    if (runId_ == runId)
        return;
    runId_ = runId;
    emit runIdChanged();
}

LogRowText LogSheetPresenter::rowText(const CleanupLog& row, std::string_view home) {
    return {std::string(row.ok ? "\u2713 " : "\u2715 ") + row.action, itemPath(row.path, home),
            Format::bytes(row.bytes), row.error.value_or("")};
}

void LogSheetPresenter::load() {
    // Counted up before the early return too, so a load under way cannot refill a sheet that was
    // just cleared. With loads 1 and 2 started in turn, the answer to 1 finds generation_ at 2 and
    // is ignored.
    const auto generation = ++generation_;
    rows_.clear();
    error_.clear();
    loading_ = false;
    // Without a database or a run there is nothing to list, and nothing went wrong.
    if (!store_ || !store_->db() || runId_.isEmpty()) {
        emit rowsChanged();
        return;
    }
    loading_ = true;
    emit rowsChanged();
    const std::string home = store_->scanHome();
    QPointer<LogSheetPresenter> self(this);
    spawn(loadTask(self, store_->db(), runId_.toStdString(), [self, generation, home](LoadResult result) {
        if (!self || self->generation_ != generation)
            return;
        self->loading_ = false;
        if (result.error) {
            self->error_ = qt::text(std::string(readFailedLead) + *result.error);
        } else {
            for (const auto& row : result.rows) {
                auto text = rowText(row, home);
                self->rows_.push_back(QVariantMap{{"id", qt::text(row.id)},
                                                  {"result", qt::text(text.result)},
                                                  {"path", qt::text(text.path)},
                                                  {"size", qt::text(text.size)},
                                                  {"note", qt::text(text.note)},
                                                  {"ok", row.ok}});
            }
        }
        emit self->rowsChanged();
    }));
}

} // namespace kestrova::app
