/*
 * Presents the groups of a snapshot as list rows, each row standing for an index into the
 * snapshot's groups. selectRows() picks those indexes by category, and data(), groupAt() and
 * rowOf() go from a row through recordAt() to the record. The ticked figures are not stored in the
 * group: ticked() sums them from the findings on first use and keeps them until snapshotReplaced()
 * drops them.
 */
#include "models/FindingGroupListModel.h"
#include "design/QtText.h"

#include "cleanup/Format.h"

namespace kestrova::app {

namespace {

using qt::text;

} // namespace

FindingGroupListModel::FindingGroupListModel(QObject* parent) : SnapshotListModel(parent) {}

QHash<int, QByteArray> FindingGroupListModel::roleNames() const {
    return {
        {IdRole, "groupId"},
        {NameRole, "name"},
        {CategoryRole, "category"},
        {CategoryTitleRole, "categoryTitle"},
        {RepresentativePathRole, "representativePath"},
        {TotalBytesRole, "totalBytes"},
        {ItemCountRole, "itemCount"},
        {SortOrderRole, "sortOrder"},
        {CountTextRole, "countText"},
        {SelectedCountRole, "selectedCount"},
        {SelectedBytesRole, "selectedBytes"},
        {HasSelectionRole, "hasSelection"},
    };
}

QVariant FindingGroupListModel::data(const QModelIndex& index, int role) const {
    if (!validRow(index))
        return {};
    const FindingGroup& g = snapshot()->groups[recordAt(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return text(g.name);
    case IdRole:
        return text(g.id);
    case CategoryRole:
        return text(rawValue(g.category));
    case CategoryTitleRole:
        return text(title(g.category));
    case RepresentativePathRole:
        // A group without a path gives an invalid QVariant, which QML sees as undefined rather
        // than as an empty string.
        return g.representativePath ? QVariant(text(*g.representativePath)) : QVariant();
    case TotalBytesRole:
        return QVariant::fromValue<qint64>(g.totalBytes);
    case ItemCountRole:
        return QVariant::fromValue<qint64>(g.itemCount);
    case SortOrderRole:
        return QVariant::fromValue<qint64>(g.sortOrder);
    case CountTextRole:
        // A group with 0 bytes and 12 items shows "12"; as soon as its total is above 0 the size
        // is shown instead.
        return g.totalBytes > 0 ? text(Format::bytes(g.totalBytes)) : QString::number(g.itemCount);
    case SelectedCountRole:
        return QVariant::fromValue<qint64>(ticked(g).count);
    case SelectedBytesRole:
        return QVariant::fromValue<qint64>(ticked(g).bytes);
    case HasSelectionRole:
        return ticked(g).count > 0;
    default:
        return {};
    }
}

void FindingGroupListModel::setCategory(std::optional<FindingCategory> category) {
    if (category == category_)
        return;
    category_ = category;
    reselect();
}

const FindingGroup* FindingGroupListModel::groupAt(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return &snapshot()->groups[recordAt(row)];
}

// Searches the listed rows one by one, so a group hidden by the category filter also gives -1.
int FindingGroupListModel::rowOf(const QString& id) const {
    const std::string key = id.toStdString();
    for (int row = 0; row < count(); ++row)
        if (snapshot()->groups[recordAt(row)].id == key)
            return row;
    return -1;
}

std::vector<uint32_t> FindingGroupListModel::selectRows(const SessionSnapshot& snapshot) const {
    std::vector<uint32_t> rows;
    // Walking the indexes upwards keeps the snapshot's order, which rowOf() and the views then
    // share.
    for (uint32_t i = 0; i < snapshot.groups.size(); ++i)
        if (!category_ || snapshot.groups[i].category == *category_)
            rows.push_back(i);
    return rows;
}

// The view borrows the id's text from the snapshot and must not be used after that snapshot is
// gone.
std::string_view FindingGroupListModel::keyOf(const SessionSnapshot& snapshot, uint32_t record) const {
    return snapshot.groups[record].id;
}

bool FindingGroupListModel::sameRecord(const SessionSnapshot& before, uint32_t oldRecord,
                                       const SessionSnapshot& after, uint32_t newRecord) const {
    return before.groups[oldRecord] == after.groups[newRecord];
}

// These roles are summed from the findings, so they can change while sameRecord() still finds the
// group itself equal. A new role that reads ticked() belongs in this list too.
QList<int> FindingGroupListModel::derivedRoles() const {
    return {SelectedCountRole, SelectedBytesRole, HasSelectionRole};
}

// The map's keys borrow id text from the snapshot it was built from, so it must not outlive that
// snapshot; its sums would be out of date as well.
void FindingGroupListModel::snapshotReplaced() {
    ticked_.reset();
}

FindingGroupListModel::Ticked FindingGroupListModel::ticked(const FindingGroup& group) const {
    if (!ticked_) {
        std::unordered_map<std::string_view, Ticked> sums;
        // Every group of the snapshot starts at zero, whatever the category filter, so the sums do
        // not depend on which rows are listed.
        for (const auto& g : snapshot()->groups)
            sums.emplace(g.id, Ticked{});
        for (const auto& f : snapshot()->findings) {
            if (!f.selected || !f.groupId)
                continue;
            // A finding whose group id matches no group in the snapshot is left out. Two ticked
            // findings of 100 and 50 bytes in one group give count 2 and bytes 150.
            if (auto sum = sums.find(*f.groupId); sum != sums.end()) {
                ++sum->second.count;
                sum->second.bytes += f.bytes;
            }
        }
        ticked_ = std::move(sums);
    }
    auto sum = ticked_->find(group.id);
    return sum == ticked_->end() ? Ticked{} : sum->second;
}

} // namespace kestrova::app
