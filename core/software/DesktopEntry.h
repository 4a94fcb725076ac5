// Desktop entries (the freedesktop files that put an application in the desktop's menu), read
// through GLib's own parser: localised names, Exec quoting and field codes, TryExec, OnlyShowIn
// and NotShowIn as every desktop reads them.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova::DesktopEntry {

inline constexpr std::string_view suffix = ".desktop";
// Larger files are no desktop entries and are not read.
inline constexpr std::size_t maxBytes = 1 << 20;

struct Listed {
    // The desktop-file id without its ".desktop": a file in a sub-folder gets the folder's name
    // and a dash in front ("kde/dolphin.desktop" is "kde-dolphin").
    std::string id;
    std::filesystem::path path;
};

struct Entry {
    std::string id;
    std::string path;
    // Name in the user's language.
    std::string name;
    // The program Exec starts, as written ("code", "/opt/app/run") and resolved through PATH.
    std::string programName;
    std::optional<std::string> program;
    // Exec's words after the program, unquoted, field codes as written.
    std::vector<std::string> arguments;
    std::optional<std::string> icon;
    // Keys that tell who installed the entry.
    std::optional<std::string> flatpakId;       // X-Flatpak
    std::optional<std::string> snapName;        // X-SnapInstanceName
    std::optional<std::string> appImageVersion; // X-AppImage-Version
    // Not NoDisplay, not Hidden, and meant for the current desktop.
    bool shown = true;
};

// The entries of an "applications" folder and its sub-folders, sorted by id; hidden files and
// links to folders are skipped. Nothing when the folder cannot be read.
std::optional<std::vector<Listed>> list(const std::filesystem::path& folder);

// One entry; nothing when it is no application entry, its TryExec program is missing, or it
// cannot be read. `desktops` are the names of the running desktop: OnlyShowIn and NotShowIn are
// honoured for them; with no desktop known, every entry is meant for it.
std::optional<Entry> read(const std::filesystem::path& file, const std::string& id,
                          std::span<const std::string> desktops);

// $XDG_CURRENT_DESKTOP split at ":".
std::vector<std::string> currentDesktops();

} // namespace kestrova::DesktopEntry
