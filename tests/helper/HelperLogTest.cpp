#include "Fixtures.h"
#include "HelperLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace kestrova;

namespace {

TEST(HelperLogTest, EscapesControlCharactersSoNoNameCanForgeALine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"remove /a \u2192 ok 0 B", "remove /a \u2192 ok 0 B"},
        {"x\n2026-01-01T00:00:00Z remove /etc", "x\\x0a2026-01-01T00:00:00Z remove /etc"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"esc\x1b[2J del\x7f", "esc\\x1b[2J del\\x7f"},
        {"back\\x0a", "back\\\\x0a"},
        {std::string("nul\0end", 7), "nul\\x00end"},
    };
    for (const auto& [message, escaped] : cases)
        EXPECT_EQ(HelperLog::escape(message), escaped);
}

TEST(HelperLogTest, AppendsTimedLinesToA0640FileAndRecreatesItWhenDeleted) {
    test::TempDir dir("log");
    const auto path = dir / "logs/nested/helper.log";
    HelperLog log(path.string());
    const mode_t old = ::umask(0);
    log.write("first");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    log.write("second\nline");
    const std::string text = test::readText(path);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ first\n)"
                                                  R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ second\\x0aline\n)")))
        << text;

    std::filesystem::remove(path);
    log.write("third");
    EXPECT_TRUE(test::readText(path).ends_with(" third\n"));

    // A log that cannot be written loses the line and nothing else happens.
    HelperLog broken((dir / "file-not-folder").string() + "/helper.log");
    dir.write("file-not-folder", "x");
    broken.write("lost");
}

} // namespace
