/*
 * Reports every path as present without looking at the file.
 */
#include "clutter/DatalessCheck.h"

namespace kestrova::DatalessCheck {

bool isOnDisk(const std::string&) {
    return true;
}

} // namespace kestrova::DatalessCheck
