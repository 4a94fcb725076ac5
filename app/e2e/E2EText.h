// How the end-to-end run writes values into its check details: lists of texts in their printed
// form, Booleans, and the user-perceived character counts the checks compare names by.
#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app::E2EText {

// ["a", "b"]: each item quoted, with \\ \" \' \0 \t \n \r and \u{xx} for other ASCII controls.
std::string list(const std::vector<std::string>& items);
inline std::string boolean(bool value) {
    return value ? "true" : "false";
}

// User-perceived characters (grapheme clusters): "é" and "☕️" count one each.
qsizetype characterCount(std::string_view text);
// The last `count` user-perceived characters; the whole text when it is shorter.
std::string lastCharacters(std::string_view text, qsizetype count);
// Whether `text` begins with `prefix` when both are compared in composed form, so a decomposed é
// (e + U+0301) matches a precomposed one.
bool startsWithCanonically(std::string_view text, std::string_view prefix);

} // namespace kestrova::app::E2EText
