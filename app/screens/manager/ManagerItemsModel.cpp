#include "ManagerItemsModel.h"

#include "ManagerRules.h"

#include "apps/ApplicationsScanner.h"
#include "design/QtText.h"

#include <chrono>

namespace kestrova::app {

using qt::text;

ManagerItemsModel::ManagerItemsModel(QObject* parent) : SnapshotListModel(parent) {}

QHash<int, QByteArray> ManagerItemsModel::roleNames() const {
    return {
        {IdRole, "findingId"},      {NameRole, "name"},         {PathRole, "path"},
        {SymbolRole, "symbol"},     {SubtitleRole, "subtitle"}, {SizeTextRole, "sizeText"},
        {DateTextRole, "dateText"}, {FlagRole, "flag"},         {CheckRole, "check"},
        {SelectedRole, "selected"}, {LockedRole, "locked"},     {ExpandableRole, "expandable"},
        {ExpandedRole, "expanded"}, {DetailsRole, "details"},   {IsTaskRole, "isTask"},
    };
}

QVariant ManagerItemsModel::data(const QModelIndex& index, int role) const {
    if (!validRow(index))
        return {};
    const Finding& f = snapshot()->findings[recordAt(index.row())];
    const auto now = std::chrono::system_clock::now();
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return text(f.displayName);
    case IdRole:
        return text(f.id);
    case PathRole:
        return text(f.path);
    case SymbolRole:
        return text(manager::rowSymbol(f));
    case SubtitleRole:
        return text(manager::rowSubtitle(f, home_, now));
    case SizeTextRole:
        return text(manager::rowSize(f.bytes));
    case DateTextRole: {
        auto date = manager::rowDate(f, now);
        return date ? QVariant(text(*date)) : QVariant();
    }
    case FlagRole:
        return text(manager::rowFlag(f));
    case CheckRole:
        return f.selected ? QStringLiteral("on") : QStringLiteral("off");
    case SelectedRole:
        return f.selected;
    case LockedRole:
        return f.locked;
    case ExpandableRole:
        return f.category == FindingCategory::app;
    case ExpandedRole:
        return expanded_.contains(f.id);
    case DetailsRole:
        return details(f);
    case IsTaskRole:
        return manager::isTask(f);
    default:
        return {};
    }
}

// Detail lines only for an opened application row that names its bundle.
QVariantList ManagerItemsModel::details(const Finding& finding) const {
    QVariantList lines;
    if (finding.category != FindingCategory::app || !expanded_.contains(finding.id))
        return lines;
    auto bundle = ApplicationsScanner::bundleId(finding);
    if (!bundle)
        return lines;
    auto known = resources_.find(*bundle);
    for (const auto& row :
         manager::detailRows(known == resources_.end() ? std::vector<AppResource>{} : known->second, home_))
        lines.append(QVariantMap{{"id", text(row.id)},
                                 {"kind", text(row.kind)},
                                 {"path", text(row.path)},
                                 {"size", text(row.size)}});
    return lines;
}

void ManagerItemsModel::show(SharedSnapshot next, std::vector<uint32_t> rows) {
    pending_ = std::move(rows);
    if (next && next == snapshot())
        reselect();
    else
        setSnapshot(std::move(next));
    pending_.clear();
}

std::vector<uint32_t> ManagerItemsModel::selectRows(const SessionSnapshot&) const {
    return std::exchange(pending_, {});
}

std::string_view ManagerItemsModel::keyOf(const SessionSnapshot& snapshot, uint32_t record) const {
    return snapshot.findings[record].id;
}

bool ManagerItemsModel::sameRecord(const SessionSnapshot& before, uint32_t oldRecord,
                                   const SessionSnapshot& after, uint32_t newRecord) const {
    return before.findings[oldRecord] == after.findings[newRecord];
}

const Finding* ManagerItemsModel::findingAt(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return &snapshot()->findings[recordAt(row)];
}

int ManagerItemsModel::rowOf(const QString& id) const {
    const std::string key = id.toStdString();
    for (int row = 0; row < count(); ++row)
        if (snapshot()->findings[recordAt(row)].id == key)
            return row;
    return -1;
}

void ManagerItemsModel::setExpanded(const std::string& findingId, bool open) {
    if (open == expanded_.contains(findingId))
        return;
    if (open)
        expanded_.insert(findingId);
    else
        expanded_.erase(findingId);
    announceRowsOf(findingId, {});
}

void ManagerItemsModel::setResources(const std::string& bundleId, std::vector<AppResource> resources) {
    resources_[bundleId] = std::move(resources);
    announceRowsOf({}, bundleId);
}

// The rows of that finding, or of the opened applications of that bundle.
void ManagerItemsModel::announceRowsOf(const std::string& findingId, const std::string& bundleId) {
    for (int row = 0; row < count(); ++row) {
        const Finding& f = snapshot()->findings[recordAt(row)];
        const bool hit = !findingId.empty()
                             ? f.id == findingId
                             : f.category == FindingCategory::app && expanded_.contains(f.id) &&
                                   ApplicationsScanner::bundleId(f) == bundleId;
        if (hit)
            emit dataChanged(index(row), index(row), {ExpandedRole, DetailsRole});
    }
}

} // namespace kestrova::app
