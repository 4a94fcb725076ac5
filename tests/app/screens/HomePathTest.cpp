// The "~" display: the home folder is replaced only as a whole path component.
#include "screens/window/HomePath.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

// Each row gives a text, a home folder and what is shown. The home must match from the start of a
// path, so "/mnt/home/al/x" stays whole. Both an empty home and "/" replace nothing, and a slash
// at the end of the home is ignored.
TEST(HomePathTest, ReplacesTheHomeFolderOnlyAtAPathBoundary) {
    struct Case {
        const char* text;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/al", "/home/al", "~"},
        {"/home/al/x", "/home/al", "~/x"},
        {"/home/alice/x", "/home/al", "/home/alice/x"},
        {"/home/al.bak/x", "/home/al", "/home/al.bak/x"},
        {"Scanning /home/al/.cache and /home/al/Downloads", "/home/al", "Scanning ~/.cache and ~/Downloads"},
        {"/mnt/home/al/x", "/home/al", "/mnt/home/al/x"},
        {"/home/al/x", "/home/al/", "~/x"},
        {"/srv/data", "/home/al", "/srv/data"},
        {"/etc/passwd", "/", "/etc/passwd"},
        {"/home/al", "", "/home/al"},
        {"", "/home/al", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tildePath(std::string_view(c.text), std::string_view(c.home)), c.shown)
            << c.text << " with home " << c.home;
}

// This call passes QString instead of std::string_view: the accents inside the home folder and
// after it must both come through.
TEST(HomePathTest, KeepsTextThatIsNotAscii) {
    EXPECT_EQ(tildePath(QStringLiteral("/home/zoë/Bilder/été"), QStringLiteral("/home/zoë")),
              QStringLiteral("~/Bilder/été"));
}

} // namespace
} // namespace kestrova::app
