/*
 * Serves rows kept as string-keyed maps: data() turns a role into its name through roleNames() and
 * looks that name up in the row's map.
 */
#include "OrbiscopeRowModel.h"

namespace kestrova::app {

int OrbiscopeRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant OrbiscopeRowModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto names = roleNames();
    auto name = names.find(role);
    if (name == names.end())
        return {};
    return rows_[static_cast<size_t>(index.row())].value(QString::fromLatin1(name.value()));
}

QHash<int, QByteArray> OrbiscopeRowModel::roleNames() const {
    // These names are also the keys of the row maps. A name changed here but not in the maps makes
    // data() return an invalid value.
    return {{nodeIdRole, "nodeId"},
            {nameRole, "name"},
            {pathRole, "path"},
            {isDirRole, "isDir"},
            {isProtectedRole, "isProtected"},
            {sizeTextRole, "sizeText"},
            {checkStateRole, "checkState"}};
}

void OrbiscopeRowModel::reset(std::vector<QVariantMap> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void OrbiscopeRowModel::setCheckStates(const std::vector<QString>& states) {
    const QString key = QStringLiteral("checkState");
    // States pair with rows by position and any surplus is ignored: with 14 rows and 12 states,
    // the last two rows keep theirs.
    for (size_t i = 0; i < rows_.size() && i < states.size(); ++i) {
        if (rows_[i].value(key).toString() == states[i])
            continue;
        rows_[i].insert(key, states[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed, {checkStateRole});
    }
}

} // namespace kestrova::app
