/*
 * Checks the table that gives each symbol name either a code point of an icon font or a drawing
 * among the program's resources. Names in use must be listed, each once, and unknown ones get the
 * fallback glyph. Font entries are compared with what the font draws for the icon's own name,
 * which needs the font file installed; the other tests do without it.
 */
#include "design/SymbolTable.h"

#include <QFont>
#include <QFile>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrova::design {
namespace {

const QString fontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

// Every symbol name the components and screens draw.
const char* const usedNames[] = {
    "sparkles",
    "trash",
    "shield.lefthalf.filled",
    "bolt",
    "square.grid.2x2",
    "doc.on.doc",
    "circle.hexagongrid",
    "wrench.and.screwdriver",
    "chart.line.uptrend.xyaxis",
    "checkmark",
    "minus",
    "lock.fill",
    "xmark",
    "exclamationmark.triangle.fill",
    "checkmark.circle.fill",
    "info.circle.fill",
    "app.fill",
    "checkmark.shield.fill",
    "lock.shield",
    "star.fill",
    "star",
    "circle.slash",
    "chevron.right",
    "chevron.left",
    "trash.fill",
    "trash.slash",
    "shield",
    "shield.fill",
    "app.badge.checkmark",
    "power",
    "wrench.adjustable",
    "doc.fill",
    "doc.on.doc.fill",
    "doc.badge.gearshape",
    "folder.fill",
    "arrow.down.circle",
    "arrow.down.circle.fill",
    "envelope",
    "brain",
    "clock",
    "calendar",
    "gear",
    "arrow.triangle.2.circlepath",
    "arrow.clockwise",
    "arrow.up.forward.app",
    "list.bullet.indent",
    "eye.slash",
    "magnifyingglass",
    "internaldrive",
    "memorychip",
    "cpu",
    "battery.100.bolt",
    "battery.75percent",
    "network",
    "key",
    "menubar.rectangle",
};

TEST(SymbolTableTest, EveryNameInUseHasItsOwnEntry) {
    // Asks contains, because glyph would answer a missing name with the fallback and hide the gap.
    for (const char* name : usedNames)
        EXPECT_TRUE(SymbolTable::contains(name)) << name;
    std::set<std::string_view> names;
    for (const auto& symbol : SymbolTable::all())
        EXPECT_TRUE(names.insert(symbol.name).second) << "listed twice: " << symbol.name;
}

TEST(SymbolTableTest, AnUnknownNameShowsTheFallbackGlyph) {
    // Lookup is exact: a capital or a trailing space makes a name unknown.
    for (const char* name : {"not.a.symbol", "", "Trash", "trash "}) {
        EXPECT_FALSE(SymbolTable::contains(name)) << name;
        EXPECT_EQ(SymbolTable::glyph(name), QString(QChar(SymbolTable::fallback.codepoint))) << name;
    }
    // Without this, a glyph function that gave the fallback for every name would pass.
    EXPECT_NE(SymbolTable::glyph("trash"), SymbolTable::glyph("not.a.symbol"));
}

// Each code point must be a glyph of the packaged font, and the very glyph the icon's own name
// draws, so a wrong code point cannot slip in as some other icon.
TEST(SymbolTableTest, EveryEntryIsTheNamedIconOfTheFont) {
    if (!QFile::exists(fontFile))
        GTEST_SKIP() << "the icon font is not installed (scripts/setup installs it)";
    const QRawFont raw(fontFile, 24);
    ASSERT_TRUE(raw.isValid());
    // QTextLayout needs a QFont, which is found by family name, so the file must also be known to
    // the system's font database.
    QFont font(raw.familyName());
    font.setPixelSize(24);
    // A copy, so that the fallback goes through the same checks as the table's entries.
    std::vector<SymbolTable::Symbol> entries(SymbolTable::all().begin(), SymbolTable::all().end());
    entries.push_back(SymbolTable::fallback);
    for (const auto& symbol : entries) {
        if (!symbol.drawing.empty())
            continue; // drawn by us, below
        const QString glyph(QChar(symbol.codepoint));
        const auto byCodepoint = raw.glyphIndexesForString(glyph);
        ASSERT_EQ(byCodepoint.size(), 1);
        // Index 0 is a font's missing-glyph slot.
        EXPECT_NE(byCodepoint[0], 0u) << symbol.name << ": no glyph for the code point";

        // The font's ligatures turn an icon's name into a single glyph, so laying the name out as
        // text draws the icon. A name the font doesn't know stays a row of letters with several
        // indexes, which the size check below catches.
        QTextLayout layout(
            QString::fromUtf8(symbol.materialName.data(), qsizetype(symbol.materialName.size())), font);
        layout.beginLayout();
        // Without a line the layout has no glyph runs to read.
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1) << symbol.name;
        ASSERT_EQ(runs[0].glyphIndexes().size(), 1) << symbol.materialName << " is no icon name of the font";
        EXPECT_EQ(runs[0].glyphIndexes()[0], byCodepoint[0]) << symbol.name << " → " << symbol.materialName;
    }
}

// The symbols the font has nothing for are drawings of our own, each shipped in the module.
TEST(SymbolTableTest, DrawnSymbolsComeFromTheModulesResources) {
    for (const char* name : {"lock.shield", "circle.hexagongrid"}) {
        const auto url = SymbolTable::drawing(name);
        ASSERT_FALSE(url.isEmpty()) << name;
        // Turns a resource URL into the path QFile takes: mid(4) drops "qrc:", and the colon in
        // front makes ":/…".
        EXPECT_TRUE(QFile::exists(":" + url.mid(4))) << url.toStdString();
        // A drawn symbol has no glyph, not even the fallback, and a font symbol such as "trash"
        // has no drawing.
        EXPECT_TRUE(SymbolTable::glyph(name).isEmpty()) << name;
    }
    EXPECT_TRUE(SymbolTable::drawing("trash").isEmpty());
}

// A ".fill" name draws a filled glyph and the plain name an outline, where the font has both.
TEST(SymbolTableTest, FilledAndOutlinedNamesDrawDifferentGlyphs) {
    // Two names both missing from the table would share the fallback glyph and so fail here as
    // well.
    for (const auto& [plain, filled] : {std::pair{"trash", "trash.fill"},
                                        {"star", "star.fill"},
                                        {"doc.on.doc", "doc.on.doc.fill"},
                                        {"arrow.down.circle", "arrow.down.circle.fill"}})
        EXPECT_NE(SymbolTable::glyph(plain), SymbolTable::glyph(filled)) << plain;
}

} // namespace
} // namespace kestrova::design
