/*
 * Reads the resources stored for one application and turns each into a row keyed by role name. A
 * new bundle identifier reaches reload(), and the base class then asks query() for the read, runs
 * it on a worker and shows its rows.
 */
#include "models/AppResourceModel.h"

#include "database/AppDatabase.h"
#include "models/AppResource.h"

#include <algorithm>

namespace kestrova::app {

// data() looks values up by these names, so they must match the keys of the rows built in query().
AppResourceModel::AppResourceModel(QObject* parent)
    : DatabaseListModel({"resourceId", "path", "kind", "bytes", "isLeftover"}, parent) {}

void AppResourceModel::setBundleId(const QString& bundleId) {
    if (bundleId == bundleId_)
        return;
    bundleId_ = bundleId;
    emit bundleIdChanged();
    reload();
}

DatabaseListModel::Query AppResourceModel::query() const {
    if (bundleId_.isEmpty())
        return nullptr;
    // The identifier is captured by value because the read runs on a worker while bundleId_ may
    // change.
    return [bundleId = bundleId_.toStdString()](AppDatabase& db) {
        auto resources = db.read(
            [&](Connection& c) { return c.fetchAll<AppResource>("WHERE app_bundle_id = ?", bundleId); });
        std::stable_sort(resources.begin(), resources.end(),
                         [](const AppResource& a, const AppResource& b) { return a.bytes > b.bytes; });
        Rows rows;
        rows.reserve(resources.size());
        for (const auto& resource : resources)
            rows.push_back({{"resourceId", QString::fromStdString(resource.id)},
                            {"path", QString::fromStdString(resource.path)},
                            {"kind", QString::fromStdString(std::string(rawValue(resource.kind)))},
                            {"bytes", QVariant::fromValue<qint64>(resource.bytes)},
                            {"isLeftover", resource.isLeftover}});
        return rows;
    };
}

} // namespace kestrova::app
