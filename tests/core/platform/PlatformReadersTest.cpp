/*
 * Checks two readers of file contents, the SHA-256 digest and the property list parser. Good input
 * must give known values; special files, missing files, oversized lists and text that does not
 * parse must give an empty result.
 */
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrova;

TEST(Sha256Test, MatchesKnownDigestsForBytesAndFiles) {
    test::TempDir dir;
    EXPECT_EQ(Sha256::hex(Sha256::of(std::string_view(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The standard anti-virus test file: its digest is the built-in malware signature.
    const std::string eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    auto file = dir.write("eicar.com", eicar);
    auto digest = Sha256::ofFile(file);
    ASSERT_TRUE(digest);
    // The expected digest belongs to exactly these 68 bytes; even an added newline would change
    // it.
    EXPECT_EQ(Sha256::hex(*digest), "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f");
    // The second argument caps how much is hashed rather than refusing a longer file: with 3, the
    // result is the digest of "X5O".
    EXPECT_EQ(Sha256::ofFile(file, 3), Sha256::of(std::string_view("X5O")));
}

TEST(Sha256Test, RefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    auto fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Sha256::ofFile(fifo)); // would block forever if opened without O_NONBLOCK
    EXPECT_FALSE(Sha256::ofFile(dir.path()));
    EXPECT_FALSE(Sha256::ofFile(dir / "missing"));
}

TEST(PropertyListTest, ReadsXmlWithEveryValueKind) {
    test::TempDir dir;
    auto file = dir.write("agent.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>Label</key><string>com.example.agent</string>
  <key>ProgramArguments</key><array><string>/usr/bin/true</string><string>-x</string></array>
  <key>RunAtLoad</key><true/>
  <key>Interval</key><integer>-5</integer>
  <key>Ratio</key><real>0.5</real>
  <key>Since</key><date>2025-03-07T14:05:09Z</date>
  <key>Blob</key><data>AAEC</data>
</dict></plist>)");
    auto plist = PropertyList::read(file);
    ASSERT_TRUE(plist);
    EXPECT_EQ((*plist)["Label"], "com.example.agent");
    EXPECT_EQ((*plist)["ProgramArguments"][1], "-x");
    EXPECT_EQ((*plist)["RunAtLoad"], true);
    EXPECT_EQ((*plist)["Interval"].get<int64_t>(), -5);
    EXPECT_DOUBLE_EQ((*plist)["Ratio"].get<double>(), 0.5);
    // Dates come back as text in the form the file uses, not as a number.
    EXPECT_EQ((*plist)["Since"], "2025-03-07T14:05:09Z");
    // Data elements are decoded from base64 into binary: AAEC stands for the three bytes 0, 1 and
    // 2.
    const std::vector<std::uint8_t>& blob = (*plist)["Blob"].get_binary();
    EXPECT_EQ(blob, (std::vector<std::uint8_t>{0, 1, 2}));
}

TEST(PropertyListTest, RejectsGarbageOversizeAndSpecialFiles) {
    test::TempDir dir;
    EXPECT_FALSE(PropertyList::parse("not a property list"));
    EXPECT_FALSE(PropertyList::parse(""));
    // The file is 2000 spaces and 33 characters of markup, 2033 bytes in all. It is refused at a
    // limit of 1000 and read at 4000, so size alone makes the difference.
    auto big = dir.write("big.plist", std::string(2000, ' ') + "<plist><string>x</string></plist>");
    EXPECT_FALSE(PropertyList::read(big, 1000));
    EXPECT_TRUE(PropertyList::read(big, 4000));
    auto fifo = dir / "pipe.plist";
    // Nothing ever writes to this pipe, so a plain blocking open would hang the test instead of
    // failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(PropertyList::read(fifo));
}
