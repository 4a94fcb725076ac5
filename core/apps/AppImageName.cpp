#include "apps/AppImageName.h"

#include "files/PathText.h"

#include <cctype>

namespace kestrova {
namespace {

constexpr std::string_view extension = ".appimage";

// The architectures images are built for, as their publishers spell them; "x86_64" holds a
// separator, so they are taken off whole before the rest is split.
constexpr std::string_view architectures[]{"x86_64",  "x86-64", "amd64", "x64",    "i386",  "i686",
                                           "aarch64", "arm64",  "armhf", "armv7l", "armv7", "arm"};
// The platform some publishers name before the architecture ("FreeCAD_0.21.2-Linux-x86_64").
constexpr std::string_view platform = "linux";

bool isSeparator(char c) {
    return c == '-' || c == '_';
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// "1.2.3", "v2", "2024.1rc1": a number, then dot-separated groups of letters and digits. "3D" is a
// word.
bool isVersion(std::string_view part) {
    if (part.size() > 1 && (part[0] == 'v' || part[0] == 'V') && isDigit(part[1]))
        part.remove_prefix(1);
    size_t i = 0;
    while (i < part.size() && isDigit(part[i]))
        ++i;
    if (i == 0)
        return false;
    while (i < part.size()) {
        if (part[i] != '.')
            return false;
        size_t group = ++i;
        while (i < part.size() && std::isalnum(static_cast<unsigned char>(part[i])))
            ++i;
        if (i == group)
            return false;
    }
    return true;
}

} // namespace

AppImageName AppImageName::parse(std::string_view fileName) {
    std::string_view stem = fileName;
    if (stem.size() > extension.size() &&
        PathText::lowered(stem.substr(stem.size() - extension.size())) == extension)
        stem.remove_suffix(extension.size());

    // A file named after its architecture alone has nothing else to name it by.
    for (auto architecture : architectures)
        if (PathText::lowered(stem) == architecture)
            return {std::string(stem), std::nullopt};
    for (auto architecture : architectures) {
        if (stem.size() <= architecture.size() + 1)
            continue;
        const auto tail = stem.substr(stem.size() - architecture.size());
        if (isSeparator(stem[stem.size() - architecture.size() - 1]) &&
            PathText::lowered(tail) == architecture) {
            stem.remove_suffix(architecture.size() + 1);
            if (stem.size() > platform.size() + 1 && isSeparator(stem[stem.size() - platform.size() - 1]) &&
                PathText::lowered(stem.substr(stem.size() - platform.size())) == platform)
                stem.remove_suffix(platform.size() + 1);
            break;
        }
    }

    // The first part is always the name, even when it starts with a digit ("2048").
    size_t start = 0;
    bool first = true;
    while (start < stem.size()) {
        size_t end = start;
        while (end < stem.size() && !isSeparator(stem[end]))
            ++end;
        if (!first && isVersion(stem.substr(start, end - start)) && start > 0) {
            std::string name(stem.substr(0, start - 1));
            if (!PathText::trimmed(name).empty())
                return {std::move(name), std::string(stem.substr(start))};
        }
        first = false;
        start = end + 1;
    }
    return {std::string(stem), std::nullopt};
}

} // namespace kestrova
