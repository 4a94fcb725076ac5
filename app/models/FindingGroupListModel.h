// The finding groups of a snapshot as a list for the screens: all of them or one category's, in
// the snapshot's order, with the group's stored totals and what of it is ticked.
#pragma once

#include "models/SnapshotListModel.h"

#include "models/FindingCategory.h"
#include "models/FindingGroup.h"

#include <optional>
#include <string_view>
#include <unordered_map>

namespace kestrova::app {

class FindingGroupListModel : public SnapshotListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        CategoryRole,      // the stored name, "duplicate"
        CategoryTitleRole, // "Duplicates"
        RepresentativePathRole,
        TotalBytesRole,
        ItemCountRole,
        SortOrderRole,
        CountTextRole,     // the total size when above 0 bytes, else the number of items
        SelectedCountRole, // ticked findings of the group in the snapshot
        SelectedBytesRole,
        HasSelectionRole,
    };
    Q_ENUM(Role)

    explicit FindingGroupListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Which groups are listed: none means every category.
    void setCategory(std::optional<FindingCategory> category);
    std::optional<FindingCategory> category() const { return category_; }

    const FindingGroup* groupAt(int row) const;
    Q_INVOKABLE int rowOf(const QString& id) const;

protected:
    std::vector<uint32_t> selectRows(const SessionSnapshot& snapshot) const override;
    std::string_view keyOf(const SessionSnapshot& snapshot, uint32_t record) const override;
    bool sameRecord(const SessionSnapshot& before, uint32_t oldRecord, const SessionSnapshot& after,
                    uint32_t newRecord) const override;
    QList<int> derivedRoles() const override;
    void snapshotReplaced() override;

private:
    struct Ticked {
        int64_t count = 0;
        int64_t bytes = 0;
    };
    // One pass over all findings the first time a ticked figure is asked for.
    Ticked ticked(const FindingGroup& group) const;

    std::optional<FindingCategory> category_;
    mutable std::optional<std::unordered_map<std::string_view, Ticked>> ticked_;
};

} // namespace kestrova::app
