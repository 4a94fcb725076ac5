// Points HOME and the XDG folders at a fresh temporary folder for the rest of the process, so
// no test can touch the real user's files. Every test program's main calls it first.
#pragma once

namespace kestrova::test {

void isolateHome();

} // namespace kestrova::test
