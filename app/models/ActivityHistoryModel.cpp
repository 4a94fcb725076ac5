#include "models/ActivityHistoryModel.h"

#include "apps/AppInventory.h"
#include "database/AppDatabase.h"

#include <map>
#include <string>
#include <vector>

namespace kestrova::app {

ActivityHistoryModel::ActivityHistoryModel(QObject* parent)
    : DatabaseListModel({"month", "bytes", "items", "runs", "apps", "tasks"}, parent) {}

QString ActivityHistoryModel::minutesText(int64_t items, int64_t apps, int64_t tasks) {
    const int64_t minutes = static_cast<int64_t>(static_cast<double>(items) * 0.05) + 2 * apps + tasks;
    if (minutes < 60)
        return QString::number(minutes) + " min";
    return QString::number(minutes / 60) + " h " + QString::number(minutes % 60) + " min";
}

namespace {

// The conditions on l.path that name an application where the inventory reads them, and the
// values they bind: an entry in a folder of entries, anything in a folder of AppImages.
std::string applicationPlaces(std::vector<std::string>& values) {
    std::string sql;
    for (const auto& root : AppInventory::defaultRoots()) {
        const std::string folder = root.url.string();
        if (folder.empty())
            continue;
        if (!sql.empty())
            sql += " OR ";
        // Every path below the folder, and nothing beside it: "/" is followed by "0" in any order.
        sql += "(l.path > ? AND l.path < ?";
        values.push_back(folder + "/");
        values.push_back(folder + "0");
        if (root.kind != AppInventory::Root::Kind::appImages)
            sql += " AND l.path LIKE '%.desktop'";
        sql += ")";
    }
    return sql.empty() ? "0" : sql;
}

} // namespace

DatabaseListModel::Query ActivityHistoryModel::query() const {
    return [](AppDatabase& db) {
        struct Month {
            int64_t bytes = 0, items = 0, runs = 0, apps = 0, tasks = 0;
        };
        // Newest first: the map's greatest key leads.
        std::map<std::string, Month, std::greater<>> months;
        db.read([&](Connection& c) {
            auto statement = c.prepare(historySql);
            while (statement->executeStep()) {
                auto& month = months[statement->getColumn(0).getString()];
                const std::string action = statement->getColumn(1).getString();
                const int64_t runs = statement->getColumn(2).getInt64();
                const int64_t bytes =
                    statement->getColumn(3).isNull() ? 0 : statement->getColumn(3).getInt64();
                const int64_t items =
                    statement->getColumn(4).isNull() ? 0 : statement->getColumn(4).getInt64();
                month.bytes += bytes;
                month.items += items;
                month.runs += runs;
                if (action == "run")
                    month.tasks += items;
            }
            std::vector<std::string> places;
            const std::string appsSql = appsSqlHead + applicationPlaces(places) + appsSqlTail;
            auto apps = c.prepare(appsSql);
            for (size_t i = 0; i < places.size(); ++i)
                apps->bind(static_cast<int>(i) + 1, places[i]);
            while (apps->executeStep()) {
                auto month = months.find(apps->getColumn(0).getString());
                if (month != months.end())
                    month->second.apps += apps->getColumn(1).getInt64();
            }
            auto parts = c.prepare(partsSql);
            while (parts->executeStep()) {
                // A part starts after its umbrella, so a part that finds no umbrella in its own
                // month (one that began in the last seconds of the month before) belongs to the
                // nearest earlier month with runs. With none, it has no umbrella to count for.
                auto month = months.lower_bound(parts->getColumn(0).getString());
                if (month == months.end())
                    continue;
                month->second.tasks += parts->getColumn(2).isNull() ? 0 : parts->getColumn(2).getInt64();
            }
        });
        Rows rows;
        for (const auto& [id, month] : months)
            rows.push_back({{"month", QString::fromStdString(id)},
                            {"bytes", QVariant::fromValue<qint64>(month.bytes)},
                            {"items", QVariant::fromValue<qint64>(month.items)},
                            {"runs", QVariant::fromValue<qint64>(month.runs)},
                            {"apps", QVariant::fromValue<qint64>(month.apps)},
                            {"tasks", QVariant::fromValue<qint64>(month.tasks)}});
        return rows;
    };
}

void ActivityHistoryModel::rowsShown() {
    bytes_ = items_ = apps_ = tasks_ = runs_ = 0;
    for (const auto& row : rows()) {
        bytes_ += row.value("bytes").toLongLong();
        items_ += row.value("items").toLongLong();
        apps_ += row.value("apps").toLongLong();
        tasks_ += row.value("tasks").toLongLong();
        runs_ += row.value("runs").toLongLong();
    }
    emit totalsChanged();
}

} // namespace kestrova::app
