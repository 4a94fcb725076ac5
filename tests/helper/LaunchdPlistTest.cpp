/*
 * Checks that LaunchdPlist::label finds the Label string of a property list's top-level
 * dictionary, in XML and in binary form, and gives nullopt when there is none to read. XML inputs
 * are written out as literals, while binary ones come from binaryPlist, which assembles a minimal
 * valid file. The damage test then cuts or overwrites such a file to exercise the bounds checks.
 */
#include "LaunchdPlist.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// A binary property list of one dictionary {key: value}, both strings (ASCII, or UTF-16 when
// `wideValue`), built byte by byte as the format lays it out.
std::string binaryPlist(const std::string& key, const std::u16string& value, bool wideValue) {
    // For Label and com.example.b the dictionary starts at 8, the key at 11 and the value at 17;
    // the offset table follows at 31 and the trailer at 34, 66 bytes in all.
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    offsets.push_back(out.size()); // object 0: the dictionary
    out += static_cast<char>(0xD1);
    out += static_cast<char>(1);
    out += static_cast<char>(2);
    offsets.push_back(out.size()); // object 1: the key
    // The low four bits of the marker hold the length, and 15 there means that a separate length
    // follows. Keys and values must therefore stay at 14 units or fewer, which also keeps the
    // offsets within one byte.
    out += static_cast<char>(0x50 | key.size());
    out += key;
    offsets.push_back(out.size()); // object 2: the value
    if (wideValue) {
        // The length counts UTF-16 units, not characters, so an emoji counts as two. Units are
        // stored high byte first.
        out += static_cast<char>(0x60 | value.size());
        for (char16_t unit : value) {
            out += static_cast<char>(unit >> 8);
            out += static_cast<char>(unit & 0xff);
        }
    } else {
        out += static_cast<char>(0x50 | value.size());
        for (char16_t unit : value)
            out += static_cast<char>(unit);
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets)
        out += static_cast<char>(offset);
    // The last three fields are eight-byte big-endian numbers, so setting the final byte of each
    // is enough for values below 256.
    std::string trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = 3; // objects
    trailer[23] = 0; // top object
    trailer[31] = static_cast<char>(table);
    return out + trailer;
}

TEST(LaunchdPlistTest, ReadsTheTopLevelLabelOfXmlLists) {
    struct Case {
        const char* xml;
        std::optional<std::string> label;
    };
    // A Label inside a comment or a nested dictionary does not count, and entities are decoded. An
    // empty string is still a label, distinct from nullopt, which covers a missing key, a
    // non-string value and malformed XML.
    const std::vector<Case> cases{
        {R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <!-- a comment <key>Label</key> -->
  <key>ProgramArguments</key><array><string>/bin/x</string></array>
  <key>Sub</key><dict><key>Label</key><string>inner</string></dict>
  <key>RunAtLoad</key><true/>
  <key>Label</key><string>com.example.a&amp;b&#x41;</string>
</dict></plist>)",
         "com.example.a&bA"},
        {"<plist><dict><key>Label</key><string/></dict></plist>", ""},
        {"<plist><dict><key>Sub</key><dict><key>Label</key><string>inner</string></dict></dict></plist>",
         std::nullopt},
        {"<plist><dict><key>Label</key><integer>5</integer></dict></plist>", std::nullopt},
        {"<plist><array><string>Label</string></array></plist>", std::nullopt},
        {"<plist><dict><key>Label</key><string>unterminated", std::nullopt},
        {"<plist><dict><key>Label</key><string>bad &entity;</string></dict></plist>", std::nullopt},
        {"just words", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(LaunchdPlist::label(testCase.xml), testCase.label) << testCase.xml;
}

TEST(LaunchdPlistTest, ReadsBinaryListsAndRejectsDamagedOnes) {
    EXPECT_EQ(LaunchdPlist::label(binaryPlist("Label", u"com.example.b", false)), "com.example.b");
    EXPECT_EQ(LaunchdPlist::label(binaryPlist("Label", u"caf\u00e9 \U0001F600", true)),
              "caf\u00e9 \U0001F600");
    EXPECT_EQ(LaunchdPlist::label(binaryPlist("Other", u"x", false)), std::nullopt);
    const std::string good = binaryPlist("Label", u"com.example.b", false);
    // Every truncation and every single damaged byte of the trailer reads as no label or a label,
    // never out of bounds (the sanitizer build checks the reads).
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(LaunchdPlist::label(good.substr(0, cut)), std::nullopt) << cut;
    // The result is not compared because some trailer bytes do not affect the label. Others do:
    // 0xff in the last one moves the offset table to 255, beyond the 66-byte file.
    for (size_t at = good.size() - 32; at < good.size(); ++at) {
        std::string damaged = good;
        damaged[at] = static_cast<char>(0xff);
        (void)LaunchdPlist::label(damaged);
    }
    EXPECT_EQ(LaunchdPlist::label(std::string(LaunchdPlist::maxBytes + 1, ' ')), std::nullopt);
}

} // namespace
