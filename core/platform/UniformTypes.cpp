/*
 * Maps file extensions and type identifiers to uniform types, and tells whether one type counts as
 * another. Both lookups scan the same constant table from the top, the first by extension and the
 * second by exact identifier, and build their result from the identifier and parent list of the
 * row they hit. That parent list is what a later conformance test searches, so a type's place in
 * the hierarchy is settled entirely by the array its row names. Nothing here changes at run time,
 * and an unknown extension or identifier gives an empty optional rather than a fallback type.
 */
#include "platform/UniformTypes.h"

#include <algorithm>
#include <array>
#include <string>

namespace kestrova {

// A type conforms to itself and to whatever its own list names. The search goes one level deep and
// never looks up a parent's parents, so a list has to spell out the whole ancestry. Identifiers
// are compared exactly, case included.
bool UniformType::conforms(std::string_view other) const {
    return identifier == other || std::find(parents.begin(), parents.end(), other) != parents.end();
}

namespace UniformTypes {
namespace {

using P = std::string_view;
// Each array holds the full chain, since conforms() does not climb it. Leaving `data` out of one,
// for instance, would stop its types from conforming to `data`, even though the other parents
// listed have it.
constexpr std::array<P, 4> textParents{"public.plain-text", text, "public.content", data};
constexpr std::array<P, 3> plainTextParents{text, "public.content", data};
// Source files conform to plain text as well as to `sourceCode`, so a test for text accepts a "py"
// or "cpp" file too.
constexpr std::array<P, 5> sourceParents{sourceCode, "public.plain-text", text, "public.content", data};
constexpr std::array<P, 3> htmlParents{text, "public.content", data};
constexpr std::array<P, 3> pdfParents{compositeContent, "public.content", data};
constexpr std::array<P, 3> documentParents{compositeContent, "public.content", data};
constexpr std::array<P, 3> spreadsheetParents{spreadsheet, "public.content", data};
constexpr std::array<P, 3> presentationParents{presentation, "public.content", data};
constexpr std::array<P, 3> imageParents{image, "public.content", data};
// Carries both `video` and `movie`, whereas movieParents has only `movie`: "mp4" passes a test for
// either, "mov" only the one for `movie`.
constexpr std::array<P, 4> videoParents{video, movie, "public.audiovisual-content", data};
constexpr std::array<P, 3> movieParents{movie, "public.audiovisual-content", data};
constexpr std::array<P, 3> audioParents{audio, "public.audiovisual-content", data};
constexpr std::array<P, 2> archiveParents{archive, data};
constexpr std::array<P, 2> diskImageParents{diskImage, data};
// Installers also count as archives, so code that treats the two differently must test for
// `installerPackage` first.
constexpr std::array<P, 3> installerParents{installerPackage, archive, data};
constexpr std::array<P, 1> dataParents{data};

struct Row {
    std::string_view identifier;
    // A view of one of the arrays above, which lets lists of different lengths share one row type.
    // The arrays have static storage, so the view stays valid for the whole run.
    std::span<const P> parents;
    // Lowercase extensions separated by single spaces.
    std::string_view extensions;
};

// The first matching row wins, so an extension or identifier repeated further down would never be
// reached. Extensions must be written in lowercase, as only the caller's text is lowered before
// comparing. The last row has no extensions and can be found by identifier alone.
const Row rows[] = {
    {"public.plain-text", plainTextParents, "txt text log"},
    {"net.daringfireball.markdown", textParents, "md markdown"},
    {"public.comma-separated-values-text", textParents, "csv"},
    {"public.json", textParents, "json"},
    {"public.xml", plainTextParents, "xml"},
    {"public.yaml", textParents, "yaml yml"},
    {"public.html", htmlParents, "html htm"},
    {"public.rtf", plainTextParents, "rtf"},
    {"public.c-source", sourceParents, "c"},
    {"public.c-header", sourceParents, "h"},
    {"public.c-plus-plus-source", sourceParents, "cpp cc cxx"},
    {"public.c-plus-plus-header", sourceParents, "hpp hh hxx"},
    {"public.python-script", sourceParents, "py"},
    {"public.shell-script", sourceParents, "sh bash zsh"},
    {"com.netscape.javascript-source", sourceParents, "js mjs"},
    {"com.sun.java-source", sourceParents, "java"},
    {"public.swift-source", sourceParents, "swift"},
    {"public.ruby-script", sourceParents, "rb"},
    {"public.perl-script", sourceParents, "pl pm"},
    {"public.php-script", sourceParents, "php"},
    {pdf, pdfParents, "pdf"},
    {"com.microsoft.word.doc", documentParents, "doc"},
    {"org.openxmlformats.wordprocessingml.document", documentParents, "docx"},
    {"org.oasis-open.opendocument.text", documentParents, "odt"},
    {"com.apple.iwork.pages.sffpages", documentParents, "pages"},
    {"public.epub", documentParents, "epub"},
    {"com.microsoft.excel.xls", spreadsheetParents, "xls"},
    {"org.openxmlformats.spreadsheetml.sheet", spreadsheetParents, "xlsx"},
    {"org.oasis-open.opendocument.spreadsheet", spreadsheetParents, "ods"},
    {"com.apple.iwork.numbers.sffnumbers", spreadsheetParents, "numbers"},
    {"com.microsoft.powerpoint.ppt", presentationParents, "ppt"},
    {"org.openxmlformats.presentationml.presentation", presentationParents, "pptx"},
    {"org.oasis-open.opendocument.presentation", presentationParents, "odp"},
    {"com.apple.iwork.keynote.sffkey", presentationParents, "key"},
    {"public.jpeg", imageParents, "jpg jpeg"},
    {"public.png", imageParents, "png"},
    {"com.compuserve.gif", imageParents, "gif"},
    {"public.heic", imageParents, "heic"},
    {"public.tiff", imageParents, "tif tiff"},
    {"com.microsoft.bmp", imageParents, "bmp"},
    {"org.webmproject.webp", imageParents, "webp"},
    {"public.svg-image", imageParents, "svg"},
    {"com.adobe.photoshop-image", imageParents, "psd"},
    {"com.microsoft.ico", imageParents, "ico"},
    {"com.adobe.raw-image", imageParents, "dng cr2 nef arw"},
    {"public.mpeg-4", videoParents, "mp4"},
    {"com.apple.m4v-video", videoParents, "m4v"},
    {"com.apple.quicktime-movie", movieParents, "mov"},
    {"public.avi", videoParents, "avi"},
    {"org.matroska.mkv", videoParents, "mkv"},
    {"org.webmproject.webm", videoParents, "webm"},
    {"public.mpeg", movieParents, "mpg mpeg"},
    {"com.microsoft.windows-media-wmv", movieParents, "wmv"},
    {"public.3gpp", movieParents, "3gp"},
    {"public.mp3", audioParents, "mp3"},
    {"com.apple.m4a-audio", audioParents, "m4a"},
    {"public.aac-audio", audioParents, "aac"},
    {"com.microsoft.waveform-audio", audioParents, "wav"},
    {"public.aiff-audio", audioParents, "aif aiff"},
    {"org.xiph.flac", audioParents, "flac"},
    {"org.xiph.ogg-audio", audioParents, "ogg oga opus"},
    {"public.zip-archive", archiveParents, "zip"},
    {"public.tar-archive", archiveParents, "tar"},
    {"org.gnu.gnu-zip-archive", archiveParents, "gz tgz"},
    {"public.bzip2-archive", archiveParents, "bz2 tbz"},
    {"org.tukaani.xz-archive", archiveParents, "xz txz"},
    {"org.7-zip.7-zip-archive", archiveParents, "7z"},
    {"com.rarlab.rar-archive", archiveParents, "rar"},
    {"org.facebook.zstandard-archive", archiveParents, "zst"},
    {"com.apple.disk-image-udif", diskImageParents, "dmg"},
    {"public.iso-image", diskImageParents, "iso"},
    {"public.disk-image-raw", diskImageParents, "img"},
    {"org.qemu.qcow2-image", diskImageParents, "qcow2"},
    {"com.vmware.vmdk-image", diskImageParents, "vmdk"},
    {"org.virtualbox.vdi-image", diskImageParents, "vdi"},
    {installerPackage, installerParents, "pkg mpkg"},
    {"org.debian.deb-archive", installerParents, "deb"},
    {"org.rpm.rpm-archive", installerParents, "rpm"},
    {"org.flatpak.flatpak-bundle", installerParents, "flatpak flatpakref"},
    {"org.appimage.appimage", installerParents, "appimage"},
    {"io.snapcraft.snap", installerParents, "snap"},
    {"public.data", dataParents, ""},
};

// Lowers ASCII letters only, whatever the locale: 'J' (74) becomes 'j' (106). Bytes of a
// multi-byte character pass through unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

} // namespace

// Takes the extension without its dot and in any case: "JPG" finds the JPEG row, ".jpg" finds
// nothing.
std::optional<UniformType> forExtension(std::string_view extension) {
    if (extension.empty())
        return std::nullopt;
    std::string wanted = lowered(extension);
    for (const auto& row : rows) {
        std::string_view list = row.extensions;
        while (!list.empty()) {
            // Whole words are compared, so "c" does not match inside "cpp cc cxx". At the last
            // word `end` is npos and substr takes all that remains: for "jpeg" in "jpg jpeg", the
            // first pass cuts off "jpg" and the second compares "jpeg".
            std::size_t end = list.find(' ');
            if (list.substr(0, end) == wanted)
                return UniformType{row.identifier, row.parents};
            // The npos case needs its own branch: npos + 1 wraps to 0, which would give back the
            // same list and loop forever.
            list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        }
    }
    return std::nullopt;
}

// Unlike an extension, the identifier is not lowered first, so it must match the table's spelling
// exactly.
std::optional<UniformType> withIdentifier(std::string_view identifier) {
    for (const auto& row : rows)
        if (row.identifier == identifier)
            return UniformType{row.identifier, row.parents};
    return std::nullopt;
}

} // namespace UniformTypes
} // namespace kestrova
