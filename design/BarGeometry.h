// The widths and points the bars and the sparkline draw, worked out from raw values so that no
// input (not a number, infinite, negative, a zero total) reaches a drawing as a bad length.
#pragma once

#include <QPointF>
#include <QString>

#include <array>
#include <span>
#include <vector>

namespace kestrova::design::BarGeometry {

// A fraction for a progress track: into 0 to 1, anything not a number gives 0.
double unitFraction(double value);
// A length or amount that must be a finite number of zero or more; anything else gives 0.
double nonNegative(double value);

struct StorageBar {
    // In use and not selected, selected, purgeable, free; three 1-point gaps sit between them.
    std::array<double, 4> widths{};
};
inline constexpr double storageGap = 1;
StorageBar storageBar(double used, double selected, double purgeable, double total, double width);
// "Storage: U of T GB used, S GB selected", each figure a whole number truncated toward zero.
QString storageAccessibilityLabel(double used, double total, double selected);

// The value a segment keeps: max(value, 0), with anything not finite as 0.
double segmentValue(double value);
// One width per segment: value × width ÷ max(sum, 1).
std::vector<double> segmentWidths(std::span<const double> values, double width);
inline constexpr double segmentGap = 1;

// The segment legend's items side by side, 8 points apart. So that the legend never runs past the
// edge of its card, the gaps close up to 4 points when that keeps one line, and otherwise items
// move to a new line between items; an item itself is never cut or wrapped. Top-left corners.
inline constexpr double legendGap = 8;
inline constexpr double legendNarrowestGap = 4;
inline constexpr double legendLineGap = 2;
std::vector<QPointF> legendPositions(std::span<const double> itemWidths, double available, double lineHeight);

inline constexpr int sparklineSamples = 60;
inline constexpr double sparklineHeight = 18;
// The points of the line over the last 60 samples, oldest at the left edge; fewer than two points
// draw nothing.
std::vector<QPointF> sparklinePoints(std::span<const double> samples, double width,
                                     double height = sparklineHeight);

} // namespace kestrova::design::BarGeometry
