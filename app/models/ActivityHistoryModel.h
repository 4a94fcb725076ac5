// My Activity's history: the removal runs that ended done, partial or cancelled and wrote a log
// file, and the runs the next start found cut short, summed in the database by month and action;
// one row per month, newest first, and the totals over all of them with a rough time saved. The
// tasks come from the parts of those runs as well (see partsSql); the applications from the runs'
// log rows (see appsSql).
#pragma once

#include "models/DatabaseListModel.h"

#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace kestrova::app {

class ActivityHistoryModel : public DatabaseListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY totalsChanged)
    Q_PROPERTY(qint64 totalItems READ totalItems NOTIFY totalsChanged)
    Q_PROPERTY(qint64 totalApps READ totalApps NOTIFY totalsChanged)
    Q_PROPERTY(qint64 totalTasks READ totalTasks NOTIFY totalsChanged)
    Q_PROPERTY(qint64 totalRuns READ totalRuns NOTIFY totalsChanged)
    // "59 min", "1 h 20 min".
    Q_PROPERTY(QString minutesSaved READ minutesSaved NOTIFY totalsChanged)

public:
    // Three lines joined by line feeds, as the history has always been read. A run cut short
    // (interrupted) never became part of a merged run, so it counts on its own, also without its
    // log file: one set right by an older version has none, and one whose file found no room gets
    // it at a later start.
    static constexpr const char* historySql =
        "SELECT substr(started_at, 1, 7) AS month, action, COUNT(*) AS runs, SUM(bytes_freed) AS bytes, "
        "SUM(items_removed) AS items\n"
        "FROM cleanup_run WHERE (status IN ('done','partial','cancelled') AND log_path IS NOT NULL "
        "OR status = 'interrupted')\n"
        "GROUP BY month, action ORDER BY month DESC";
    // The parts of merged runs that ran tasks. The umbrella row of one user action (the one with the
    // log) is always a "clean" and already holds the parts' items and bytes, so the parts count only
    // towards tasks.
    static constexpr const char* partsSql =
        "SELECT substr(started_at, 1, 7) AS month, action, SUM(items_removed) AS items\n"
        "FROM cleanup_run WHERE status IN ('done','partial','cancelled') AND log_path IS NULL "
        "AND action = 'run'\n"
        "GROUP BY month, action ORDER BY month DESC";
    // The applications that went, by the month of the logged run whose rows name them. An uninstall
    // counts among its items the application, each of its files and each leftover, so its items
    // are not its applications: each row keeps its finding's category, and an application is a
    // finding of category "app" of which a row says it was moved to the Trash or uninstalled (its
    // files carry its finding, so it counts once). A leftover is never one, not even the launcher
    // an AppImage deleted by hand left among the entries. Rows written before the category was
    // kept go by place: the row of what the package manager or Flatpak removed, or of an entry or
    // AppImage moved to the Trash from where applications are installed (the places the
    // applications' inventory reads, given as ranges of paths in place of the marker below).
    static constexpr const char* appsSqlHead =
        "SELECT substr(r.started_at, 1, 7) AS month, COUNT(DISTINCT COALESCE(l.finding_id, l.path))\n"
        "FROM cleanup_run r JOIN cleanup_log l ON l.run_id = r.id\n"
        "WHERE (r.status IN ('done','partial','cancelled') AND r.log_path IS NOT NULL "
        "OR r.status = 'interrupted') AND r.categories LIKE '%\"app\"%' AND l.ok = 1 "
        "AND ((l.category = 'app' AND l.action IN ('trashed', 'uninstalled')) OR (l.category IS NULL "
        "AND (l.action = 'uninstalled' OR (l.action = 'trashed' AND (";
    static constexpr const char* appsSqlTail = ")))))\nGROUP BY month";

    explicit ActivityHistoryModel(QObject* parent = nullptr);

    qint64 totalBytes() const { return bytes_; }
    qint64 totalItems() const { return items_; }
    qint64 totalApps() const { return apps_; }
    qint64 totalTasks() const { return tasks_; }
    qint64 totalRuns() const { return runs_; }
    QString minutesSaved() const { return minutesText(items_, apps_, tasks_); }

    // Three seconds per item, two minutes per application, a minute per task.
    static QString minutesText(int64_t items, int64_t apps, int64_t tasks);

signals:
    void totalsChanged();

protected:
    Query query() const override;
    void rowsShown() override;

private:
    int64_t bytes_ = 0;
    int64_t items_ = 0;
    int64_t apps_ = 0;
    int64_t tasks_ = 0;
    int64_t runs_ = 0;
};

} // namespace kestrova::app
