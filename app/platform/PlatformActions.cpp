/*
 * Answers capacity queries directly, and runs trashing and memory release as pool jobs. Each job
 * captures copies of what it needs and a QPointer to this object, then posts its outcome back,
 * where the pointer is checked before the object is used. trashingNodes_ is raised before a
 * trashing job starts and lowered in finishTrashing(), so two of them never overlap.
 */
#include "platform/PlatformActions.h"

// GCC 12 reports null dereferences behind the QPointer checks below, where none can be.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "diskmap/OrbiscopeRemoval.h"

#include "Error.h"
#include "database/AppDatabase.h"
#include "platform/Trash.h"
#include "platform/VolumeCapacity.h"
#include "state/JobPool.h"

#include <QUrl>

#include <set>

namespace kestrova::app {

PlatformActions::PlatformActions(QObject* parent) : QObject(parent) {}

void PlatformActions::setStore(AppStore* store) {
    if (store == store_)
        return;
    store_ = store;
    emit storeChanged();
}

QVariantMap PlatformActions::volumeCapacity(const QString& path) const {
    const QUrl url(path);
    const auto capacity = VolumeCapacity::of((url.isLocalFile() ? url.toLocalFile() : path).toStdString());
    return {{"used", QVariant::fromValue<qint64>(capacity.used)},
            {"purgeable", QVariant::fromValue<qint64>(capacity.purgeable)},
            {"total", QVariant::fromValue<qint64>(capacity.total)}};
}

void PlatformActions::moveNodesToTrash(const QVariantList& nodeIds) {
    auto* store = store_.data();
    // A request made while another is running is dropped without a signal.
    if (!store || trashingNodes_)
        return;
    // A set, so an id listed twice still selects its node once. Ids that are not on the level
    // shown match nothing.
    std::set<int64_t> wanted;
    for (const auto& id : nodeIds)
        wanted.insert(id.toLongLong());
    std::vector<SpaceNode> nodes;
    for (const auto& node : store->spaceChildren())
        if (node.id && wanted.contains(*node.id))
            nodes.push_back(node);
    // Raised even when no node matched: the job still runs with an empty list, and its outcome
    // lowers the flag again.
    trashingNodes_ = true;
    emit trashingNodesChanged();
    QPointer<PlatformActions> self(this);
    // Not stopped half way: an item is moved whole or not at all, and the user asked for all. The
    // disk map's own removal, with every check it makes.
    JobPool::shared().start({}, [self, nodes = std::move(nodes), db = store->db()](std::stop_token) {
        std::vector<OrbiscopeRemoval::Item> items;
        // The id can be dereferenced because only nodes that have one were collected above.
        for (const auto& node : nodes)
            items.push_back({*node.id, node.path, node.name, node.bytes, node.protected_});
        int moved = 0, skipped = 0, failed = 0;
        try {
            const Trash trash;
            const auto outcome =
                OrbiscopeRemoval::run(items, {}, std::nullopt, &trash, OrbiscopeRemoval::mustStay(db.get()));
            moved = static_cast<int>(outcome.moved);
            // Both kinds of untouched item are reported as one number: 3 moved, 1 kept, 2 skipped
            // and none failed arrive as 3, 3, 0.
            skipped = static_cast<int>(outcome.kept.size() + outcome.skipped.size());
            failed = static_cast<int>(outcome.failed.size());
        } catch (const std::exception&) {
            // Not knowing what the user keeps, nothing is moved.
            failed = static_cast<int>(items.size());
        }
        // Reached after a caught exception too, so the flag does not stay raised.
        JobPool::shared().post([self, moved, skipped, failed] {
            if (auto* actions = self.data())
                actions->finishTrashing(moved, skipped, failed);
        });
    });
}

void PlatformActions::finishTrashing(int moved, int skipped, int failed) {
    // Lowered before nodesTrashed is emitted, so a handler of that signal can already start
    // another removal.
    trashingNodes_ = false;
    emit trashingNodesChanged();
    if (auto* store = store_.data())
        store->startOver(design::AppModule::orbiscope);
    emit nodesTrashed(moved, skipped, failed);
}

void PlatformActions::freeUpRam() {
    auto* store = store_.data();
    if (!store)
        return;
    // Fetched here so that the job works with its own copy and never touches the store.
    auto helper = store->helper();
    QPointer<PlatformActions> self(this);
    JobPool::shared().start({}, [self, helper](std::stop_token) {
        QString note;
        try {
            // Thrown inside the try so that a missing helper takes the same path as a failed call
            // and its text becomes the note.
            if (!helper)
                throw HelperError(HelperError::Kind::unreachable);
            auto reply = helper->runTask(HelperTask::freeRAM, "");
            note = reply.ok ? QString(releasedText) : QString::fromStdString(reply.message);
        } catch (const std::exception& error) {
            note = QString::fromStdString(error.what());
        }
        JobPool::shared().post([self, note] {
            if (auto* actions = self.data())
                actions->setRamNote(note);
        });
    });
}

void PlatformActions::setRamNote(const QString& note) {
    ramNote_ = note;
    emit ramNoteChanged(); // every outcome, also one equal to the last
}

} // namespace kestrova::app
