/*
 * Turns paths and raw bytes into what a preview shows and checks the result. One call decides
 * whether bytes read as text, one sorts a path into image, text or plain facts, and one lists a
 * folder's names. The tests share no state; those that need files lay them out in a temporary
 * folder of their own.
 */
#include "screens/preview/FilePreview.h"

#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova::app::test {
namespace {

// Text is shown only when it reads as UTF-8 without NUL bytes; a character the read limit cut in
// two is dropped, not shown as garbage or taken for binary data.
TEST(FilePreviewTest, ShowsOnlyWhatReadsAsText) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool truncated;
        QString shown; // null: not text
    };
    // The byte C3 opens a two-byte character and E2 82 are the first two of three, so each is an
    // unfinished tail: dropped when the bytes were cut by the limit, proof of something other than
    // text when they weren't.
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
        const QString shown = FilePreview::textOf(c.bytes, c.truncated);
        // QString's == takes a null and an empty string as equal, so only this check tells "not
        // text" from an empty file.
        EXPECT_EQ(shown.isNull(), c.shown.isNull()) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(FilePreviewTest, DescribesImagesTextAndEverythingElse) {
    kestrova::test::TempDir dir("preview");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString picture = QString::fromStdString((dir / "red.png").string());
    ASSERT_TRUE(image.save(picture));
    const auto text = dir.write("notes.txt", std::string(100 * 1024, 'a'));
    // The length is given because the first byte is NUL, where a plain C string would end at once.
    const auto binary = dir.write("blob.bin", std::string("\x00\x01\x02", 3));
    const auto folder = dir.mkdir("folder");
    struct Case {
        std::filesystem::path path;
        const char* kind;
        bool isDir;
    };
    const Case cases[] = {
        {picture.toStdString(), "image", false},
        {text, "text", false},
        {binary, "info", false},
        {folder, "info", true},
        {dir / "missing", "info", false},
    };
    for (const auto& c : cases) {
        const QVariantMap shown = FilePreview::describe(QString::fromStdString(c.path.string()));
        EXPECT_EQ(shown["kind"], c.kind) << c.path;
        EXPECT_EQ(shown["isDir"].toBool(), c.isDir) << c.path;
        EXPECT_EQ(shown["name"], QString::fromStdString(c.path.filename().string()));
    }
    const QVariantMap shown = FilePreview::describe(QString::fromStdString(text.string()));
    EXPECT_EQ(shown["text"].toString().size(), FilePreview::textLimit);
    // The size is the whole file's, not the shown part's: 100 * 1024 = 102,400 bytes, which is 102
    // KB in thousands.
    EXPECT_EQ(shown["sizeText"], "102 KB");
}

// A folder shows its first names, hidden ones too, in name order; anything else, a link to a
// folder included, shows none.
TEST(FilePreviewTest, ListsTheFirstNamesOfAFolderOnly) {
    kestrova::test::TempDir dir("entries");
    dir.write("folder/b", "b");
    dir.write("folder/.hidden", "h");
    dir.write("folder/deep/c", "c");
    const auto many = dir.mkdir("many");
    // Five names more than the limit, so the list has to be cut; the leading zero keeps 2 before
    // 10 in name order.
    for (int i = 0; i < FilePreview::folderNames + 5; ++i)
        dir.write("many/" + std::string(i < 10 ? "0" : "") + std::to_string(i), "");
    std::filesystem::create_symlink(dir / "folder", dir / "link");
    const auto entries = [&](const std::filesystem::path& path) {
        return FilePreview::folderEntries(QString::fromStdString(path.string()));
    };
    EXPECT_EQ(entries(dir / "folder"), ".hidden\nb\ndeep");
    const QStringList listed = entries(many).split('\n');
    EXPECT_EQ(listed.size(), FilePreview::folderNames);
    EXPECT_EQ(listed.front(), "00");
    // The link's target has three names, so an empty list means the link wasn't followed.
    EXPECT_EQ(entries(dir / "link"), "");
    EXPECT_EQ(entries(dir / "folder/b"), "");
    EXPECT_EQ(entries(dir / "missing"), "");
}

} // namespace
} // namespace kestrova::app::test
