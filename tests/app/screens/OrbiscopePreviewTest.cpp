/*
 * Checks what the quick look panel gets to show for a path. The first test hands raw bytes to
 * textOf(), which returns a null string for anything that is not text; the second writes real
 * files to a temporary folder and checks how describe() sorts them into image, text or plain info.
 */
#include "screens/orbiscope/OrbiscopePreview.h"

#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova::app::test {
namespace {

// Text is shown only when it reads as UTF-8 without NUL bytes; a character the read limit cut in
// two is dropped, not shown as garbage or taken for binary data.
TEST(OrbiscopePreviewTest, ShowsOnlyWhatReadsAsText) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // Forgives only an incomplete character at the end: "x\xe2\x82" lacks its third byte, so
        // it gives "x" when cut by the limit and counts as broken otherwise.
        bool truncated;
        QString shown; // null: not text
    };
    const Case cases[] = {
        {"plain", "line one\nline two", false, "line one\nline two"},
        {"empty", "", false, ""},
        {"a NUL byte", QByteArray("ab\0cd", 5), false, QString()},
        {"broken UTF-8", "ab\xff\xfe", false, QString()},
        {"accented, whole", "caf\xc3\xa9", false, QString::fromUtf8("caf\xc3\xa9")},
        {"accented, cut by the limit", "caf\xc3", true, "caf"},
        {"three bytes cut after two", "x\xe2\x82", true, "x"},
        {"the same without a limit", "x\xe2\x82", false, QString()},
    };
    for (const auto& c : cases) {
        const QString shown = OrbiscopePreview::textOf(c.bytes, c.truncated);
        // Qt treats a null and an empty QString as equal, so without this check refused bytes
        // would pass for an empty text.
        EXPECT_EQ(shown.isNull(), c.shown.isNull()) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(OrbiscopePreviewTest, DescribesImagesTextAndEverythingElse) {
    kestrova::test::TempDir dir("preview");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString picture = QString::fromStdString((dir / "red.png").string());
    ASSERT_TRUE(image.save(picture));
    const auto text = dir.write("notes.txt", std::string(100 * 1024, 'a'));
    // The length is given because the leading NUL would otherwise end the string at once.
    const auto binary = dir.write("blob.bin", std::string("\x00\x01\x02", 3));
    const auto folder = dir.mkdir("folder");
    struct Case {
        std::filesystem::path path;
        const char* kind;
        bool isDir;
    };
    // A missing path is still described, with its name and as plain info.
    const Case cases[] = {
        {picture.toStdString(), "image", false},
        {text, "text", false},
        {binary, "info", false},
        {folder, "info", true},
        {dir / "missing", "info", false},
    };
    for (const auto& c : cases) {
        const QVariantMap shown = OrbiscopePreview::describe(QString::fromStdString(c.path.string()));
        EXPECT_EQ(shown["kind"], c.kind) << c.path;
        EXPECT_EQ(shown["isDir"].toBool(), c.isDir) << c.path;
        EXPECT_EQ(shown["name"], QString::fromStdString(c.path.filename().string()));
    }
    const QVariantMap shown = OrbiscopePreview::describe(QString::fromStdString(text.string()));
    EXPECT_EQ(shown["text"].toString().size(), OrbiscopePreview::textLimit);
    // The size is that of the file, 102400 bytes, in units of 1000.
    EXPECT_EQ(shown["sizeText"], "102 KB");
}

} // namespace
} // namespace kestrova::app::test
