// The parts of a path and of a name the scanners go by, taken from the text alone.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::PathText {

// The text after the last "/" (trailing separators ignored); "/" for the root.
inline std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return path;
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The text after the last "." of the last component; empty when there is none or the component
// only starts with one (".profile").
inline std::string_view extension(std::string_view path) {
    auto name = lastComponent(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// Without leading and trailing spaces and tabs, as names are compared; a line read from a file
// with DOS line ends also loses its carriage return.
inline std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// The text before the last "/": "." when there is none, "/" for an item at the root.
inline std::string parent(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// `path` followed by "/" and `name`, without doubling a trailing separator.
inline std::string join(std::string_view path, std::string_view name) {
    std::string out(path);
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

} // namespace kestrova::PathText
