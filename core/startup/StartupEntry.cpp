/*
 * Turns one autostart item into a label, a command and two flags, and answers whether a unit is
 * linked in and whether a program can be found. read() picks the parser by the file name's suffix,
 * sets the label first, then passes the text from fileText() to readDesktopEntry() or readUnit(),
 * which fill in the same entry as far as they get. Both parsers split command lines with words(),
 * so quoting follows one set of rules. A unit's enabled state comes from links in folders, not
 * from its text, so it is worked out even when the text could not be read.
 */
#include "startup/StartupEntry.h"

#include "platform/FileInfo.h"
#include "files/DirectoryWalker.h"
#include "files/PathText.h"

#include "UniqueFd.h"

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace kestrova {
namespace {

constexpr const char* desktopGroup = "Desktop Entry";
// No unit or desktop entry comes near this; a larger file is not read.
constexpr off_t maxBytes = 1 << 20;

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
// The array is a char**, so the owning pointer is declared over char*. g_strfreev frees the
// strings as well as the array that holds them.
struct StrvDeleter {
    void operator()(char** list) const { g_strfreev(list); }
};

// The name must end in the suffix, which callers check first: the length is subtracted unsigned.
// "a.desktop" has 9 characters, less 8 leaves "a".
std::string withoutSuffix(std::string_view name, std::string_view suffix) {
    return std::string(name.substr(0, name.size() - suffix.size()));
}

// The words of a command line as GLib's shell quoting reads them; none when it cannot.
std::optional<std::vector<std::string>> words(const std::string& line) {
    int count = 0;
    char** argv = nullptr;
    // GLib also fails on a line with no words, so a result holds at least one word. On success the
    // array is ours to free; the returned vector holds copies.
    if (!g_shell_parse_argv(line.c_str(), &count, &argv, nullptr))
        return std::nullopt;
    std::unique_ptr<char*, StrvDeleter> owned(argv);
    return std::vector<std::string>(argv, argv + count);
}

// The desktop entry's field codes ("%f", "%U", ...) are filled in by the launcher and name no
// program; "%%" stands for a percent sign.
std::vector<std::string> withoutFieldCodes(std::vector<std::string> argv) {
    std::vector<std::string> kept;
    for (auto& word : argv) {
        // Only a word that is a code by itself is dropped. "%%" is also two characters long, but
        // its second is a percent sign, so it stays and becomes "%" below.
        if (word.size() == 2 && word[0] == '%' && word[1] != '%')
            continue;
        // The search resumes after the percent sign that was kept, so that it is not paired again:
        // "%%%%" becomes "%%", not "%".
        for (size_t at = word.find("%%"); at != std::string::npos; at = word.find("%%", at + 1))
            word.erase(at, 1);
        kept.push_back(std::move(word));
    }
    return kept;
}

void readDesktopEntry(const std::string& text, StartupEntry& entry) {
    std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
    // Data that parses but lacks the group returns here too, leaving readable false and the label
    // the caller set.
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_group(file.get(), desktopGroup))
        return;
    entry.readable = true;
    // GLib returns FALSE for a missing or malformed key as well as for a real false, and only the
    // error tells them apart. An empty result lets each key have its own default.
    auto flag = [&](const char* key) -> std::optional<bool> {
        GError* error = nullptr;
        gboolean value = g_key_file_get_boolean(file.get(), desktopGroup, key, &error);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        return value != FALSE;
    };
    // With no locale given, GLib picks the translation for the current one. An empty Name does not
    // replace the file name as label.
    if (std::unique_ptr<char, GFreeDeleter> name{
            g_key_file_get_locale_string(file.get(), desktopGroup, "Name", nullptr, nullptr)};
        name && *name)
        entry.label = name.get();
    if (std::unique_ptr<char, GFreeDeleter> exec{
            g_key_file_get_string(file.get(), desktopGroup, "Exec", nullptr)}) {
        // An Exec that cannot be split leaves the command empty, while the entry still counts as
        // readable.
        if (auto argv = words(exec.get()))
            entry.command = withoutFieldCodes(std::move(*argv));
    }
    // The defaults differ: without Hidden the entry is not hidden, and without the autostart key
    // it is enabled. An entry with neither key therefore stays enabled.
    entry.disabled = flag("Hidden").value_or(false) || !flag("X-GNOME-Autostart-enabled").value_or(true);
}

// The text of a regular file (a link to one included), read without waiting on a FIFO or a
// device that took the name.
std::optional<std::string> fileText(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    // The checks use the open descriptor rather than the path, so the file tested is the one read
    // even if the name is replaced meanwhile.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        // The size from fstat is not enough: a file can grow while it is read, and some, such as
        // those in /proc, report a size of 0.
        if (text.size() > static_cast<size_t>(maxBytes))
            return std::nullopt;
    }
    return text;
}

