/*
 * Shortens the home folder to "~" in displayed text by scanning for each occurrence and checking
 * the characters on both sides of it.
 */
#include "HomePath.h"

#include "design/QtText.h"
#include "startup/PerformanceScanner.h"

namespace kestrova::app {
namespace {

// A character that can sit inside a path text right before a folder name.
bool continuesPath(char c) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters; the cast is needed because char
    // may be signed.
    return c == '/' || c == '.' || c == '_' || c == '-' || c == '~' || (c >= '0' && c <= '9') ||
           (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

std::string tildePath(std::string_view text, std::string_view home) {
    // Stops at one character, so that "/" survives for the test below.
    while (home.size() > 1 && home.back() == '/')
        home.remove_suffix(1);
    if (home.empty() || home == "/")
        return std::string(text);
    std::string shown;
    shown.reserve(text.size());
    std::size_t from = 0;
    while (from < text.size()) {
        const auto at = text.find(home, from);
        if (at == std::string_view::npos)
            break;
        const auto end = at + home.size();
        const bool endsWell = end == text.size() || text[end] == '/';
        const bool startsWell = at == 0 || !continuesPath(text[at - 1]);
        shown.append(text.substr(from, at - from));
        // With home "/home/me", "/home/me/x" becomes "~/x", while "/home/mel" fails on the letter
        // after the match and "/mnt/home/me" on the one before.
        if (endsWell && startsWell)
            shown.push_back('~');
        else
            shown.append(home);
        from = end;
    }
    shown.append(text.substr(from));
    return shown;
}

QString tildePath(const QString& text, const QString& home) {
    const auto shown = tildePath(text.toUtf8().toStdString(), home.toUtf8().toStdString());
    return qt::text(shown);
}

std::string itemPath(std::string_view path, std::string_view home) {
    if (path.starts_with(PerformanceScanner::taskScheme))
        return PerformanceScanner::shownPath(path);
    return tildePath(path, home);
}

} // namespace kestrova::app
