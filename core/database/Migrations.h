// The schema's history: named migrations applied once each, in order, each in its own
// transaction with foreign-key checks deferred to its end, recorded in schema_migrations.
#pragma once

#include "database/DatabasePool.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::Migrations {

constexpr const char* missingSchemaMessage = "schema_v1.sql missing from bundle";

// The migration identifiers in the order they apply.
std::vector<std::string> identifiers();

// Applies every migration not yet recorded. A failing migration is rolled back as a whole; the
// ones before it stay recorded.
void migrate(DatabasePool& pool);

// The schema resource as it runs: empty lines and lines that are PRAGMA statements removed.
std::string withoutPragmaLines(std::string_view script);

} // namespace kestrova::Migrations
