// Runs one stage of the clutter scan on a folder, once, so a script can time it side by side with
// the standard tools: "walk DIR" lists every file the walk hands over, "duplicates DIR" runs the
// walk and the duplicate search with their writes, as a Heapwise scan asking for duplicates does.
#include "database/AppDatabase.h"
#include "models/ScanSession.h"
#include "clutter/ClutterScanner.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kestrova;

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "walk") != 0 && std::strcmp(argv[1], "duplicates") != 0)) {
        std::fprintf(stderr, "usage: %s walk|duplicates FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    auto db = AppDatabase::inMemory();
    ClutterScanner scanner(db, folder + "/.no-downloads");
    if (std::strcmp(argv[1], "walk") == 0) {
        int64_t files = 0, bytes = 0;
        scanner.walk({}, folder, [&](const ClutterScanner::Entry& entry, int64_t) {
            ++files;
            bytes += entry.size;
        });
        std::printf("%lld files, %lld bytes\n", static_cast<long long>(files), static_cast<long long>(bytes));
        return 0;
    }
    ScanSession session(Module::clutter, folder, false);
    db->write({}, [&](Connection& c) { c.insert(session); });
    scanner.scan({}, session, folder, {ClutterScanner::Kind::duplicates}, {});
    auto groups = db->read([&](Connection& c) {
        return c.scalar<int64_t>("SELECT count(*) FROM finding_group WHERE session_id = ?", session.id)
            .value_or(0);
    });
    std::printf("%lld duplicate sets\n", static_cast<long long>(groups));
    return 0;
}
