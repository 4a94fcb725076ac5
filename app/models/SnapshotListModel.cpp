#include "models/SnapshotListModel.h"

#include <unordered_map>

namespace kestrova::app {

SnapshotListModel::SnapshotListModel(QObject* parent) : QAbstractListModel(parent) {}

int SnapshotListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

bool SnapshotListModel::validRow(const QModelIndex& index) const {
    return index.isValid() && !index.parent().isValid() && index.column() == 0 && index.row() >= 0 &&
           index.row() < count();
}

void SnapshotListModel::setSnapshot(SharedSnapshot snapshot) {
    auto rows = snapshot ? selectRows(*snapshot) : std::vector<uint32_t>{};
    update(std::move(snapshot), std::move(rows));
}

void SnapshotListModel::reselect() {
    // A different selection of rows is a different list: nothing to keep in place.
    reset(snapshot_, snapshot_ ? selectRows(*snapshot_) : std::vector<uint32_t>{});
}

void SnapshotListModel::reset(SharedSnapshot next, std::vector<uint32_t> nextRows) {
    int before = count();
    beginResetModel();
    snapshotReplaced();
    snapshot_ = std::move(next);
    rows_ = std::move(nextRows);
    endResetModel();
    if (count() != before)
        emit countChanged();
    emit contentChanged();
}

// Removals first (from the last run back, so earlier row numbers stay right), then the rows that
// stayed are re-pointed at the new snapshot, then arrivals are inserted where they belong; only
// when rows that stayed changed their order is there a layout change, which moves the views'
// persistent indexes with their rows. Rows whose record changed are announced last.
void SnapshotListModel::update(SharedSnapshot next, std::vector<uint32_t> nextRows) {
    const SharedSnapshot previous = snapshot_;
    if (!previous || !next || previous->session.id != next->session.id || rows_.empty() || nextRows.empty()) {
        reset(std::move(next), std::move(nextRows));
        return;
    }
    const int before = count();
    std::vector<char> changed(nextRows.size(), 0);

    // The common reload after a tick: the same rows in the same places.
    bool sameKeys = rows_.size() == nextRows.size();
    for (std::size_t i = 0; sameKeys && i < rows_.size(); ++i)
        sameKeys = keyOf(*previous, rows_[i]) == keyOf(*next, nextRows[i]);
    if (sameKeys) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            changed[i] = !sameRecord(*previous, rows_[i], *next, nextRows[i]);
        snapshotReplaced();
        snapshot_ = std::move(next);
        rows_ = std::move(nextRows);
        announceChanged(changed);
        emit contentChanged();
        return;
    }

    std::unordered_map<std::string_view, std::size_t> nextPosition;
    nextPosition.reserve(nextRows.size());
    for (std::size_t j = 0; j < nextRows.size(); ++j)
        nextPosition.emplace(keyOf(*next, nextRows[j]), j);
    auto stays = [&](int row) {
        return nextPosition.contains(keyOf(*previous, rows_[static_cast<std::size_t>(row)]));
    };

    for (int row = count() - 1; row >= 0; --row) {
        if (stays(row))
            continue;
        int last = row;
        while (row > 0 && !stays(row - 1))
            --row;
        beginRemoveRows({}, row, last);
        rows_.erase(rows_.begin() + row, rows_.begin() + last + 1);
        endRemoveRows();
    }

    snapshotReplaced();
    std::vector<std::size_t> positions(rows_.size());
    std::vector<char> stayed(nextRows.size(), 0);
    bool inOrder = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::size_t position = nextPosition.at(keyOf(*previous, rows_[i]));
        changed[position] = !sameRecord(*previous, rows_[i], *next, nextRows[position]);
        stayed[position] = 1;
        positions[i] = position;
        rows_[i] = nextRows[position];
        inOrder = inOrder && (i == 0 || position > positions[i - 1]);
    }
    snapshot_ = next;

    if (inOrder) {
        // Rows before `j` are final, so an arrival at `j` is inserted at model row `j`.
        std::size_t j = 0;
        while (j < nextRows.size()) {
            if (stayed[j]) {
                ++j;
                continue;
            }
            std::size_t first = j;
            while (j < nextRows.size() && !stayed[j])
                ++j;
            beginInsertRows({}, static_cast<int>(first), static_cast<int>(j - 1));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                         nextRows.begin() + static_cast<std::ptrdiff_t>(first),
                         nextRows.begin() + static_cast<std::ptrdiff_t>(j));
            endInsertRows();
        }
    } else {
        std::vector<std::size_t> finalRow = positions;
        std::vector<uint32_t> arrivals;
        for (std::size_t j = 0; j < nextRows.size(); ++j)
            if (!stayed[j]) {
                arrivals.push_back(nextRows[j]);
                finalRow.push_back(j);
            }
        if (!arrivals.empty()) {
            beginInsertRows({}, count(), count() + static_cast<int>(arrivals.size()) - 1);
            rows_.insert(rows_.end(), arrivals.begin(), arrivals.end());
            endInsertRows();
        }
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const auto& index : from)
            to.append(this->index(static_cast<int>(finalRow[static_cast<std::size_t>(index.row())]),
                                  index.column()));
        rows_ = std::move(nextRows);
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    snapshotReplaced(); // whatever was worked out from the rows in between is partial
    announceChanged(changed);
    if (count() != before)
        emit countChanged();
    emit contentChanged();
}

void SnapshotListModel::announceChanged(const std::vector<char>& changed) {
    const int rows = count();
    for (int row = 0; row < rows; ++row) {
        if (!changed[static_cast<std::size_t>(row)])
            continue;
        int first = row;
        while (row + 1 < rows && changed[static_cast<std::size_t>(row + 1)])
            ++row;
        emit dataChanged(index(first), index(row));
    }
    if (auto roles = derivedRoles(); !roles.isEmpty() && rows > 0)
        emit dataChanged(index(0), index(rows - 1), roles);
}

} // namespace kestrova::app
