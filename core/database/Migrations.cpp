#include "database/Migrations.h"

#include "platform/RealFolders.h"
#include "platform/Resources.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

namespace kestrova::Migrations {
namespace {

struct Migration {
    const char* identifier;
    std::function<void(Connection&)> apply;
};

std::string readSchemaResource() {
    auto path = Resources::find("schema_v1.sql");
    if (!path)
        throw SQLite::Exception(missingSchemaMessage, SQLITE_ERROR);
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof())
        throw SQLite::Exception("schema_v1.sql could not be read", SQLITE_IOERR);
    return text.str();
}

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> list{
        {"v1", [](Connection& db) { db.executeScript(withoutPragmaLines(readSchemaResource())); }},
        {"v3_purgeable_needs_helper",
         [](Connection& db) {
             db.execute("UPDATE maintenance_task SET needs_helper = 1 WHERE key = 'purgeable'");
         }},
        {"v4_malware_definitions",
         [](Connection& db) {
             db.executeScript(
                 "CREATE TABLE malware_definition (\n"
                 "  sha256 TEXT PRIMARY KEY,\n"
                 "  signature TEXT NOT NULL,\n"
                 "  file_type TEXT,\n"
                 "  first_seen TEXT,\n"
                 "  source TEXT NOT NULL\n"
                 ");\n"
                 "INSERT INTO malware_definition (sha256, signature, file_type, source) VALUES (\n"
                 "  '275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f',\n"
                 "  'EICAR-Test-File (not a virus)', 'text', 'built-in');");
         }},
        // The disk map's node indexes led with the 36-character session id, which made every
        // node write update two wide indexes. The map finds children by parent alone, and its
        // roll-up needs only the folders still to be summed.
        {"v5_space_node_indexes",
         [](Connection& db) {
             db.executeScript(
                 "DROP INDEX IF EXISTS space_node_parent;\n"
                 "DROP INDEX IF EXISTS space_node_depth;\n"
                 "CREATE INDEX IF NOT EXISTS space_node_parent_id ON space_node (parent_id);\n"
                 "CREATE INDEX IF NOT EXISTS space_node_unsummed ON space_node (session_id, depth)\n"
                 "  WHERE is_dir = 1 AND child_count = 0;");
         }},
        // A finding's birth time was kept in whole seconds, which a file recreated within the same
        // second under the freed inode number passes; its identity is now kept at full precision.
        {"v6_finding_identity",
         [](Connection& db) {
             auto present = db.column<std::string>("SELECT name FROM pragma_table_info('finding')");
             for (const char* column : {"born_ns", "changed_ns", "inode_generation"})
                 if (std::find(present.begin(), present.end(), column) == present.end())
                     db.execute(std::string("ALTER TABLE finding ADD COLUMN ") + column + " INTEGER");
         }},
        // The disk map opens a level in its own order, largest first and equal sizes by name. An
        // index in that order hands a folder of ten thousand children over without sorting them
        // first; it leads with the parent as the index it replaces did, so the roll-up and the
        // cascade of a parent's deletion still find children by it.
        {"v7_disk_map_level_order",
         [](Connection& db) {
             db.executeScript(
                 "CREATE INDEX IF NOT EXISTS space_node_level ON space_node (parent_id, bytes DESC, name);\n"
                 "DROP INDEX IF EXISTS space_node_parent_id;");
         }},
        // A finding row kept four indexes up to date. The one on session, category and selection
        // served only the selection updates of one category, which the session's own index
        // narrows to that session as well; it also had every tick and untick rewrite it.
        {"v8_finding_session_category",
         [](Connection& db) { db.execute("DROP INDEX IF EXISTS finding_session_category"); }},
        // The first default rules of the applications list named places and programs of another
        // system. Here the desktop's own file manager and settings stand in for them; the
        // program's own entry keeps its rule. Rules the user added are left alone.
        {"v9_linux_app_rules",
         [](Connection& db) {
             db.executeScript(
                 "DELETE FROM ignore_rule WHERE module = 'uninstaller' AND is_default = 1 AND value IN\n"
                 "  ('/System/Applications', '/Applications/Utilities', '/System/Applications/*',\n"
                 "   '/Applications/Utilities/*', 'com.apple.finder', 'com.apple.Safari');\n"
                 "INSERT OR IGNORE INTO ignore_rule (id, module, kind, value, is_default, added_from, "
                 "created_at)\n"
                 "SELECT column1, 'uninstaller', 'bundle_id', column2, 1, 'settings',\n"
                 "       strftime('%Y-%m-%dT%H:%M:%SZ', 'now') FROM (VALUES\n"
                 "  ('00000000-0000-4000-8000-000000000101', 'org.gnome.Nautilus'),\n"
                 "  ('00000000-0000-4000-8000-000000000102', 'org.gnome.Settings'),\n"
                 "  ('00000000-0000-4000-8000-000000000103', 'org.kde.dolphin'),\n"
                 "  ('00000000-0000-4000-8000-000000000104', 'systemsettings'),\n"
                 "  ('00000000-0000-4000-8000-000000000105', 'thunar'),\n"
                 "  ('00000000-0000-4000-8000-000000000106', 'xfce-settings-manager'));");
         }},
        // Local snapshots and purgeable space have no counterpart on this system: their tasks are
        // no longer offered. Findings and log rows of earlier runs name them by key only and stay.
        {"v11_tasks_without_counterpart",
         [](Connection& db) {
             db.execute("DELETE FROM maintenance_task WHERE key IN ('thin_snapshots', 'purgeable')");
         }},
        // A run killed half-way stayed "running" for good: each run now names the process that
        // runs it, so the next start can tell a run cut short from one under way.
        {"v12_cleanup_run_owner",
         [](Connection& db) {
             auto present = db.column<std::string>("SELECT name FROM pragma_table_info('cleanup_run')");
             if (std::find(present.begin(), present.end(), "owner") == present.end())
                 db.execute("ALTER TABLE cleanup_run ADD COLUMN owner TEXT");
         }},
        // The mount points a run started with lived only in its journal.
        {"v13_cleanup_run_mounts",
         [](Connection& db) {
             auto present = db.column<std::string>("SELECT name FROM pragma_table_info('cleanup_run')");
             if (std::find(present.begin(), present.end(), "mounts") == present.end())
                 db.execute("ALTER TABLE cleanup_run ADD COLUMN mounts TEXT");
         }},
        // An uninstall's rows of an application and of a leftover read alike once their findings
        // are gone: each row now keeps its finding's category. Rows written before stay without.
        {"v14_cleanup_log_category",
         [](Connection& db) {
             auto present = db.column<std::string>("SELECT name FROM pragma_table_info('cleanup_log')");
             if (std::find(present.begin(), present.end(), "category") == present.end())
                 db.execute("ALTER TABLE cleanup_log ADD COLUMN category TEXT");
         }},
        // A rule given through a link kept nothing once the link was gone: each rule now keeps
        // where it led when it was added. The user's rules stored before are read where they lead
        // now, the nearest there is to when they were added; those that cannot be read stay
        // without, and lead by their text as before.
        {"v15_ignore_rule_leads_to",
         [](Connection& db) {
             auto present = db.column<std::string>("SELECT name FROM pragma_table_info('ignore_rule')");
             if (std::find(present.begin(), present.end(), "leads_to") == present.end())
                 db.execute("ALTER TABLE ignore_rule ADD COLUMN leads_to TEXT");
             std::vector<std::pair<std::string, std::string>> led;
             {
                 auto rules =
                     db.prepare("SELECT id, value FROM ignore_rule WHERE is_default = 0 AND kind = 'path'");
                 while (rules->executeStep())
                     if (auto to = RealFolders::leadsElsewhere(rules->getColumn(1).getString()))
                         led.emplace_back(rules->getColumn(0).getString(), std::move(*to));
             }
             for (const auto& [id, to] : led)
                 db.execute("UPDATE ignore_rule SET leads_to = ? WHERE id = ?", to, id);
         }},
    };
    return list;
}

std::string_view trimmed(std::string_view line) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::vector<std::string> identifiers() {
    std::vector<std::string> names;
    for (const auto& migration : migrations())
        names.emplace_back(migration.identifier);
    return names;
}

std::string withoutPragmaLines(std::string_view script) {
    std::string kept;
    size_t start = 0;
    while (start <= script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string_view::npos)
            end = script.size();
        std::string_view line = script.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        std::string head(trimmed(line).substr(0, 6));
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (head == "PRAGMA")
            continue;
        if (!kept.empty())
            kept += '\n';
        kept += line;
    }
    return kept;
}

void migrate(DatabasePool& pool) {
    pool.write({}, [](Connection& db) {
        db.execute("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    });
    auto applied = pool.write({}, [](Connection& db) {
        return db.column<std::string>("SELECT identifier FROM schema_migrations");
    });
    for (const auto& migration : migrations()) {
        if (std::find(applied.begin(), applied.end(), migration.identifier) != applied.end())
            continue;
        pool.write({}, [&](Connection& db) {
            db.execute("PRAGMA defer_foreign_keys = ON");
            migration.apply(db);
            db.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", migration.identifier);
        });
    }
}

} // namespace kestrova::Migrations
