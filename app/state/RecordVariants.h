// The core's records as the values QML reads: one map per record, keys named as the record's
// members, times as ISO-8601 text as stored.
#pragma once

#include "removal/CleanProgressEvent.h"
#include "models/CleanupRun.h"
#include "models/ScanSession.h"
#include "models/SpaceNode.h"
#include "state/RunPart.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

namespace kestrova::app {

QVariantMap toVariant(const ScanSession& session);
QVariantMap toVariant(const SpaceNode& node);
QVariantMap toVariant(const CleanupRun& run);
QVariantMap toVariant(const CleanProgressEvent& event);
QVariantMap toVariant(const RunPart& part);

// A null QVariant stands for none.
template <class T> QVariant toVariant(const std::optional<T>& value) {
    return value ? QVariant(toVariant(*value)) : QVariant();
}
template <class T> QVariantList toVariantList(const std::vector<T>& values) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& value : values)
        list.append(toVariant(value));
    return list;
}

// A null QString stands for none, so an empty text and no text stay apart.
inline QString toQString(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace kestrova::app
