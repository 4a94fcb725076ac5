/*
 * Turns an application id into the maker and version stated in its AppStream metainfo. The search
 * builds candidate paths and hands each to the reader, which loads a size-limited file and runs
 * GMarkup over it. GMarkup calls the three callbacks in document order; they share one State,
 * whose stack of open elements tells whether a name or version sits in the right place. The first
 * usable value of each kind wins, and results count only if the whole document parses.
 */
#include "software/AppMetainfo.h"

#include <glib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace kestrova::AppMetainfo {
namespace {

// What the parser is inside of, innermost last, and what it found.
struct State {
    // Holds the current element too, so its parent is at size() - 2; hence the size checks before
    // that index.
    std::vector<std::string> open;
    bool translated = false;
    std::string text;
    Info info;
};

bool hasAttribute(const gchar** names, const char* wanted) {
    for (; *names; ++names)
        if (std::strcmp(*names, wanted) == 0)
            return true;
    return false;
}

void started(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
             gpointer data, GError**) {
    auto& state = *static_cast<State*>(data);
    state.open.emplace_back(element);
    state.translated = hasAttribute(names, "xml:lang");
    // Text restarts with every opening tag, so a closing element sees only what followed the last
    // tag opened before it.
    state.text.clear();
    if (std::strcmp(element, "release") == 0 && !state.info.version && state.open.size() >= 2 &&
        state.open[state.open.size() - 2] == "releases") {
        // Names and values are parallel arrays and must advance together. An empty version leaves
        // the field unset, so the next release can still fill it.
        for (; *names; ++names, ++values)
            if (std::strcmp(*names, "version") == 0 && **values)
                state.info.version = *values;
    }
}

void ended(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    auto& state = *static_cast<State*>(data);
    // The element is popped only further down, so component > developer > name has a stack size of
    // 3 here and its parent is at index 1.
    const bool name = std::strcmp(element, "developer_name") == 0 ||
                      (std::strcmp(element, "name") == 0 && state.open.size() >= 2 &&
                       state.open[state.open.size() - 2] == "developer");
    // Only the component's own developer, never one of a nested element.
    if (name && !state.translated && !state.info.vendor && state.open.size() <= 4) {
        std::string value(state.text);
        auto first = value.find_first_not_of(" \t\n");
        auto last = value.find_last_not_of(" \t\n");
        // A name of nothing but blanks leaves the vendor unset for a later element.
        if (first != std::string::npos)
            state.info.vendor = value.substr(first, last - first + 1);
    }
    if (!state.open.empty())
        state.open.pop_back();
    state.translated = false;
}

void textFound(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    // The text is not guaranteed to end in a null byte, so the length must be passed on.
    static_cast<State*>(data)->text.append(text, length);
}

} // namespace

std::optional<Info> read(const std::filesystem::path& metainfo) {
    struct stat info {};
    // Checked before opening, since opening a FIFO for reading could block.
    if (::stat(metainfo.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > maxBytes)
        return std::nullopt;
    std::ifstream in(metainfo, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in && !in.eof())
        return std::nullopt;
    const std::string text = content.str();

    GMarkupParser parser{};
    parser.start_element = started;
    parser.end_element = ended;
    parser.text = textFound;
    State state;
    GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags{}, &state, nullptr);
    // Leading XML declaration and comments are passed over by GMarkup itself.
    bool parsed =
        g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), nullptr) &&
        g_markup_parse_context_end_parse(context, nullptr);
    // Freed before the result is looked at, so both outcomes release it.
    g_markup_parse_context_free(context);
    if (!parsed)
        return std::nullopt;
    return state.info;
}

std::optional<Info> find(const std::string& id, std::span<const std::filesystem::path> folders) {
    // A slash in the id could lead the path out of the folder. A file that fails to parse does not
    // end the search, but one that parses does, even with neither value found.
    if (id.empty() || id.find('/') != std::string::npos)
        return std::nullopt;
    for (const auto& folder : folders)
        for (const char* ending : {".metainfo.xml", ".appdata.xml"})
            if (auto info = read(folder / (id + ending)))
                return info;
    return std::nullopt;
}

} // namespace kestrova::AppMetainfo
