/*
 * Turns a list of check results into a JSON array and into plain console text, and tells whether
 * all of them passed. Both texts pass names and details through Utf8Text::repaired, and
 * writeReport puts the JSON form on disk.
 */
#include "e2e/E2EReport.h"
#include "Utf8Text.h"

#include <cstdio>
#include <fstream>

namespace kestrova::app::E2EMode {
namespace {

// Repairs the text first, then escapes it byte by byte, so bytes of 0x80 and above go through as
// they are.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : Utf8Text::repaired(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                // Six characters and the closing zero fit into the eight bytes: 0x1f becomes a
                // backslash followed by u001f.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else
                out += c;
        }
    }
    out += '"';
}

} // namespace

std::string reportJson(const std::vector<Result>& results) {
    std::string out = "[";
    for (size_t n = 0; n < results.size(); ++n) {
        // The comma goes before each object but the first, so an empty list gives [].
        if (n > 0)
            out += ',';
        out += "{\"case\":";
        appendJsonString(out, results[n].name);
        out += ",\"ok\":";
        out += results[n].ok ? "true" : "false";
        out += ",\"detail\":";
        appendJsonString(out, results[n].detail);
        out += '}';
    }
    out += ']';
    return out;
}

std::string consoleLines(const std::vector<Result>& results) {
    std::string out;
    for (const auto& result : results) {
        out += result.ok ? "PASS " : "FAIL ";
        out += Utf8Text::repaired(result.name);
        out += ": ";
        out += Utf8Text::repaired(result.detail);
        out += '\n';
    }
    return out;
}

bool allPassed(const std::vector<Result>& results) {
    for (const auto& result : results)
        if (!result.ok)
            return false;
    return true;
}

void writeReport(const std::filesystem::path& directory, const std::vector<Result>& results) {
    // A folder that cannot be written leaves the stream in a failed state, in which the output
    // below does nothing and throws nothing.
    std::ofstream file(directory / reportFileName, std::ios::binary | std::ios::trunc);
    file << reportJson(results);
}

} // namespace kestrova::app::E2EMode
