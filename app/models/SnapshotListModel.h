// The common ground of the list models over a scan's snapshot: rows are positions in the snapshot's
// shared record vectors, so a list of 100,000 findings costs one index per row and nothing is
// converted until a view asks for a row; and a reloaded snapshot reaches the view as the rows that
// really left, came or changed, so ticking one finding never resets a scrolled list.
#pragma once

#include "models/SessionSnapshot.h"

#include <QAbstractListModel>
#include <QList>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrova::app {

// Snapshots are shared, never copied: the module's run and every model showing it hold the same
// immutable one. A new snapshot is a new object.
using SharedSnapshot = std::shared_ptr<const SessionSnapshot>;

class SnapshotListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    int rowCount(const QModelIndex& parent = {}) const override;
    int count() const { return static_cast<int>(rows_.size()); }

    const SharedSnapshot& snapshot() const { return snapshot_; }
    // Shows `snapshot` (none empties the list). The same session reloaded keeps the rows it still
    // holds where a view can follow them; another session replaces the whole list.
    void setSnapshot(SharedSnapshot snapshot);

signals:
    void countChanged();
    // The rows, or what they hold, changed: sums over the rows are stale.
    void contentChanged();

protected:
    explicit SnapshotListModel(QObject* parent = nullptr);

    // The positions in `snapshot` of the records this model lists, in display order.
    virtual std::vector<uint32_t> selectRows(const SessionSnapshot& snapshot) const = 0;
    // What identifies a record across reloads of one session.
    virtual std::string_view keyOf(const SessionSnapshot& snapshot, uint32_t record) const = 0;
    virtual bool sameRecord(const SessionSnapshot& before, uint32_t oldRecord, const SessionSnapshot& after,
                            uint32_t newRecord) const = 0;
    // Roles that follow other records than the row's own (a group's ticked count follows its
    // findings): announced for every row at every reload.
    virtual QList<int> derivedRoles() const { return {}; }
    // Drop whatever was cached about the previous snapshot; called before the new one is shown.
    virtual void snapshotReplaced() {}

    // Re-selects the rows of the current snapshot after the subclass changed what it lists.
    void reselect();
    // Shows rows the subclass selected itself (on a worker): with `sameSelection`, as a reload
    // that keeps the rows still listed in place, otherwise as a new list.
    void showRows(SharedSnapshot snapshot, std::vector<uint32_t> rows, bool sameSelection);
    bool validRow(const QModelIndex& index) const;
    uint32_t recordAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }

private:
    static constexpr std::size_t left = static_cast<std::size_t>(-1);
    static constexpr std::size_t maxSteps = 128;

    std::vector<std::size_t> placesIn(const SessionSnapshot& previous, const SessionSnapshot& next,
                                      const std::vector<uint32_t>& nextRows,
                                      std::vector<char>& changed) const;
    void update(SharedSnapshot next, std::vector<uint32_t> nextRows);
    void reset(SharedSnapshot next, std::vector<uint32_t> nextRows);
    void announceChanged(const std::vector<char>& changed);

    SharedSnapshot snapshot_;
    std::vector<uint32_t> rows_;
};

} // namespace kestrova::app
