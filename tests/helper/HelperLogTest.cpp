/*
 * Pins down how log lines are escaped, quoted, written to disk and rationed per uid. The escaping
 * and quoting tests compare strings, while the file test writes through a HelperLog into a
 * temporary folder and reads the result back. The rate limit tests give LogRateLimit a clock that
 * returns a local variable, so time moves only when a test assigns it and nothing sleeps. Steps
 * within such a test share one limiter, so their order matters: what earlier steps spent decides
 * what later ones are allowed.
 */
#include "Fixtures.h"
#include "HelperLog.h"
#include "LogRateLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace kestrova;

namespace {

TEST(HelperLogTest, EscapesEverythingThatCouldForgeDisguiseOrReorderALine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"remove /a \u2192 ok 0 B", "remove /a \u2192 ok 0 B"},
        {"x\n2026-01-01T00:00:00Z remove /etc", "x\\x0a2026-01-01T00:00:00Z remove /etc"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"esc\x1b[2J del\x7f", "esc\\x1b[2J del\\x7f"},
        {"back\\x0a", "back\\\\x0a"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"say \"ok\"", "say \\\"ok\\\""},
        {"c1 \u0085 \u009b[2J", "c1 \\u0085 \\u009b[2J"},
        {"line\u2028para\u2029", "line\\u2028para\\u2029"},
        {"/a\u202e\u2066gpj.exe\u2069\u202c\u200f\u061c",
         "/a\\u202e\\u2066gpj.exe\\u2069\\u202c\\u200f\\u061c"},
        {"kept \u00e9\u00a0\u20ac\U0001F600", "kept \u00e9\u00a0\u20ac\U0001F600"},
        {"bad \xff\xc3\x28 \xed\xa0\x80", "bad \\xff\\xc3( \\xed\\xa0\\x80"},
    };
    for (const auto& [message, escaped] : cases)
        EXPECT_EQ(HelperLog::escape(message), escaped);
}

TEST(HelperLogTest, AppendsTimedLinesToA0640FileAndRecreatesItWhenDeleted) {
    test::TempDir dir("log");
    const auto path = dir / "logs/nested/helper.log";
    HelperLog log(path.string());
    // A cleared umask lets the check below see the mode the log itself sets; a umask of 077 would
    // turn 0640 into 0600. It is process-wide, hence the restore right after the write that
    // creates the file.
    const mode_t old = ::umask(0);
    log.write("first");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    log.write("second\nline");
    const std::string text = test::readText(path);
    // regex_match must cover the whole file, so this also proves that the second write kept the
    // first line and that the embedded newline did not start a third.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ first\n)"
                                                  R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ second\\x0aline\n)")))
        << text;

    // The HelperLog outlives its file here. Writing on through a descriptor kept from before would
    // reach only the unlinked file, and the path would stay missing.
    std::filesystem::remove(path);
    log.write("third");
    EXPECT_TRUE(test::readText(path).ends_with(" third\n"));

    // A log that cannot be written loses the line and nothing else happens.
    HelperLog broken((dir / "file-not-folder").string() + "/helper.log");
    // A regular file now stands where the log's parent folder would have to be, so the write
    // cannot succeed. The check is simply that it returns without throwing.
    dir.write("file-not-folder", "x");
    broken.write("lost");
}

TEST(HelperLogTest, QuotedFieldsAreCutAtAFixedLengthWithTheRestCounted) {
    EXPECT_EQ(HelperLog::quote("/a b"), "\"/a b\"");
    // The inner quote is escaped, so a path cannot close its field early and supply a result of
    // its own.
    EXPECT_EQ(HelperLog::quote("/x\" \u2192 ok 5 B"), "\"/x\\\" \u2192 ok 5 B\"");
    const std::string huge(1 << 20, 'x');
    const std::string cut = HelperLog::quote(huge);
    EXPECT_EQ(cut, "\"" + std::string(HelperLog::maxFieldBytes, 'x') + "\"\u2026(" +
                       std::to_string(huge.size() - HelperLog::maxFieldBytes) + " more bytes)");
    // Escapes count towards the length and are never split; neither is a character.
    const std::string controls(1000, '\x01');
    // Each control byte grows to four, so with a limit of 10 only 10 / 4 * 4 = 8 bytes, two
    // escapes, would fit. The extra 1 takes in the opening quote.
    EXPECT_EQ(
        HelperLog::quote(controls).substr(0, HelperLog::maxFieldBytes / 4 * 4 + 1), "\"" + [] {
            std::string out;
            for (size_t i = 0; i < HelperLog::maxFieldBytes / 4; ++i)
                out += "\\x01";
            return out;
        }());
    // The single x puts the two-byte characters at odd offsets, so an even limit falls inside one.
    // With a limit of 10, whole is 1 + 9 / 2 * 2 = 9: the x and four characters, as a fifth would
    // need 11.
    std::string text = "x";
    for (int i = 0; i < 300; ++i)
        text += "\u00e9";
    const size_t whole = 1 + (HelperLog::maxFieldBytes - 1) / 2 * 2; // the last two-byte character that fits
    EXPECT_EQ(HelperLog::quote(text), "\"" + text.substr(0, whole) + "\"\u2026(" +
                                          std::to_string(text.size() - whole) + " more bytes)");
}

