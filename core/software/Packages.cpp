/*
 * Answers questions about installed packages by running dpkg-query and parsing the text it prints.
 * One query lists the known packages with their size, priority and state; the other maps file
 * paths to the package that owns them. Both go through the same helper, which runs the program
 * with a time and output limit and reports failure as no value. Failure is not told apart from an
 * empty database: callers get an empty or partial map.
 */
#include "software/Packages.h"

#include "ProcessRunner.h"
#include "platform/ChildProcess.h"

#include <charconv>
#include <sstream>
#include <unistd.h>

namespace kestrova {
namespace {

// 64 << 20 is 67,108,864 bytes, or 64 MiB.
constexpr size_t maxOutput = 64u << 20;
// dpkg-query takes paths as arguments: a few hundred per call stays far below the system's limit.
constexpr size_t pathsPerCall = 256;

// Every call names the database explicitly, so a query reads the given folder and not dpkg-query's
// default. The arguments are moved into the command line after that option.
std::optional<std::string> query(const std::filesystem::path& program, const std::filesystem::path& database,
                                 std::vector<std::string> arguments) {
    std::vector<std::string> argv{program.string(), "--admindir=" + database.string()};
    argv.insert(argv.end(), std::make_move_iterator(arguments.begin()),
                std::make_move_iterator(arguments.end()));
    ProcessRunner::Options options;
    options.environment = ChildProcess::environment();
    options.captureOutput = true;
    options.maxOutputBytes = maxOutput;
    options.closeOtherDescriptors = true;
    options.timeLimitSeconds = 60;
    auto outcome = ProcessRunner::run(argv, options);
    // -S ends with 1 when some path belongs to no package; what it found is still printed.
    if (!outcome.exitStatus || *outcome.exitStatus > 1)
        return std::nullopt;
    return std::move(outcome.output);
}

// Keeps empty fields, which the caller's field count depends on. std::getline yields nothing after
// a final separator, so "a\t" would give one field; the check after the loop adds the empty second
// one.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

} // namespace

Packages::Packages(std::filesystem::path database, std::filesystem::path program)
    : database_(std::move(database)), program_(std::move(program)) {}

bool Packages::available() const {
    return ::access(program_.c_str(), X_OK) == 0 && ::access(database_.c_str(), R_OK) == 0;
}

std::map<std::string, Packages::Package> Packages::all() const {
    std::map<std::string, Package> packages;
    if (!available())
        return packages;
    auto output =
        query(program_, database_,
              {"-W", "-f=${Package}\\t${Version}\\t${Installed-Size}\\t${Essential}\\t${Priority}\\t${db:"
                     "Status-Status}\\n"});
    if (!output)
        return packages;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        auto fields = split(line, '\t');
        // Exactly the six fields of the format string are accepted; any other line is skipped, so
        // the indexes below are in range.
        if (fields.size() != 6 || fields[0].empty())
            continue;
        Package package;
        package.name = fields[0];
        package.version = fields[1];
        // Stays 0 when the size field is empty or not a number, since from_chars then leaves it
        // alone. dpkg counts in KiB: a field of "12" becomes 12,288 bytes.
        int64_t kib = 0;
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), kib);
        package.installedBytes = kib * 1024;
        package.essential = fields[3] == "yes";
        package.priority = fields[4];
        package.status = fields[5];
        // Several architectures of one package share a name; the first listed stands for it.
        packages.emplace(package.name, std::move(package));
    }
    return packages;
}

std::map<std::string, std::string> Packages::owners(const std::vector<std::string>& paths) const {
    std::map<std::string, std::string> owner;
    if (!available())
        return owner;
    // 600 paths make three calls, of 256, 256 and 88. A call that fails loses only its own batch.
    for (size_t start = 0; start < paths.size(); start += pathsPerCall) {
        // "--" ends the options, so a path starting with a hyphen isn't taken for one.
        std::vector<std::string> arguments{"-S", "--"};
        // dpkg-query takes patterns: a file name's own "*", "?" or "[" must match only itself.
        for (size_t i = start; i < std::min(paths.size(), start + pathsPerCall); ++i) {
            // For example, "/opt/a[1].txt" is passed as "/opt/a\[1].txt".
            std::string literal;
            for (char c : paths[i]) {
                if (c == '*' || c == '?' || c == '[' || c == '\\')
                    literal += '\\';
                literal += c;
            }
            arguments.push_back(std::move(literal));
        }
        auto output = query(program_, database_, std::move(arguments));
        if (!output)
            continue;
        std::istringstream lines(*output);
        std::string line;
        while (std::getline(lines, line)) {
            // "name[:arch][, other]: /path"; diversion notes start with "diversion by".
            if (line.starts_with("diversion "))
                continue;
            // Searching for the colon together with " /" skips the colons before architectures.
            // From "libc6:amd64, libc6:i386: /lib/x" the names are "libc6:amd64, libc6:i386", the
            // path is "/lib/x" (two characters past the match), and cutting at the comma and then
            // the colon leaves "libc6".
            auto colon = line.find(": /");
            if (colon == std::string::npos)
                continue;
            std::string names = line.substr(0, colon);
            std::string path = line.substr(colon + 2);
            std::string first = names.substr(0, names.find(','));
            first = first.substr(0, first.find(':'));
            // dpkg-query's own notes share the stream; a package name has no spaces or capitals.
            if (!first.empty() &&
                first.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") == std::string::npos)
                owner.emplace(path, first);
        }
    }
    return owner;
}

} // namespace kestrova
