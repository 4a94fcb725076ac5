// Paths as the screens show them: the user's home folder reads "~". Only a whole path component
// counts, so a neighbour of the home folder whose name merely begins with the same letters keeps
// its full path.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kestrova::app {

// Every occurrence of `home` in `text` that is a whole path on its own or the start of one (the
// next character is "/" or the end, the one before is not part of a path) becomes "~". An empty
// home, or "/", changes nothing.
std::string tildePath(std::string_view text, std::string_view home);
QString tildePath(const QString& text, const QString& home);
// A removed item's stored path as the run's lines show it: a task's by the task's title, a file's
// with its home folder as "~".
std::string itemPath(std::string_view path, std::string_view home);

} // namespace kestrova::app
