// Packs the children of one disk-map folder into non-overlapping circles whose areas follow their
// sizes, fitted and centred in a rectangle; plus the rules the bubble map draws and hit-tests by.
#pragma once

#include "design/Tokens.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrova::design {

struct Bubble {
    std::int64_t id = 0;
    QString name;
    std::int64_t bytes = 0;
    bool isDir = false;
    bool isProtected = false; // "protected" is a keyword here
    bool selected = false;

    bool operator==(const Bubble&) const = default;
};

namespace CirclePacker {

struct Placed {
    Bubble bubble;
    double x = 0;
    double y = 0;
    double r = 0;
};

// The map's own limit: only the 40 largest bubbles are drawn.
inline constexpr int mapMaxCount = 40;

// Pure and deterministic. Bubbles with no positive size are left out; a maxCount of zero or less
// packs nothing; a size that is negative or not a number counts as zero.
std::vector<Placed> pack(std::span<const Bubble> bubbles, double width, double height, int maxCount);

// The first circle in placement order whose centre is at most r from the point (edge inside).
std::optional<std::size_t> hitTest(std::span<const Placed> placed, double x, double y);

struct Labels {
    bool shown = false;
    double nameSize = 0;  // semibold, centred 6 above the centre
    double bytesSize = 0; // regular, centred 9 below the centre
};
Labels labels(double radius);

// Selected before protected before folder before file. The map's card is the same tint in both
// appearances, so the fills are too: the danger colour of the light appearance for a selected
// bubble, shades of black for the rest (darkest when protected, lightest for a file), dark enough
// that both label lines, set in the on-tint colour, read at 4.5:1 on each.
QColor fill(const Bubble& bubble);

} // namespace CirclePacker
} // namespace kestrova::design
