#include "support/IsolatedHome.h"

#include "support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>

namespace kestrova::test {

void isolateHome() {
    static TempDir home("home");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home.path() / ".local/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() / ".cache").c_str(), 1);
    // Programs keep copies of what the user opened in the temporary folder (mail attachments);
    // scans look there, so it is a fresh one too, open to every user as /tmp is.
    static TempDir temporary("tmp");
    chmod(temporary.path().c_str(), 01777);
    setenv("TMPDIR", temporary.path().c_str(), 1);
    // The runtime folder (in memory on a desktop), where a run's journal goes when the disk takes
    // none; open to the ordinary user the full-disk cases run as.
    static TempDir runtime("runtime");
    chmod(runtime.path().c_str(), 01777);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
}

} // namespace kestrova::test
