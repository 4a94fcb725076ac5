#include "support/IsolatedHome.h"

#include "support/TempDir.h"

#include <cstdlib>

namespace kestrova::test {

void isolateHome() {
    static TempDir home("home");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home.path() / ".local/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() / ".cache").c_str(), 1);
}

} // namespace kestrova::test
