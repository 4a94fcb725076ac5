#include "models/ActivityHistoryModel.h"

#include "database/AppDatabase.h"

#include <map>

namespace kestrova::app {

ActivityHistoryModel::ActivityHistoryModel(QObject* parent)
    : DatabaseListModel({"month", "bytes", "items", "runs", "apps", "tasks"}, parent) {}

QString ActivityHistoryModel::minutesText(int64_t items, int64_t apps, int64_t tasks) {
    const int64_t minutes = static_cast<int64_t>(static_cast<double>(items) * 0.05) + 2 * apps + tasks;
    if (minutes < 60)
        return QString::number(minutes) + " min";
    return QString::number(minutes / 60) + " h " + QString::number(minutes % 60) + " min";
}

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
                if (action == "uninstall")
                    month.apps += items;
                else if (action == "run")
                    month.tasks += items;
            }
            auto parts = c.prepare(partsSql);
            while (parts->executeStep()) {
                // A part starts after its umbrella, so a part that finds no umbrella in its own
                // month (one that began in the last seconds of the month before) belongs to the
                // nearest earlier month with runs. With none, it has no umbrella to count for.
                auto month = months.lower_bound(parts->getColumn(0).getString());
                if (month == months.end())
                    continue;
                const std::string action = parts->getColumn(1).getString();
                const int64_t items = parts->getColumn(2).isNull() ? 0 : parts->getColumn(2).getInt64();
                (action == "uninstall" ? month->second.apps : month->second.tasks) += items;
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
