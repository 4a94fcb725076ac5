// The item pane's rows: positions in the run's shared snapshot, in the order the manager's worker
// worked out, so 100,000 findings cost one index each and a row's texts are made only when a view
// draws it. A new order over the same snapshot replaces the list; a reloaded snapshot (a tick, an
// ignore) reaches the view as the rows that changed, so the list keeps its place. Opened
// application rows carry their detail rows.
#pragma once

#include "models/SnapshotListModel.h"

#include "models/AppResource.h"
#include "models/Finding.h"

#include <QtQml/qqmlregistration.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrova::app {

class ManagerItemsModel : public SnapshotListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The finding manager's presenter makes its item list.")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PathRole,
        SymbolRole,
        SubtitleRole,
        SizeTextRole,
        DateTextRole, // null for a maintenance task
        FlagRole,
        CheckRole, // "on" or "off"
        SelectedRole,
        LockedRole,
        ExpandableRole, // application rows open into their resources
        ExpandedRole,
        DetailsRole, // the opened row's detail lines: kind, path, size
        IsTaskRole,  // names no file: no Reveal, Get Info or Quick Look
    };
    Q_ENUM(Role)

    explicit ManagerItemsModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Lists `rows` of `snapshot` (positions in its findings).
    void show(SharedSnapshot snapshot, std::vector<uint32_t> rows);
    const Finding* findingAt(int row) const;
    Q_INVOKABLE int rowOf(const QString& id) const;

    void setHome(std::string home) { home_ = std::move(home); }
    bool isExpanded(const std::string& findingId) const { return expanded_.contains(findingId); }
    void setExpanded(const std::string& findingId, bool open);
    bool hasResources(const std::string& bundleId) const { return resources_.contains(bundleId); }
    void setResources(const std::string& bundleId, std::vector<AppResource> resources);

protected:
    std::vector<uint32_t> selectRows(const SessionSnapshot& snapshot) const override;
    std::string_view keyOf(const SessionSnapshot& snapshot, uint32_t record) const override;
    bool sameRecord(const SessionSnapshot& before, uint32_t oldRecord, const SessionSnapshot& after,
                    uint32_t newRecord) const override;

private:
    void announceRowsOf(const std::string& findingId, const std::string& bundleId);
    QVariantList details(const Finding& finding) const;

    // The order handed in by show(), taken by the base class when it re-selects.
    mutable std::vector<uint32_t> pending_;
    std::string home_;
    std::set<std::string> expanded_;                            // finding ids
    std::map<std::string, std::vector<AppResource>> resources_; // by bundle identifier
};

} // namespace kestrova::app
