#include "OrbiscopeRemoval.h"

#include "removal/MustStay.h"
#include "removal/RemovalTarget.h"
#include "files/SafetyRules.h"
#include "models/CleanupLog.h"
#include "platform/FileInfo.h"
#include "platform/Trash.h"

#include <chrono>
#include <exception>

namespace kestrova::app {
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

OrbiscopeRemoval::Outcome OrbiscopeRemoval::run(const std::vector<Item>& items, const Identities& shown,
                                                std::optional<Date> scanEnded, const Trash& trash,
                                                const MustStay& stay) {
    Outcome outcome;
    for (const auto& item : items) {
        const Problem problem{item.name, item.path, {}};
        if (item.isProtected || SafetyRules::isDeniedOrHoldsDenied(item.path)) {
            outcome.skipped.push_back(problem);
            outcome.skipped.back().reason = CleanupLog::protectedPathReason;
            continue;
        }
        // From here on the item is reached through its parent folder opened now, so nothing on the
        // way can be swapped for a link between the check and the move.
        const RemovalTarget target(SafetyRules::standardize(item.path));
        if (!unchanged(target, shown, item.id, scanEnded)) {
            outcome.skipped.push_back(problem);
            outcome.skipped.back().reason = CleanupLog::changedSinceScanReason;
            continue;
        }
        try {
            // A folder holding what the ignore list keeps, or a mount, is emptied around it.
            const auto emptied = target.moveToTrash(trash, stay);
            ++outcome.moved;
            outcome.bytesMoved += emptied.whole ? item.bytes : emptied.bytes;
        } catch (const std::exception& error) {
            outcome.failed.push_back(problem);
            outcome.failed.back().reason = error.what();
        }
    }
    return outcome;
}

} // namespace kestrova::app
