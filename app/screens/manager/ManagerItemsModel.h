// The item pane's rows: positions in the run's shared snapshot, in the order the manager's worker
// worked out, so 100,000 findings cost one index each and a row's texts are made only when a view
// draws it. A new list is applied in place: rows beyond the new length leave, the rest take their
// new contents, new ones are appended. A view then refreshes the few rows it shows instead of
// building them again, which keeps each keystroke of a search within a frame; the view is told
// to go back to the top when the user's choices, not the findings, changed. Opened application
// rows carry their detail rows.
#pragma once

#include "models/SessionSnapshot.h"

#include "models/AppResource.h"
#include "models/Finding.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrova::app {

using SharedSnapshot = std::shared_ptr<const SessionSnapshot>;

class ManagerItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The finding manager's presenter makes its item list.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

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
        DetailsRole,    // the opened row's detail lines: kind, path, size
        IsTaskRole,     // names no file: no Reveal, Get Info or Quick Look
        LockReasonRole, // empty unless locked
        SubtitleIsPathRole,
    };
    Q_ENUM(Role)

    explicit ManagerItemsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }

    // Lists `rows` of `snapshot` (positions in its findings). `restart` when the user's choices
    // changed the list, so a view starts again from its top.
    void show(SharedSnapshot snapshot, std::vector<uint32_t> rows, bool restart);
    const Finding* findingAt(int row) const;
    Q_INVOKABLE int rowOf(const QString& id) const;
    // One role of a row by the role's name ("name", "check", ...), as a delegate reads it.
    Q_INVOKABLE QVariant valueAt(int row, const QString& role) const;

    void setHome(std::string home) { home_ = std::move(home); }
    bool isExpanded(const std::string& findingId) const { return expanded_.contains(findingId); }
    void setExpanded(const std::string& findingId, bool open);
    bool hasResources(const std::string& bundleId) const { return resources_.contains(bundleId); }
    void setResources(const std::string& bundleId, std::vector<AppResource> resources);

signals:
    void countChanged();
    void restarted();

private:
    void announceRowsOf(const std::string& findingId, const std::string& bundleId);
    QVariantList details(const Finding& finding) const;

    const Finding& at(int row) const { return snapshot_->findings[rows_[static_cast<std::size_t>(row)]]; }

    SharedSnapshot snapshot_;
    std::vector<uint32_t> rows_;
    std::string home_;
    std::set<std::string> expanded_;                            // finding ids
    std::map<std::string, std::vector<AppResource>> resources_; // by bundle identifier
    // The names two applications of the snapshot share: their rows show their folders.
    std::set<std::string> sharedNames_;
};

} // namespace kestrova::app
