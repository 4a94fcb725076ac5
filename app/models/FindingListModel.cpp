/*
 * Presents the findings of a snapshot as list rows, each row standing for an index into the
 * snapshot's findings. setFilter() stores a category and a group and asks for a new selection,
 * which selectRows() makes; a subclass can override that choice and keep the roles, lookups and
 * sums. The sums cover the listed rows only, are worked out by totals() when first read, and are
 * kept until snapshotReplaced() clears them.
 */
#include "models/FindingListModel.h"
#include "design/QtText.h"

#include "state/ModuleSpec.h"

#include "cleanup/Format.h"

namespace kestrova::app {

namespace {

using qt::text;

// An absent value becomes an invalid QVariant, so a view can tell it from a stored empty text.
QVariant optionalText(const std::optional<std::string>& value) {
    return value ? QVariant(text(*value)) : QVariant();
}

} // namespace

FindingListModel::FindingListModel(QObject* parent) : SnapshotListModel(parent) {}

QHash<int, QByteArray> FindingListModel::roleNames() const {
    return {
        {IdRole, "findingId"},
        {GroupIdRole, "groupId"},
        {CategoryRole, "category"},
        {CategoryTitleRole, "categoryTitle"},
        {PathRole, "path"},
        {DisplayNameRole, "displayName"},
        {KindRole, "kind"},
        {BytesRole, "bytes"},
        {SizeTextRole, "sizeText"},
        {InodeRole, "inode"},
        {MtimeRole, "mtime"},
        {LastAccessedAtRole, "lastAccessedAt"},
        {CreatedAtFsRole, "createdAtFs"},
        {DateTextRole, "dateText"},
        {SelectedRole, "selected"},
        {SelectionReasonRole, "selectionReason"},
        {LockedRole, "locked"},
        {KeepSuggestedRole, "keepSuggested"},
        {NeedsHelperRole, "needsHelper"},
        {MetadataRole, "metadata"},
    };
}

QVariant FindingListModel::data(const QModelIndex& index, int role) const {
    if (!validRow(index))
        return {};
    const Finding& f = snapshot()->findings[recordAt(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return text(f.displayName);
    case IdRole:
        return text(f.id);
    case GroupIdRole:
        return optionalText(f.groupId);
    case CategoryRole:
        return text(rawValue(f.category));
    case CategoryTitleRole:
        return text(title(f.category));
    case PathRole:
        return text(f.path);
    case KindRole:
        return optionalText(f.kind);
    case BytesRole:
        return QVariant::fromValue<qint64>(f.bytes);
    case SizeTextRole:
        return f.bytes > 0 ? text(Format::bytes(f.bytes)) : QString();
    case InodeRole:
        return f.inode ? QVariant::fromValue<qint64>(*f.inode) : QVariant();
    case MtimeRole:
        return optionalText(f.mtime);
    case LastAccessedAtRole:
        return optionalText(f.lastAccessedAt);
    case CreatedAtFsRole:
        return optionalText(f.createdAtFs);
    case DateTextRole:
        // The optional string is turned into an optional view because that is what the call is
        // given; without an mtime it gets nullopt and supplies the text for that case itself.
        return text(Format::relative(f.mtime ? std::optional<std::string_view>(*f.mtime) : std::nullopt));
    case SelectedRole:
        return f.selected;
    case SelectionReasonRole:
        return text(rawValue(f.selectionReason));
    case LockedRole:
        return f.locked;
    case KeepSuggestedRole:
        return f.keepSuggested;
    case NeedsHelperRole:
        return f.needsHelper;
    case MetadataRole:
        return text(f.metadata);
    default:
        return {};
    }
}

// Both parts change before the single reselect(), so no selection is made with the new category
// and the old group. Leaving out groupId clears an earlier group choice, as its default is none.
void FindingListModel::setFilter(std::optional<FindingCategory> category,
                                 std::optional<std::string> groupId) {
    if (category == category_ && groupId == groupId_)
        return;
    category_ = category;
    groupId_ = std::move(groupId);
    reselect();
}

// The pointer leads into the current snapshot's own record, so it is for immediate use and must
// not be kept beyond that snapshot.
const Finding* FindingListModel::findingAt(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return &snapshot()->findings[recordAt(row)];
}

// Compares ids row by row, so the cost grows with the number of listed findings; a finding that
// the filter leaves out gives -1.
int FindingListModel::rowOf(const QString& id) const {
    const std::string key = id.toStdString();
    for (int row = 0; row < count(); ++row)
        if (snapshot()->findings[recordAt(row)].id == key)
            return row;
    return -1;
}

QString FindingListModel::meta(int row, const QString& key) const {
    const Finding* finding = findingAt(row);
    if (finding == nullptr)
        return {};
    // The namespace is spelled out because this member function's name would otherwise hide the
    // free function.
    auto value = app::meta(*finding, key.toStdString());
    return value ? text(*value) : QString();
}

std::vector<uint32_t> FindingListModel::selectRows(const SessionSnapshot& snapshot) const {
    std::vector<uint32_t> rows;
    const auto& findings = snapshot.findings;
    // Without a filter each row is its own record: three findings give 0, 1, 2. The vector is
    // sized once instead of growing finding by finding.
    if (!category_ && !groupId_) {
        rows.resize(findings.size());
        for (uint32_t i = 0; i < rows.size(); ++i)
            rows[i] = i;
        return rows;
    }
    for (uint32_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        if (category_ && f.category != *category_)
            continue;
        // Both sides are optionals, and an empty one never equals a chosen group, so findings
        // without a group drop out here.
        if (groupId_ && f.groupId != groupId_)
            continue;
        rows.push_back(i);
    }
    return rows;
}

// The view borrows the id's text from the given snapshot and is valid only as long as that
// snapshot lives.
std::string_view FindingListModel::keyOf(const SessionSnapshot& snapshot, uint32_t record) const {
    return snapshot.findings[record].id;
}

// Compares the whole records, so a change in any field that takes part in their equality, not just
// the id, makes them differ.
bool FindingListModel::sameRecord(const SessionSnapshot& before, uint32_t oldRecord,
                                  const SessionSnapshot& after, uint32_t newRecord) const {
    return before.findings[oldRecord] == after.findings[newRecord];
}

void FindingListModel::snapshotReplaced() {
    totals_.reset();
}

// Goes through the listed rows rather than the snapshot's findings, so the sums follow the filter.
// Listed findings of 300 and 200 bytes, with only the second ticked, give bytes 500, selectedCount
// 1 and selectedBytes 200. An empty list gives zeros, which are cached like any other result.
const FindingListModel::Totals& FindingListModel::totals() const {
    if (!totals_) {
        Totals sums;
        for (int row = 0; row < count(); ++row) {
            const Finding& f = snapshot()->findings[recordAt(row)];
            sums.bytes += f.bytes;
            if (f.selected) {
                ++sums.selectedCount;
                sums.selectedBytes += f.bytes;
            }
        }
        totals_ = sums;
    }
    return *totals_;
}

qint64 FindingListModel::totalBytes() const {
    return totals().bytes;
}

int FindingListModel::selectedCount() const {
    // The count is kept in 64 bits, while the property is an int.
    return static_cast<int>(totals().selectedCount);
}

qint64 FindingListModel::selectedBytes() const {
    return totals().selectedBytes;
}

} // namespace kestrova::app
