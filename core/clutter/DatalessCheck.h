// Whether a file's data is on the local disk or only a placeholder of a cloud store, so the
// duplicate search never forces a download. Linux file systems mark no placeholders: every
// file that can be examined counts as present, and one that cannot is left to the reader to fail.
#pragma once

#include <string>

namespace kestrova::DatalessCheck {

bool isOnDisk(const std::string& path);

} // namespace kestrova::DatalessCheck
