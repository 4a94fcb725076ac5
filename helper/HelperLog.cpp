/*
 * Turns messages into single log lines and appends them to the file. write() gets its finished
 * line from lineOf(), which joins timestamp(), the escaped message and a line end; lineBytes()
 * measures that same line without writing it. quote() and escape() prepare fields that callers put
 * into a message beforehand. Both they and lineOf() go through appendEscaped(), whose quoting mode
 * decides whether backslashes and quotes are escaped too.
 */
#include "HelperLog.h"
#include "UniqueFd.h"
#include "Utf8Text.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

// Tries each prefix that ends before a slash, so the file name itself is never made a folder. For
// "/a/b/c.log" that is "/a", then "/a/b". Results are ignored because a folder that already exists
// fails as well; a real failure shows up when the file is opened.
void createFolders(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        ::mkdir(file.substr(0, slash).c_str(), 0750);
}

enum class Quoting { escaped, leftAsIs };

// Characters a terminal acts on or draws out of order: C1 controls, the line and paragraph
// separators, and the bidirectional marks, embeddings, overrides and isolates.
bool isDisguising(uint32_t code) {
    return (code >= 0x80 && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// Appends `text` escaped until `limit` output bytes are reached (never splitting a character or
// an escape); answers how many input bytes went in.
size_t appendEscaped(std::string& out, std::string_view text, size_t limit, Quoting quoting) {
    static constexpr char hex[] = "0123456789abcdef";
    const size_t start = out.size();
    size_t i = 0;
    // The longest escape is six bytes, a backslash, 'u' and four hex digits; every code
    // isDisguising() accepts fits in four.
    char piece[16];
    while (i < text.size()) {
        size_t length = 0;
        size_t consumed = 1;
        auto byte = static_cast<unsigned char>(text[i]);
        auto code = Utf8Text::decodeAt(text, i);
        if ((text[i] == '\\' || text[i] == '"') && quoting == Quoting::escaped) {
            piece[length++] = '\\';
            piece[length++] = text[i];
        } else if (!code || byte < 0x20 || byte == 0x7f) {
            // A byte that does not decode is consumed alone, so decoding resumes at the very next
            // byte. Escape, 0x1b, comes out as \x1b.
            for (char c : {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]})
                piece[length++] = c;
        } else if (isDisguising(code->value)) {
            piece[length++] = '\\';
            piece[length++] = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                piece[length++] = hex[(code->value >> shift) & 0xf];
            consumed = code->length;
        } else {
            consumed = code->length;
            for (size_t k = 0; k < consumed; ++k)
                piece[length++] = text[i + k];
        }
        // Checked for the whole piece before appending: with a limit of 256 and 255 bytes out, a
        // two-byte escape is left out and its character counts as unread.
        if (limit != std::string::npos && out.size() - start + length > limit)
            break;
        out.append(piece, length);
        i += consumed;
    }
    return i;
}

} // namespace

HelperLog::HelperLog(std::string path) : path_(std::move(path)) {}

std::string HelperLog::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text, std::string::npos, Quoting::escaped);
    return out;
}

std::string HelperLog::quote(std::string_view field) {
    std::string out = "\"";
    // The limit applies to the escaped output, while the count returned is in input bytes. A field
    // of 200 double quotes fills 256 bytes after 128 of them, and the suffix reports 72 more.
    const size_t used = appendEscaped(out, field, maxFieldBytes, Quoting::escaped);
    out += '"';
    if (used < field.size())
        out += "\u2026(" + std::to_string(field.size() - used) + " more bytes)";
    return out;
}

std::string HelperLog::timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace {

std::string lineOf(std::string_view message) {
    std::string line = HelperLog::timestamp() + " ";
    // Quoted fields arrive already escaped, so escaping backslashes again would double them. A
    // line feed inside the message becomes \x0a, which leaves the one added below as the only real
    // one.
    appendEscaped(line, message, std::string::npos, Quoting::leftAsIs);
    line += '\n';
    return line;
}

} // namespace

uint64_t HelperLog::lineBytes(std::string_view message) {
    return lineOf(message).size();
}

void HelperLog::write(std::string_view message) {
    const std::string line = lineOf(message);
    // Held from opening to the last partial write, so lines from two threads using this object
    // cannot mix.
    std::lock_guard guard(lock_);
    createFolders(path_);
    UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (!fd)
        return;
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd.get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // A write may take only part of the line; the next round goes on from there.
        written += static_cast<size_t>(n);
    }
}

} // namespace kestrova
