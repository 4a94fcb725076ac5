// A session with one group in an in-memory database, and findings added to it the way a scan
// writes them, for the removal and selection tests.
#pragma once

#include "database/AppDatabase.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"

#include <sys/stat.h>

#include <memory>
#include <string>

namespace kestrova::test {

// Fields left at their defaults describe a selected, unlocked finding of zero bytes in the
// fixture's own group.
struct FindingSpec {
    std::string path;
    int64_t bytes = 0;
    FindingCategory category = FindingCategory::systemJunk;
    bool selected = true;
    bool locked = false;
    bool needsHelper = false;
    std::string metadata = "{}";
    bool recordInode = true; // read the inode from the file system when the item exists
    // When unset, add() falls back to the group made by the constructor; a value has to be an id
    // such as addGroup() returns.
    std::optional<std::string> groupId = std::nullopt;
    std::optional<std::string> mtime = std::nullopt;
    std::optional<std::string> createdAtFs = std::nullopt;
    std::optional<std::string> kind = std::nullopt;
};

class SessionFixture {
public:
    // The session is stored before the group because the group row carries the session's id, and
    // add() relies on both being there.
    explicit SessionFixture(Module module = Module::cleanup) : session(module, std::nullopt, true) {
        db->write({}, [&](Connection& c) { c.insert(session); });
        group = addGroup(FindingCategory::systemJunk, "User Cache Files");
    }

    std::string addGroup(FindingCategory category, std::string name) {
        FindingGroup g(session.id, category, std::move(name), std::nullopt, 0);
        db->write({}, [&](Connection& c) { c.insert(g); });
        return g.id;
    }

    Finding add(const FindingSpec& spec) {
        std::optional<int64_t> inode;
        struct stat st {};
        // lstat does not follow a symbolic link, so the inode recorded is the link's own. A path
        // that does not exist leaves the inode empty and the finding is still stored, which lets a
        // test use invented paths.
        if (spec.recordInode && lstat(spec.path.c_str(), &st) == 0)
            inode = static_cast<int64_t>(st.st_ino);
        Finding f(session.id, spec.groupId ? spec.groupId : group, spec.category, spec.path, spec.path,
                  spec.kind, spec.bytes, inode, std::nullopt, std::nullopt, std::nullopt, false,
                  Finding::SelectionReason::none, spec.locked);
        f.selected = spec.selected; // as stored, even for a locked finding
        // The reason follows `selected` alone: a spec with locked = true and the default selected
        // = true is stored as locked, selected and manual.
        f.selectionReason = spec.selected ? Finding::SelectionReason::manual : Finding::SelectionReason::none;
        f.needsHelper = spec.needsHelper;
        f.metadata = spec.metadata;
        f.mtime = spec.mtime;
        f.createdAtFs = spec.createdAtFs;
        db->write({}, [&](Connection& c) { c.insert(f); });
        // This is the finding as inserted; a test that wants to see what a run changed in the row
        // since then calls fetch() with its id.
        return f;
    }

    std::optional<Finding> fetch(const std::string& id) {
        return db->read([&](Connection& c) { return c.fetchOne<Finding>(id); });
    }
    // The id must belong to a stored group, as the result is dereferenced without a check, unlike
    // in fetch().
    FindingGroup fetchGroup(const std::string& id) {
        return *db->read([&](Connection& c) { return c.fetchOne<FindingGroup>(id); });
    }

    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session;
    std::string group;
};

} // namespace kestrova::test
