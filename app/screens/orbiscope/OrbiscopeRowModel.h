// The list beside the disk map as an item model: the largest children of the level on screen.
// A new level resets it; ticking changes only the check states, so the rows on screen stay.
#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

namespace kestrova::app {

class OrbiscopeRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        nodeIdRole = Qt::UserRole + 1,
        nameRole,
        pathRole,
        isDirRole,
        isProtectedRole,
        sizeTextRole,
        checkStateRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each row a map with the role names as keys.
    void reset(std::vector<QVariantMap> rows);
    // Only rows whose check state differs are reported as changed.
    void setCheckStates(const std::vector<QString>& states);
    const std::vector<QVariantMap>& rows() const { return rows_; }

private:
    std::vector<QVariantMap> rows_;
};

} // namespace kestrova::app