// The value of the [Service] section's ExecStart that systemd would run first: an empty
// assignment clears the ones before it. Lines ending in a backslash go on on the next line.
std::optional<std::string> execStart(const std::string& text) {
    std::optional<std::string> first;
    std::string section;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Runs again after each join, so a command can span many lines. The backslash becomes a
        // space: "a \" followed by "b" gives "a  b", and the doubled blank does not matter once
        // the words are split. A backslash on the last line is simply dropped.
        while (!line.empty() && PathText::trimmed(line).ends_with('\\')) {
            std::string more;
            std::string_view kept = PathText::trimmed(line);
            line = std::string(kept.substr(0, kept.size() - 1)) + " ";
            if (!std::getline(lines, more))
                break;
            line += more;
        }
        std::string_view content = PathText::trimmed(line);
        if (content.empty() || content.front() == '#' || content.front() == ';')
            continue;
        if (content.front() == '[') {
            // Without a closing bracket the find result is the largest size_t, and substr then
            // takes the rest of the line.
            section = std::string(content.substr(1, content.find(']') - 1));
            continue;
        }
        auto equals = content.find('=');
        // The key is trimmed before the comparison, so "ExecStart = /bin/a" counts, while the same
        // key in another section does not.
        if (section != "Service" || equals == std::string_view::npos ||
            PathText::trimmed(content.substr(0, equals)) != "ExecStart")
            continue;
        std::string value(PathText::trimmed(content.substr(equals + 1)));
        // Assignments A then B give A. A, then an empty one, then B give B, because the reset lets
        // the next value be taken.
        if (value.empty())
            first.reset();
        else if (!first)
            first = value;
    }
    return first;
}

// systemd's "%h" is the user's home; "%%" a percent sign. Other specifiers are left as written.
std::string expandSpecifiers(const std::string& word, const std::string& home) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        // Both characters of a pair are consumed together, so "%%h" becomes "%h" and is not
        // expanded a second time. A lone percent sign at the end is copied.
        if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 'h' || word[i + 1] == '%')) {
            out += word[i + 1] == 'h' ? home : "%";
            ++i;
        } else {
            out += word[i];
        }
    }
    return out;
}

// The order matters: prefixes come off first, then the line is split, then specifiers are
// expanded. A home with a blank in its path thus stays inside one word. A unit without a usable
// ExecStart is still readable, with an empty command.
void readUnit(const std::string& text, const std::string& home, StartupEntry& entry) {
    entry.readable = true;
    auto value = execStart(text);
    if (!value)
        return;
    // "@" gives the program its own argv[0] in the next word; "-", ":", "+", "!" and "!!" change
    // how systemd runs it, not what.
    bool ownName = false;
    size_t start = 0;
    // Prefixes can be combined in any order. "@-/bin/a b c" sets ownName and starts at index 2;
    // its words are "/bin/a", "b" and "c", and "b" is removed below.
    while (start < value->size() &&
           std::string_view("@-:+!").find((*value)[start]) != std::string_view::npos) {
        ownName = ownName || (*value)[start] == '@';
        ++start;
    }
    auto argv = words(value->substr(start));
    if (!argv || argv->empty())
        return;
    for (auto& word : *argv)
        word = expandSpecifiers(word, home);
    // The program itself stays at index 0. The size check covers a line that has "@" but no second
    // word.
    if (ownName && argv->size() > 1)
        argv->erase(argv->begin() + 1);
    entry.command = std::move(*argv);
}

