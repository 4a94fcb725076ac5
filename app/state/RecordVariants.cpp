/*
 * Turns each core record into a QVariantMap that QML reads by key. The header's optional and list
 * templates build on these overloads, so a record has the same shape alone or in a list. Enums
 * cross as their rawValue text, and an absent optional as a null QVariant under a key that is
 * still present. QML looks keys up by string, so renaming one here breaks its readers without a
 * compile error.
 */
#include "state/RecordVariants.h"
#include "design/QtText.h"

#include "database/EnumText.h"

namespace kestrova::app {
namespace {

using qt::text;

QVariant optionalText(const std::optional<std::string>& value) {
    return value ? QVariant(QString::fromStdString(*value)) : QVariant();
}

} // namespace

QVariantMap toVariant(const ScanSession& session) {
    return {{"id", text(session.id)},
            {"module", text(rawValue(session.module))},
            {"location", optionalText(session.location)},
            {"status", text(rawValue(session.status))},
            {"fdaGranted", session.fdaGranted},
            {"startedAt", text(session.startedAt)},
            {"finishedAt", optionalText(session.finishedAt)},
            {"error", optionalText(session.error)},
            {"createdAt", text(session.createdAt)},
            {"updatedAt", text(session.updatedAt)}};
}

// Both ids are tested before they are dereferenced, since reading an empty optional is undefined
// behaviour.
QVariantMap toVariant(const SpaceNode& node) {
    return {{"id", node.id ? QVariant(qint64(*node.id)) : QVariant()},
            {"sessionId", text(node.sessionId)},
            {"parentId", node.parentId ? QVariant(qint64(*node.parentId)) : QVariant()},
            {"path", text(node.path)},
            {"name", text(node.name)},
            {"isDir", node.isDir},
            {"bytes", qint64(node.bytes)},
            {"childCount", qint64(node.childCount)},
            {"depth", qint64(node.depth)},
            {"protected", node.protected_},
            {"selected", node.selected}};
}

// logPath crosses as it stands: while merge() assembles an umbrella run it holds part ids joined
// by commas, not a path.
QVariantMap toVariant(const CleanupRun& run) {
    return {{"id", text(run.id)},
            {"sessionId", text(run.sessionId)},
            {"categories", text(run.categories)},
            {"action", text(rawValue(run.action))},
            {"policy", text(rawValue(run.policy))},
            {"status", text(rawValue(run.status))},
            {"bytesFreed", qint64(run.bytesFreed)},
            {"itemsRemoved", qint64(run.itemsRemoved)},
            {"itemsFailed", qint64(run.itemsFailed)},
            {"itemsSkipped", qint64(run.itemsSkipped)},
            {"logPath", optionalText(run.logPath)},
            {"startedAt", text(run.startedAt)},
            {"finishedAt", optionalText(run.finishedAt)}};
}

QVariantMap toVariant(const CleanProgressEvent& event) {
    return {{"path", text(event.path)},
            {"bytesFreed", qint64(event.bytesFreed)},
            {"done", qint64(event.done)},
            {"total", qint64(event.total)}};
}

// The counters are cast because QVariant has no constructor for long, which int64_t is on 64-bit
// Linux, and an uncast one would be ambiguous. programsStay, othersUse and inPart are not in the
// map, so QML reads them as undefined.
QVariantMap toVariant(const RunPart& part) {
    return {{"label", text(part.label)}, {"items", qint64(part.items)}, {"bytes", qint64(part.bytes)},
            {"forGood", part.forGood},   {"fromTrash", part.fromTrash}, {"toTrash", part.toTrash}};
}

} // namespace kestrova::app
