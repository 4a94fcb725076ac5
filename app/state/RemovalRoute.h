// Which service a run hands a category's ticked findings to: the categories removed as files go
// through the cleanup service; applications and leftovers go to the uninstaller, startup items and
// tasks to the startup-item service, and the rest are not removed by a run.
#pragma once

#include "models/FindingCategory.h"

namespace kestrova::app {

inline bool isRemovedAsFiles(FindingCategory category) {
    switch (category) {
    case FindingCategory::systemJunk:
    case FindingCategory::trash:
    case FindingCategory::mailAttachments:
    case FindingCategory::aiClutter:
    case FindingCategory::malware:
    case FindingCategory::largeOld:
    case FindingCategory::duplicate:
    case FindingCategory::download:
    case FindingCategory::similar:
        return true;
    default:
        return false;
    }
}

} // namespace kestrova::app
