// The number of files the program may hold open. The usual soft limit (1,024) is far below what
// the system allows the user (the hard limit), and the scans hold folders open while they walk and
// read ahead on several threads; the main program raises it once at start.
#pragma once

#include <cstdint>

namespace kestrova::OpenFileLimit {

// Sets the soft limit to the hard limit; returns the soft limit in force afterwards.
uint64_t raiseToHard();

} // namespace kestrova::OpenFileLimit
