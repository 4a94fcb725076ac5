// The findings of a snapshot as a list for the screens: all of them, one category's, or one group's,
// in the snapshot's order (largest first), with every field of the record as a role and the ticked
// count and bytes of what is listed.
#pragma once

#include "models/SnapshotListModel.h"

#include "models/Finding.h"
#include "models/FindingCategory.h"

#include <optional>
#include <string>

namespace kestrova::app {

class FindingListModel : public SnapshotListModel {
    Q_OBJECT
    // Sums over the listed findings, worked out when first read after a change.
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY contentChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY contentChanged)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY contentChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        GroupIdRole,
        CategoryRole,      // the stored name, "system_junk"
        CategoryTitleRole, // "System Junk"
        PathRole,
        DisplayNameRole,
        KindRole,
        BytesRole,
        SizeTextRole, // the size for display; empty for 0 bytes or less
        InodeRole,
        MtimeRole,
        LastAccessedAtRole,
        CreatedAtFsRole,
        DateTextRole, // mtime relative to now, "—" without one
        SelectedRole,
        SelectionReasonRole, // "none", "smart", "manual"
        LockedRole,
        KeepSuggestedRole,
        NeedsHelperRole,
        MetadataRole, // the JSON text as stored
    };
    Q_ENUM(Role)

    explicit FindingListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Which findings are listed: none means every category, or every group. Findings without a
    // group are listed only while no group is chosen.
    void setFilter(std::optional<FindingCategory> category,
                   std::optional<std::string> groupId = std::nullopt);
    std::optional<FindingCategory> category() const { return category_; }
    const std::optional<std::string>& groupId() const { return groupId_; }

    // The record behind a row, as the screens hand it to the selection operations; null for a row
    // that is not listed.
    const Finding* findingAt(int row) const;
    // The row listing the finding with this id, or -1.
    Q_INVOKABLE int rowOf(const QString& id) const;
    // One metadata value of the row's finding as display text; empty when there is none.
    Q_INVOKABLE QString meta(int row, const QString& key) const;

    qint64 totalBytes() const;
    int selectedCount() const;
    qint64 selectedBytes() const;

protected:
    std::vector<uint32_t> selectRows(const SessionSnapshot& snapshot) const override;
    std::string_view keyOf(const SessionSnapshot& snapshot, uint32_t record) const override;
    bool sameRecord(const SessionSnapshot& before, uint32_t oldRecord, const SessionSnapshot& after,
                    uint32_t newRecord) const override;
    void snapshotReplaced() override;

private:
    struct Totals {
        int64_t bytes = 0;
        int64_t selectedCount = 0;
        int64_t selectedBytes = 0;
    };
    const Totals& totals() const;

    std::optional<FindingCategory> category_;
    std::optional<std::string> groupId_;
    mutable std::optional<Totals> totals_;
};

} // namespace kestrova::app
