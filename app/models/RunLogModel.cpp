/*
 * Supplies the rows of one removal run to a list view. A new run id makes the model reload, and
 * query() then provides the function that reads that run's logs and converts them to rows.
 */
#include "models/RunLogModel.h"

#include "database/AppDatabase.h"
#include "models/CleanupLog.h"

namespace kestrova::app {

RunLogModel::RunLogModel(QObject* parent)
    : DatabaseListModel({"logId", "findingId", "path", "action", "bytes", "ok", "error", "viaHelper", "at"},
                        parent) {}

void RunLogModel::setRunId(const QString& runId) {
    if (runId == runId_)
        return;
    // Stored before reload(), because query() builds its function from this member.
    runId_ = runId;
    emit runIdChanged();
    reload();
}

DatabaseListModel::Query RunLogModel::query() const {
    if (runId_.isEmpty())
        return nullptr;
    // The id is copied into the function, so a later setRunId() cannot alter a query already
    // handed out.
    return [runId = runId_.toStdString()](AppDatabase& db) {
        auto logs = db.read(
            [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY at", runId); });
        Rows rows;
        rows.reserve(logs.size());
        // An absent finding or error becomes an invalid QVariant, which keeps it distinct from an
        // empty string.
        for (const auto& log : logs)
            rows.push_back(
                {{"logId", QString::fromStdString(log.id)},
                 {"findingId", log.findingId ? QVariant(QString::fromStdString(*log.findingId)) : QVariant()},
                 {"path", QString::fromStdString(log.path)},
                 {"action", QString::fromStdString(log.action)},
                 {"bytes", QVariant::fromValue<qint64>(log.bytes)},
                 {"ok", log.ok},
                 {"error", log.error ? QVariant(QString::fromStdString(*log.error)) : QVariant()},
                 {"viaHelper", log.viaHelper},
                 {"at", QString::fromStdString(log.at)}});
        return rows;
    };
}

} // namespace kestrova::app
