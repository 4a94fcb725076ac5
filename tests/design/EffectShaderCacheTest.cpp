// The effects' shader files a full disk left empty or cut are taken away at the start, so that the
// effects build them again; whole ones, and whatever else is in the folder, stay.
#include "design/EffectShaderCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fstream>
#include <sys/stat.h>

namespace kestrova::design {
namespace {

namespace fs = std::filesystem;

// A shader file as the effects write one: a serialised shader, compressed by Qt.
QByteArray shaderFile() {
    QByteArray shader;
    for (int i = 0; i < 400; ++i)
        shader += "layout(location = 0) out vec4 fragColor; // " + QByteArray::number(i) + "\n";
    return qCompress(shader);
}

TEST(EffectShaderCacheTest, OnlyAWholeCompressedShaderIsWhole) {
    const QByteArray whole = shaderFile();
    QByteArray longer = whole;
    longer[3] = static_cast<char>(longer[3] + 1);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool whole;
    } const cases[] = {
        {"whole", whole, true},
        {"empty", {}, false},
        {"only the length", whole.left(4), false},
        {"cut in the middle", whole.left(whole.size() / 2), false},
        {"cut by one byte", whole.chopped(1), false},
        {"a length it does not give", longer, false},
        {"bytes after the end", whole + "x", false},
        {"no compressed stream", QByteArray("\0\0\0\x10not a shader at all", 23), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EffectShaderCache::whole(c.bytes), c.whole) << c.name;
}

TEST(EffectShaderCacheTest, MendTakesAwayOnlyTheShaderFilesThatAreNotWhole) {
    test::TempDir dir("effect-shaders");
    const QByteArray whole = shaderFile();
    auto write = [&](const char* name, const QByteArray& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(bytes.constData(), bytes.size());
    };
    write("whole.qsb", whole);
    write("empty.qsb", {});
    write("cut.qsb", whole.left(whole.size() - 10));
    write("notes.txt", {});
    ::mkfifo((dir / "pipe.qsb").c_str(), 0600);
    fs::create_symlink(dir / "empty-elsewhere", dir / "link.qsb");
    write("empty-elsewhere", {});

    EXPECT_EQ(EffectShaderCache::mend(QString::fromStdString(dir.path().string())), 2);
    for (const char* kept : {"whole.qsb", "notes.txt", "pipe.qsb", "link.qsb", "empty-elsewhere"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
    for (const char* taken : {"empty.qsb", "cut.qsb"})
        EXPECT_FALSE(fs::exists(dir / taken)) << taken;
    EXPECT_EQ(EffectShaderCache::mend(QString::fromStdString((dir / "none").string())), 0);
}

} // namespace
} // namespace kestrova::design
