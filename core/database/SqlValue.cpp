/*
 * Turns a failed strict column read into a thrown DecodeError naming the column.
 */
#include "database/SqlValue.h"

#include <fmt/format.h>

namespace kestrova::sql {

void failNull(std::string_view name) { throw DecodeError(fmt::format("column \"{}\" is NULL", name)); }

void failEnum(std::string_view name, std::string_view text) {
    // Formatting copies the text, which may point into SQLite's row buffer.
    throw DecodeError(fmt::format("column \"{}\" holds an unknown value \"{}\"", name, text));
}

} // namespace kestrova::sql
