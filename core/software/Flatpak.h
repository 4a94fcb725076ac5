// Flatpak applications: the two installations (the user's and the system's) as folders the
// inventory reads, and the flatpak program for what only it may do: uninstalling (it asks polkit
// itself for the system installation) and telling which applications are running.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class Flatpak {
public:
    struct Installation {
        std::filesystem::path folder;
        bool user = false;

        std::filesystem::path exports() const { return folder / "exports/share/applications"; }
        // The application's deployed tree, "app/<id>"; nothing when it is not installed here.
        std::optional<std::filesystem::path> app(const std::string& id) const;
    };

    struct Outcome {
        bool ok = false;
        // What flatpak said when it failed, trimmed.
        std::string message;
    };

    static constexpr const char* defaultProgram = "/usr/bin/flatpak";
    static constexpr const char* systemInstallation = "/var/lib/flatpak";

    // $XDG_DATA_HOME/flatpak (the user's) and the system's, below `systemRoot` when it is not "/".
    static std::vector<Installation> installations(const std::filesystem::path& dataHome,
                                                   const std::string& systemRoot = "");

    explicit Flatpak(std::filesystem::path program = defaultProgram);

    bool available() const;
    // flatpak uninstall --user|--system --noninteractive <id>.
    Outcome uninstall(const std::string& id, bool user) const;
    // The main processes of the running instances of `id`; empty when flatpak is not there.
    std::vector<int> runningPids(const std::string& id) const;

private:
    std::filesystem::path program_;
};

} // namespace kestrova
