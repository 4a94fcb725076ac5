// The distribution's package database, read through dpkg-query: which package installed a file,
// a package's version and installed size, whether the distribution needs it, and the packages
// that were removed but left their configuration behind. Absent on systems without dpkg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class Packages {
public:
    struct Package {
        std::string name;
        std::string version;
        int64_t installedBytes = 0;
        bool essential = false;
        std::string priority;
        // dpkg's state: "installed", "config-files", ...
        std::string status;

        // The distribution marks it as part of every system.
        bool isSystem() const { return essential || priority == "required" || priority == "important"; }
    };

    static constexpr const char* defaultQueryProgram = "/usr/bin/dpkg-query";
    static constexpr const char* defaultDatabase = "/var/lib/dpkg";
    static constexpr const char* configFilesStatus = "config-files";

    // `database` is dpkg's administration folder; tests hand in a fixture one.
    explicit Packages(std::filesystem::path database = defaultDatabase,
                      std::filesystem::path program = defaultQueryProgram);

    bool available() const;
    // Every package dpkg knows by name, whatever its state; empty when it cannot be read.
    std::map<std::string, Package> all() const;
    // The package that installed each of `paths` (files no package owns are left out).
    std::map<std::string, std::string> owners(const std::vector<std::string>& paths) const;

private:
    std::filesystem::path database_;
    std::filesystem::path program_;
};

} // namespace kestrova
