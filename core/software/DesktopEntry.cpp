/*
 * Finds desktop entry files under a folder and turns a single one into an Entry. Listing walks the
 * tree recursively and derives ids from paths alone, without opening the files; reading then lets
 * GLib parse one file and copies what is needed out of it. The desktop names split from the
 * environment are the form in which reading expects them when it decides whether an entry is
 * shown.
 */
#include "software/DesktopEntry.h"
#include "platform/NoAtime.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace kestrova::DesktopEntry {
namespace {

struct GObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Strings GLib hands over come from its own allocator and must go back through g_free, not delete.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, GObjectFree>;
using GText = std::unique_ptr<gchar, GFree>;

// Takes ownership, so GLib's string is freed on return; a null and an empty string both become
// nothing.
std::optional<std::string> text(GText value) {
    if (!value || *value == '\0')
        return std::nullopt;
    return std::string(value.get());
}

void listInto(const std::filesystem::path& folder, const std::string& prefix, int depth,
              std::vector<Listed>& found) {
    // Deeper trees are no menu layout any desktop writes; the bound keeps a link loop finite.
    if (depth > 4)
        return;
    // Listed without moving the folders' access times, as every scan of ours lists.
    const auto names = NoAtime::names(folder.string());
    // A sub-folder that cannot be listed is left out, and the rest of the walk goes on.
    if (!names)
        return;
    for (const auto& name : *names) {
        if (name.starts_with('.'))
            continue;
        const std::filesystem::path path = folder / name;
        std::error_code kindError;
        const bool isDirectory = std::filesystem::is_directory(path, kindError);
        // is_directory follows links, so a linked folder gets this far and is dropped here; a link
        // to a file stays in.
        if (isDirectory && std::filesystem::is_symlink(path, kindError))
            continue;
        if (isDirectory) {
            // The prefix grows with each level: "kde/games/chess.desktop" is reached with
            // "kde-games-" and gets the id "kde-games-chess".
            listInto(path, prefix + name + "-", depth + 1, found);
            continue;
        }
        if (name.size() > suffix.size() && name.ends_with(suffix))
            found.push_back({prefix + name.substr(0, name.size() - suffix.size()), path});
    }
}

} // namespace

std::optional<std::vector<Listed>> list(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    std::vector<Listed> found;
    listInto(folder, "", 0, found);
    // "a-b.desktop" and "a/b.desktop" share the id "a-b"; both are kept, and std::sort promises no
    // order between them.
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) { return a.id < b.id; });
    return found;
}

std::optional<Entry> read(const std::filesystem::path& file, const std::string& id,
                          std::span<const std::string> desktops) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > maxBytes)
        return std::nullopt;
    // GLib refuses what is not Type=Application and what names a TryExec program that is missing.
    AppInfo app(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!app)
        return std::nullopt;
    Entry entry;
    entry.id = id;
    entry.path = file.string();
    // The name still belongs to the GDesktopAppInfo and is copied while that is alive; a missing
    // or empty one falls back to the id.
    const char* name = g_app_info_get_name(G_APP_INFO(app.get()));
    entry.name = name && *name ? name : id;
    // The program is Exec's first word after GLib's own unquoting, as GLib starts it.
    if (const char* command = g_app_info_get_commandline(G_APP_INFO(app.get())); command && *command) {
        gint argc = 0;
        gchar** argv = nullptr;
        if (g_shell_parse_argv(command, &argc, &argv, nullptr) && argc > 0 && argv[0][0] != '\0') {
            entry.programName = argv[0];
            // An absolute path is taken as it stands, without a check that it exists. Other names
            // are looked up in PATH, and when that finds nothing, program stays empty while
            // programName is still set.
            if (argv[0][0] == '/')
                entry.program = argv[0];
            else
                entry.program = text(GText(g_find_program_in_path(argv[0])));
            for (gint i = 1; i < argc; ++i)
                entry.arguments.emplace_back(argv[i]);
        }
        // When parsing fails argv is still null, which g_strfreev accepts.
        g_strfreev(argv);
    }
    entry.icon = text(GText(g_desktop_app_info_get_string(app.get(), "Icon")));
    entry.flatpakId = text(GText(g_desktop_app_info_get_string(app.get(), "X-Flatpak")));
    entry.snapName = text(GText(g_desktop_app_info_get_string(app.get(), "X-SnapInstanceName")));
    entry.appImageVersion = text(GText(g_desktop_app_info_get_string(app.get(), "X-AppImage-Version")));

    bool meantHere =
        desktops.empty() || std::any_of(desktops.begin(), desktops.end(), [&](const std::string& d) {
            // One accepting desktop is enough: with "ubuntu" and "GNOME" running, OnlyShowIn=GNOME
            // is met by the second.
            return g_desktop_app_info_get_show_in(app.get(), d.c_str());
        });
    entry.shown = !g_desktop_app_info_get_nodisplay(app.get()) &&
                  !g_desktop_app_info_get_is_hidden(app.get()) && meantHere;
    return entry;
}

std::vector<std::string> currentDesktops() {
    std::vector<std::string> names;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    if (!value)
        return names;
    std::string_view rest = value;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto part = rest.substr(0, colon);
        if (!part.empty())
            names.emplace_back(part);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and
        // the last name would repeat forever. "ubuntu::GNOME" gives two names, as the empty part
        // is dropped.
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return names;
}

} // namespace kestrova::DesktopEntry
