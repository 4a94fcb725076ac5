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

void SnapshotListModel::showRows(SharedSnapshot snapshot, std::vector<uint32_t> rows, bool sameSelection) {
    if (sameSelection)
        update(std::move(snapshot), std::move(rows));
    else
        reset(std::move(snapshot), std::move(rows));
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

// Where each listed row is in `nextRows`, or `left` when it is gone. Reloads of one session
// either drop findings (a run, an ignore) or keep them all (a tick), in the same order, so two
// linear walks settle nearly every reload; only a change that both drops and adds, or moves rows,
// pays for a table of keys. `changed` marks, by place in `nextRows`, the rows that stayed with a
// different record; it is filled while both records are at hand.
std::vector<std::size_t> SnapshotListModel::placesIn(const SessionSnapshot& previous,
                                                     const SessionSnapshot& next,
                                                     const std::vector<uint32_t>& nextRows,
                                                     std::vector<char>& changed) const {
    std::vector<std::size_t> places(rows_.size(), left);
    auto match = [&](std::size_t i, std::size_t j) {
        places[i] = j;
        changed[j] = !sameRecord(previous, rows_[i], next, nextRows[j]);
    };

    bool onlyLeft = true;
    for (std::size_t i = 0, j = 0; j < nextRows.size(); ++j, ++i) {
        auto key = keyOf(next, nextRows[j]);
        while (i < rows_.size() && keyOf(previous, rows_[i]) != key)
            ++i;
        if (i == rows_.size()) {
            onlyLeft = false;
            break;
        }
        match(i, j);
    }
    if (onlyLeft)
        return places;

    std::fill(places.begin(), places.end(), left);
    std::fill(changed.begin(), changed.end(), 0);
    bool onlyCame = true;
    for (std::size_t i = 0, j = 0; i < rows_.size(); ++i, ++j) {
        auto key = keyOf(previous, rows_[i]);
        while (j < nextRows.size() && keyOf(next, nextRows[j]) != key)
            ++j;
        if (j == nextRows.size()) {
            onlyCame = false;
            break;
        }
        match(i, j);
    }
    if (onlyCame)
        return places;

    std::fill(places.begin(), places.end(), left);
    std::fill(changed.begin(), changed.end(), 0);
    std::unordered_map<std::string_view, std::size_t> nextPlace;
    nextPlace.reserve(nextRows.size());
    for (std::size_t j = 0; j < nextRows.size(); ++j)
        nextPlace.emplace(keyOf(next, nextRows[j]), j);
    // Each place is taken once, so even a key listed twice cannot make two rows of one.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (auto place = nextPlace.find(keyOf(previous, rows_[i])); place != nextPlace.end()) {
            match(i, place->second);
            nextPlace.erase(place);
        }
    return places;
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
    const std::vector<std::size_t> places = placesIn(*previous, *next, nextRows, changed);

    std::vector<char> stayed(nextRows.size(), 0);
    std::size_t steps = 0;
    bool inOrder = true;
    std::size_t lastPlace = left;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i] == left) {
            steps += i == 0 || places[i - 1] != left ? 1 : 0;
            continue;
        }
        stayed[places[i]] = 1;
        inOrder = inOrder && (lastPlace == left || places[i] > lastPlace);
        lastPlace = places[i];
    }
    for (std::size_t j = 0; j < nextRows.size(); ++j)
        steps += !stayed[j] && (j == 0 || stayed[j - 1]) ? 1 : 0;
    // Past a point, one reset costs a view less than a stream of scattered removals and inserts.
    if (steps > maxSteps) {
        reset(std::move(next), std::move(nextRows));
        return;
    }

    for (int row = count() - 1; row >= 0; --row) {
        if (places[static_cast<std::size_t>(row)] != left)
            continue;
        int last = row;
        while (row > 0 && places[static_cast<std::size_t>(row - 1)] == left)
            --row;
        beginRemoveRows({}, row, last);
        rows_.erase(rows_.begin() + row, rows_.begin() + last + 1);
        endRemoveRows();
    }

    snapshotReplaced();
    std::vector<std::size_t> positions;
    positions.reserve(rows_.size());
    for (auto place : places) {
        if (place == left)
            continue;
        rows_[positions.size()] = nextRows[place];
        positions.push_back(place);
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
