/*
 * Serves the item list to a view from two things that belong together: a shared snapshot and a
 * list of positions in it. show() swaps both, with the model signals around each change, and
 * data() makes a row's texts from the finding at that position when asked. Opened rows and
 * application resources are kept apart from the snapshot, by finding id and bundle identifier, so
 * they survive a new list; changing either announces just the rows whose detail lines it affects.
 */
#include "ManagerItemsModel.h"

#include "ManagerRules.h"

#include "apps/ApplicationsScanner.h"
#include "design/QtText.h"

#include <algorithm>
#include <chrono>

namespace kestrova::app {

using qt::text;

ManagerItemsModel::ManagerItemsModel(QObject* parent) : QAbstractListModel(parent) {}

// A flat list: a valid parent is one of the rows, and rows have no children.
int ManagerItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> ManagerItemsModel::roleNames() const {
    return {
        {IdRole, "findingId"},
        {NameRole, "name"},
        {PathRole, "path"},
        {SymbolRole, "symbol"},
        {SubtitleRole, "subtitle"},
        {SizeTextRole, "sizeText"},
        {DateTextRole, "dateText"},
        {FlagRole, "flag"},
        {CheckRole, "check"},
        {SelectedRole, "selected"},
        {LockedRole, "locked"},
        {ExpandableRole, "expandable"},
        {ExpandedRole, "expanded"},
        {DetailsRole, "details"},
        {IsTaskRole, "isTask"},
        {LockReasonRole, "lockReason"},
        {SubtitleIsPathRole, "subtitleIsPath"},
    };
}

QVariant ManagerItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0 ||
        index.row() >= count())
        return {};
    // The check above keeps at() within rows_; with no snapshot rows_ is empty, so this line is
    // not reached and the null snapshot is not read.
    const Finding& f = at(index.row());
    const auto now = std::chrono::system_clock::now();
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return text(manager::rowTitle(f, home_));
    case IdRole:
        return text(f.id);
    case PathRole:
        return text(f.path);
    case SymbolRole:
        return text(manager::rowSymbol(f));
    case SubtitleRole:
        return text(manager::rowSubtitle(
            f, home_, now, f.category == FindingCategory::app && sharedNames_.contains(f.displayName)));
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
    case LockReasonRole:
        return text(manager::rowLockReason(f));
    case SubtitleIsPathRole:
        return manager::subtitleIsPath(f);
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
    // Resources not yet set for the bundle are passed as an empty list, which detailRows turns
    // into a single placeholder line after the location.
    auto known = resources_.find(*bundle);
    for (const auto& row :
         manager::detailRows(known == resources_.end() ? std::vector<AppResource>{} : known->second, home_,
                             manager::appFolder(finding, home_)))
        lines.append(QVariantMap{{"id", text(row.id)},
                                 {"kind", text(row.kind)},
                                 {"path", text(row.path)},
                                 {"size", text(row.size)}});
    return lines;
}

void ManagerItemsModel::show(SharedSnapshot next, std::vector<uint32_t> rows, bool restart) {
    // The old length decides which rows leave, are refreshed or are appended: from 5 rows to 3,
    // rows 3 and 4 are removed and 0 to 2 refreshed; from 3 to 5, rows 0 to 2 are refreshed and 3
    // and 4 inserted.
    const int before = count();
    // Once per snapshot, not per keystroke of a search.
    if (next != snapshot_)
        sharedNames_ = next ? manager::sharedAppNames(*next) : std::set<std::string>{};
    if (!next || !snapshot_ || next->session.id != snapshot_->session.id) {
        // Another session: nothing in the old list carries over.
        beginResetModel();
        snapshot_ = std::move(next);
        // Without a snapshot the positions are dropped, since at() would read through a null
        // pointer.
        rows_ = snapshot_ ? std::move(rows) : std::vector<uint32_t>{};
        endResetModel();
    } else {
        const int after = static_cast<int>(rows.size());
        // Removal comes first, while the remaining positions still belong to the old snapshot.
        if (after < before) {
            beginRemoveRows({}, after, before - 1);
            rows_.resize(rows.size());
            endRemoveRows();
        }
        const int kept = std::min(before, after);
        // The new snapshot and the kept positions are put in place together, before the next
        // signal: an old position read against the new findings could show another finding or run
        // past their end.
        snapshot_ = std::move(next);
        std::copy(rows.begin(), rows.begin() + kept, rows_.begin());
        if (kept > 0)
            emit dataChanged(index(0), index(kept - 1));
        if (after > before) {
            beginInsertRows({}, before, after - 1);
            rows_.insert(rows_.end(), rows.begin() + before, rows.end());
            endInsertRows();
        }
    }
    if (count() != before)
        emit countChanged();
    if (restart)
        emit restarted();
}

const Finding* ManagerItemsModel::findingAt(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return &at(row);
}

int ManagerItemsModel::rowOf(const QString& id) const {
    const std::string key = id.toStdString();
    for (int row = 0; row < count(); ++row)
        if (at(row).id == key)
            return row;
    return -1;
}

QVariant ManagerItemsModel::valueAt(int row, const QString& role) const {
    const QByteArray name = role.toUtf8();
    const auto roles = roleNames();
    // Searches the names in roleNames(), so an unknown name gives a null value; so does a row out
    // of range, as index() is then invalid and data() returns nothing.
    for (auto it = roles.begin(); it != roles.end(); ++it)
        if (it.value() == name)
            return data(index(row), it.key());
    return {};
}

void ManagerItemsModel::setExpanded(const std::string& findingId, bool open) {
    // Setting the state a row already has emits nothing.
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
    // One of the two arguments is empty, and an empty finding id selects the search by bundle.
    // That search passes over closed applications, whose detail lines are empty whatever their
    // resources, and findings without a bundle identifier.
    for (int row = 0; row < count(); ++row) {
        const Finding& f = at(row);
        const bool hit = !findingId.empty()
                             ? f.id == findingId
                             : f.category == FindingCategory::app && expanded_.contains(f.id) &&
                                   ApplicationsScanner::bundleId(f) == bundleId;
        if (hit)
            emit dataChanged(index(row), index(row), {ExpandedRole, DetailsRole});
    }
}

} // namespace kestrova::app