// The strict comparison refuses a file named just ".service", which would leave an empty label.
bool hasSuffixAfterName(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() && name.ends_with(suffix);
}

} // namespace

// The first word can be empty although the command is not, since a quoted "" is a word to the
// shell parser. Such a command names no program.
std::optional<std::string> StartupEntry::program() const {
    if (command.empty() || command.front().empty())
        return std::nullopt;
    return command.front();
}

bool StartupEntry::isDesktopEntryName(std::string_view name) {
    return hasSuffixAfterName(name, desktopSuffix);
}

bool StartupEntry::isUnitName(std::string_view name) {
    return hasSuffixAfterName(name, unitSuffix);
}

StartupEntry StartupEntry::read(const std::string& path, const std::string& home,
                                std::span<const std::string> unitFolders) {
    StartupEntry entry;
    const std::string name(PathText::lastComponent(path));
    if (isDesktopEntryName(name)) {
        entry.label = withoutSuffix(name, desktopSuffix);
        if (auto text = fileText(path))
            readDesktopEntry(*text, entry);
    } else if (isUnitName(name)) {
        entry.label = withoutSuffix(name, unitSuffix);
        if (auto text = fileText(path))
            readUnit(*text, home, entry);
        if (unitFolders.empty()) {
            // With no folders given, the links are looked for beside the unit; a path without a
            // slash means the current folder.
            auto slash = path.rfind('/');
            entry.disabled = !unitIsEnabled(slash == std::string::npos ? "." : path.substr(0, slash), name);
        } else {
            entry.disabled = !unitIsEnabled(unitFolders, name);
        }
    } else {
        entry.label = name;
    }
    return entry;
}

bool StartupEntry::unitIsEnabled(const std::string& folder, std::string_view unitName) {
    return unitIsEnabled(std::span<const std::string>(&folder, 1), unitName);
}

bool StartupEntry::unitIsEnabled(std::span<const std::string> folders, std::string_view unitName) {
    // A template "name@.service" is enabled through its instances "name@x.service".
    const bool isTemplate = unitName.ends_with("@" + std::string(unitSuffix));
    const std::string_view stem =
        isTemplate ? unitName.substr(0, unitName.size() - unitSuffix.size()) : unitName;
    for (const auto& folder : folders) {
        for (const auto& sub : DirectoryWalker::entryNames(folder).value_or(std::vector<std::string>())) {
            if (!sub.ends_with(".wants") && !sub.ends_with(".requires") && !sub.ends_with(".upholds"))
                continue;
            for (const auto& link :
                 DirectoryWalker::entryNames(folder + "/" + sub).value_or(std::vector<std::string>())) {
                bool names =
                    isTemplate ? link.starts_with(stem) && link.ends_with(unitSuffix) : link == unitName;
                if (!names)
                    continue;
                struct stat info {};
                // lstat looks at the link itself, so one whose target is gone still counts, and a
                // regular file of that name does not.
                if (::lstat((folder + "/" + sub + "/" + link).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                    return true;
            }
        }
    }
    return false;
}

// A program with a slash is never searched for. For a bare name the folders are tried in order,
// and the first regular file with an execute bit for owner, group or others ends the search; stat
// follows links, so a link to such a file counts.
bool StartupEntry::programExists(const std::string& program, std::string_view searchPath) {
    if (program.empty())
        return false;
    if (program.find('/') != std::string::npos)
        return FileInfo::exists(program);
    while (!searchPath.empty()) {
        auto colon = searchPath.find(':');
        std::string_view folder = searchPath.substr(0, colon);
        // Only absolute folders: an empty or relative entry would make it the working folder's.
        if (folder.starts_with('/')) {
            struct stat info {};
            const std::string candidate = PathText::join(folder, program);
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0)
                return true;
        }
        // Without another colon the rest becomes empty, which ends the loop after the last folder.
        searchPath = colon == std::string_view::npos ? std::string_view{} : searchPath.substr(colon + 1);
    }
    return false;
}

// A PATH that is set but empty is treated like one that is not set.
std::string StartupEntry::defaultSearchPath() {
    const char* path = std::getenv("PATH");
    return path && *path ? std::string(path) : std::string("/usr/local/bin:/usr/bin:/bin");
}

} // namespace kestrova