TEST(HelperLogTest, EachUidHasALineBudgetAndLearnsHowManyLinesWereLeftOut) {
    double now = 0;
    LogRateLimit limit({.linesPerSecond = 2, .burst = 3}, [&] { return now; });
    struct Step {
        double at;
        uid_t uid;
        bool write;
        uint64_t heldBack;
    };
    // At 0.2 s only 0.4 of a line has come back, so that request is refused too and joins the two
    // before it. At 0.5 s a full line is there and reports all 3, which resets the count. Refusals
    // themselves report 0.
    const std::vector<Step> steps{
        {0, 1000, true, 0},    {0, 1000, true, 0},   {0, 1000, true, 0}, // the burst
        {0, 1000, false, 0},   {0, 1000, false, 0},                      // over it
        {0, 1001, true, 0},                                              // another uid has its own
        {0.2, 1000, false, 0},                                           // not yet a whole line back
        {0.5, 1000, true, 3},                                            // back, with the count
        {0.5, 1000, false, 0}, {100, 1000, true, 1}, {100, 1000, true, 0},
        {100, 1000, true, 0}, // refilled only up to the burst
        {100, 1000, false, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        now = steps[i].at;
        auto decision = limit.admit(steps[i].uid);
        EXPECT_EQ(decision.write, steps[i].write) << "step " << i;
        EXPECT_EQ(decision.heldBack, steps[i].heldBack) << "step " << i;
    }
}

TEST(HelperLogTest, EachUidHasADaysBytesAndIsToldOnceWhenTheyAreSpent) {
    double now = 0;
    LogRateLimit limit({.linesPerSecond = 1000, .burst = 1000, .bytesPerDay = 100, .daySeconds = 10},
                       [&] { return now; });
    struct Step {
        double at;
        uid_t uid;
        uint64_t bytes;
        bool write;
        uint64_t heldBack;
        bool dayLimitReached;
    };
    // 60 + 40 spends exactly 100, so even 1 more byte is refused. The two refusals are reported at
    // 10 s, when the 10-second day has turned over; 50 + 60 then exceeds the new day and raises
    // dayLimitReached again.
    const std::vector<Step> steps{
        {0, 1000, 60, true, 0, false},  {0, 1000, 40, true, 0, false}, // exactly the day's bytes
        {0, 1000, 1, false, 0, true},                                  // one line says so
        {5, 1000, 1, false, 0, false},                                 // and only one
        {5, 1001, 60, true, 0, false},                                 // another uid has its own day
        {10, 1000, 50, true, 2, false},                                // a new day, with the count
        {10, 1000, 60, false, 0, true},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        now = steps[i].at;
        auto decision = limit.admit(steps[i].uid, steps[i].bytes);
        EXPECT_EQ(decision.write, steps[i].write) << "step " << i;
        EXPECT_EQ(decision.heldBack, steps[i].heldBack) << "step " << i;
        EXPECT_EQ(decision.dayLimitReached, steps[i].dayLimitReached) << "step " << i;
    }
}

// A flood of refusals at a steady rate: every line written for the uid, the notes of how many of
// its lines were left out included, is paid from its day's bytes, so the log never grows past them.
TEST(HelperLogTest, TheNotesOfLinesLeftOutArePaidFromTheSameDaysBytes) {
    double now = 0;
    const uint64_t day = 2000;
    // The limiter prices its own notes with the same lineBytes that the test adds up below, so
    // both sides count a note alike.
    LogRateLimit limit(
        {.linesPerSecond = 1, .burst = 1, .bytesPerDay = day, .daySeconds = 1000}, [&] { return now; },
        &HelperLog::lineBytes);
    const std::string refusal = "remove \"/home/u/.cache/x\" \u2192 refused: protected path";
    uint64_t written = 0;
    uint64_t notes = 0;
    // The 1500 ticks span 149.9 s, inside one 1000-second day, so the byte budget never renews.
    // Ten requests arrive for each line the rate allows, which is what makes notes necessary.
    for (int tick = 0; tick < 1500; ++tick) {
        now = tick * 0.1;
        auto decision = limit.admit(1000, HelperLog::lineBytes(refusal));
        if (!decision.write)
            continue;
        if (decision.heldBack > 0) {
            EXPECT_EQ(decision.leftOut, LogRateLimit::leftOutNote(decision.heldBack, 1000));
            written += HelperLog::lineBytes(decision.leftOut);
            ++notes;
        }
        written += HelperLog::lineBytes(refusal);
    }
    EXPECT_GT(notes, 0u);
    EXPECT_LE(written, day);
    // Without a lower bound, a limiter that stopped far too early would pass as well.
    EXPECT_GT(written, day - 2 * HelperLog::lineBytes(refusal));
}

} // namespace
