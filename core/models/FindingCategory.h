// What kind of thing a finding is: the unit in which scans are excluded, reviewed, selected and
// run. Each category carries its user-facing title and the module that owns it.
#pragma once

#include "database/EnumText.h"
#include "models/Module.h"

namespace kestrova {

enum class FindingCategory {
    systemJunk,
    mailAttachments,
    trash,
    aiClutter,
    malware,
    privacy,
    permission,
    maintenanceTask,
    loginItem,
    backgroundItem,
    app,
    leftover,
    update,
    largeOld,
    duplicate,
    similar,
    download,
    spaceItem,
};

template <> struct EnumTexts<FindingCategory> {
    static constexpr std::array<std::string_view, 18> texts{
        "system_junk", "mail_attachments", "trash",      "ai_clutter", "malware",   "privacy",
        "permission",  "maintenance_task", "login_item", "background_item", "app",  "leftover",
        "update",      "large_old",        "duplicate",  "similar",    "download",  "space_item"};
};

std::string_view title(FindingCategory category);
Module owningModule(FindingCategory category);

} // namespace kestrova
