// What one startup item says about the program it starts: an XDG autostart entry (read with
// GLib's desktop-entry parser, as the session reads it) or a systemd service unit. Both the
// Performance scan and the Protection rules read items through it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct StartupEntry {
    // The entry's Name, else the file name without its suffix.
    std::string label;
    // The command as the session or systemd would start it: the program first, then its arguments
    // (field codes dropped, a unit's "@" name for the program left out). Empty when none is given.
    std::vector<std::string> command;
    // Hidden=true or X-GNOME-Autostart-enabled=false; a unit that nothing enables.
    bool disabled = false;
    // Whether the file could be read as an entry of its kind at all.
    bool readable = false;

    bool operator==(const StartupEntry&) const = default;

    static constexpr std::string_view desktopSuffix = ".desktop";
    static constexpr std::string_view unitSuffix = ".service";

    // The program, when the command names one.
    std::optional<std::string> program() const;

    // Whether a file name is one of the two kinds (a suffix after a non-empty name).
    static bool isDesktopEntryName(std::string_view name);
    static bool isUnitName(std::string_view name);

    // Reads the item at `path` by its suffix. `home` stands for systemd's "%h". A unit is enabled
    // by links in any of `unitFolders` (the unit folders of the manager that reads it), or in its
    // own folder when none are given. An entry that cannot be read, or is not of its kind, gives
    // the file's label and nothing else.
    static StartupEntry read(const std::string& path, const std::string& home,
                             std::span<const std::string> unitFolders = {});
    // Whether something other than the file itself names it: a link of that name (or, for a
    // template, of one of its instances) in a ".wants", ".requires" or ".upholds" folder of one of
    // the folders. `systemctl enable` puts the links in the manager's configuration folder, which
    // need not be the one that holds the unit.
    static bool unitIsEnabled(std::span<const std::string> folders, std::string_view unitName);
    static bool unitIsEnabled(const std::string& folder, std::string_view unitName);

    // Whether the program is there: a path as it stands, a bare name on `searchPath` (colon
    // separated, as PATH), as the session and systemd find it. The working folder says nothing.
    static bool programExists(const std::string& program, std::string_view searchPath);
    // PATH of this process, else the standard one.
    static std::string defaultSearchPath();
};

} // namespace kestrova
