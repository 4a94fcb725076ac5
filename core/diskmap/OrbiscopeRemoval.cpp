#include "diskmap/OrbiscopeRemoval.h"

#include "removal/MustStay.h"
#include "removal/RemovalTarget.h"
#include "files/IgnoreList.h"
#include "files/SafetyRules.h"
#include "models/CleanupLog.h"
#include "platform/FileInfo.h"
#include "platform/Trash.h"

#include <chrono>
#include <exception>
#include <set>

#include <sys/stat.h>

namespace kestrova {
namespace {

// Whether the entry the target reached is still the one that was mapped and shown.
bool unchanged(const RemovalTarget& target, const OrbiscopeRemoval::Identities& shown, int64_t id,
               std::optional<Date> scanEnded) {
    std::optional<int64_t> inode;
    std::optional<OrbiscopeRemoval::Identity> recorded;
    auto entry = shown.find(id);
    if (entry != shown.end()) {
        if (!entry->second)
            return !target.info(); // nothing was there when the level was shown
        recorded = entry->second;
        inode = recorded->inode;
    }
    if (target.check({inode, std::nullopt, {}}) == RemovalTarget::State::changed)
        return false;
    const auto& info = target.info();
    if (!info)
        return true; // gone: the move reports that as its failure
    if (recorded) {
        if (info->device != recorded->device)
            return false;
        if (recorded->born || info->born) {
            if (info->born != recorded->born)
                return false;
        } else if (info->statusChanged != recorded->statusChanged) {
            return false;
        }
    }
    if (scanEnded && info->born && std::chrono::floor<std::chrono::seconds>(*info->born) > *scanEnded)
        return false;
    return true;
}

// "Left whole: another file system is mounted here", and the paths on it the ignore list keeps.
std::string leftWholeReason(const std::string& path, const MustStay& stay) {
    std::string reason = RemovalTarget::mountedItemText;
    std::vector<std::string> kept;
    for (auto& below : stay.pathsBelow(path)) {
        struct stat st {};
        if (::lstat(below.c_str(), &st) == 0)
            kept.push_back(std::move(below));
    }
    if (!kept.empty())
        reason += ". " + MustStay::keptNote(static_cast<int64_t>(kept.size()), kept.front());
    return reason;
}

} // namespace

std::optional<OrbiscopeRemoval::Identity> OrbiscopeRemoval::identify(const std::string& path) {
    auto info = FileInfo::read(path);
    if (!info)
        return std::nullopt;
    return Identity{info->device, info->inode, info->born, info->statusChanged};
}

OrbiscopeRemoval::Identities OrbiscopeRemoval::identify(const std::vector<Item>& items,
                                                        std::stop_token stop) {
    Identities identities;
    identities.reserve(items.size());
    for (const auto& item : items) {
        if (stop.stop_requested())
            break;
        identities.emplace(item.id, identify(item.path));
    }
    return identities;
}

MustStay OrbiscopeRemoval::mustStay(AppDatabase* db) {
    if (!db)
        return MustStay();
    return MustStay(IgnoreList::load(
        *db, std::set<std::string>{std::string(IgnoreList::module(FindingCategory::spaceItem))}));
}

OrbiscopeRemoval::Outcome OrbiscopeRemoval::run(const std::vector<Item>& items, const Identities& shown,
                                                std::optional<Date> scanEnded, const Trash* trash,
                                                const MustStay& stay) {
    Outcome outcome;
    for (const auto& item : items) {
        const Problem problem{item.name, item.path, {}};
        if (item.isProtected || SafetyRules::isDeniedOrHoldsDenied(item.path)) {
            outcome.skipped.push_back(problem);
            outcome.skipped.back().reason = CleanupLog::protectedPathReason;
            continue;
        }
        const std::string path = SafetyRules::standardize(item.path);
        // The ignore list keeps its paths from every removal, whichever module asks.
        if (stay.keeps(path)) {
            outcome.kept.push_back(problem);
            outcome.kept.back().reason = MustStay::keptNote(1, path);
            continue;
        }
        // From here on the item is reached through its parent folder opened now, so nothing on the
        // way can be swapped for a link between the check and the move.
        const RemovalTarget target(path);
        if (!unchanged(target, shown, item.id, scanEnded)) {
            outcome.skipped.push_back(problem);
            outcome.skipped.back().reason = CleanupLog::changedSinceScanReason;
            continue;
        }
        // A disk mounted as the item is not the map's to empty: nothing of it is touched, and what
        // the ignore list keeps on it is named as well, as the user set that to stay.
        if (target.onAnotherFileSystem()) {
            outcome.skipped.push_back(problem);
            outcome.skipped.back().reason = leftWholeReason(path, stay);
            continue;
        }
        try {
            // A folder holding what the ignore list keeps, or a mount, is emptied around it.
            const auto emptied = trash != nullptr ? target.moveToTrash(*trash, stay) : target.deleteForGood(stay);
            const std::string keptNote =
                emptied.kept > 0 ? MustStay::keptNote(emptied.kept, emptied.firstKept) : std::string();
            if (!emptied.whole && emptied.kept > 0 && emptied.bytes == 0) {
                // All it held is on the list: nothing went, as when the item itself is.
                outcome.kept.push_back(problem);
                outcome.kept.back().reason = keptNote;
                continue;
            }
            ++outcome.moved;
            outcome.bytesMoved += emptied.whole ? item.bytes : emptied.bytes;
            if (emptied.kept > 0) {
                outcome.keptInside.push_back(problem);
                outcome.keptInside.back().reason = keptNote;
            }
        } catch (const std::exception& error) {
            outcome.failed.push_back(problem);
            outcome.failed.back().reason = error.what();
        }
    }
    return outcome;
}

} // namespace kestrova
