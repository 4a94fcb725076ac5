/*
 * Works out bar, legend and sparkline geometry as pure functions with no shared state. Inputs pass
 * through nonNegative() or unitFraction() before they are used, so the sums and divisions that
 * follow start from finite numbers.
 */
#include "design/BarGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrova::design::BarGeometry {
namespace {

// Truncated toward zero; a negative or undefined amount reads as 0, an endless one as the largest.
long long wholeAmount(double value) {
    if (std::isnan(value) || value <= 0)
        return 0;
    // Just below the largest long long, about 9.22e18, because converting a double beyond the
    // range is undefined.
    constexpr double largest = 9.2e18;
    return static_cast<long long>(std::min(std::trunc(value), largest));
}

} // namespace

double unitFraction(double value) {
    // NaN compares false with everything, so clamp would hand it back unchanged. Infinity needs no
    // case of its own and becomes 1.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

double nonNegative(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

StorageBar storageBar(double used, double selected, double purgeable, double total, double width) {
    used = nonNegative(used);
    selected = nonNegative(selected);
    purgeable = nonNegative(purgeable);
    total = nonNegative(total);
    width = nonNegative(width);
    StorageBar bar;
    // With used 60, selected 20, purgeable 10, total 100 and width 200 the first three are 80, 40
    // and 20. The free part gets 200 - 140 - 3 = 57. A zero total leaves the first three at 0.
    if (total > 0) {
        // Whatever passes the right end is cut off by the capsule, so nothing needs to be wider.
        bar.widths[0] = std::min(std::max(0.0, used - selected) * width / total, width);
        bar.widths[1] = std::min(selected * width / total, width);
        bar.widths[2] = std::min(width * purgeable / total, width);
    }
    bar.widths[3] = std::max(0.0, width - bar.widths[0] - bar.widths[1] - bar.widths[2] - 3 * storageGap);
    return bar;
}

QString storageAccessibilityLabel(double used, double total, double selected) {
    return QStringLiteral("Storage: %1 of %2 GB used, %3 GB selected")
        .arg(wholeAmount(used))
        .arg(wholeAmount(total))
        .arg(wholeAmount(selected));
}

double segmentValue(double value) {
    return nonNegative(value);
}

std::vector<double> segmentWidths(std::span<const double> values, double width) {
    width = nonNegative(width);
    double sum = 0;
    for (double value : values)
        sum += segmentValue(value);
    // The floor of 1 avoids dividing by zero and keeps small sums from filling the bar: values 0.2
    // and 0.3 at width 100 give 20 and 30.
    const double total = std::max(sum, 1.0);
    std::vector<double> widths;
    widths.reserve(values.size());
    for (double value : values)
        widths.push_back(std::max(0.0, segmentValue(value) * width / total));
    return widths;
}

std::vector<QPointF> legendPositions(std::span<const double> itemWidths, double available,
                                     double lineHeight) {
    available = nonNegative(available);
    lineHeight = nonNegative(lineHeight);
    std::vector<QPointF> positions;
    positions.reserve(itemWidths.size());
    double sum = 0;
    for (double width : itemWidths)
        sum += nonNegative(width);
    const auto gaps = static_cast<double>(itemWidths.size() > 1 ? itemWidths.size() - 1 : 0);
    double gap = legendGap;
    bool oneLine = sum + gaps * legendGap <= available;
    // Three items of 40 in 130 need 136 with full gaps but 128 with the narrowest, so the gap
    // becomes (130 - 120) / 2 = 5 and the items start at 0, 45 and 90.
    if (!oneLine && gaps > 0 && sum + gaps * legendNarrowestGap <= available) {
        gap = (available - sum) / gaps;
        oneLine = true;
    }
    double x = 0;
    double y = 0;
    for (double width : itemWidths) {
        width = nonNegative(width);
        // Once one line is settled, rounding in x must not cause a wrap, hence the oneLine test.
        // The x > 0 test keeps an item wider than the space from leaving an empty line before it.
        if (!oneLine && x > 0 && x + width > available) {
            x = 0;
            y += lineHeight + legendLineGap;
        }
        positions.emplace_back(x, y);
        x += width + gap;
    }
    return positions;
}

std::vector<QPointF> sparklinePoints(std::span<const double> samples, double width, double height) {
    width = nonNegative(width);
    height = nonNegative(height);
    // Only the newest samples are kept: of 70, the first 10 are dropped.
    if (samples.size() > static_cast<std::size_t>(sparklineSamples))
        samples = samples.last(sparklineSamples);
    const auto m = samples.size();
    std::vector<QPointF> points;
    if (m < 2)
        return points;
    // There is one step fewer than there are points, so three samples at width 60 lie at 0, 30 and
    // 60. In the loop y is turned over, as it grows downward: a sample of 1 is at the top.
    const double step = width / (static_cast<double>(std::max<std::size_t>(m, 2)) - 1);
    points.reserve(m);
    for (std::size_t k = 0; k < m; ++k)
        points.emplace_back(static_cast<double>(k) * step, height * (1 - unitFraction(samples[k])));
    return points;
}

} // namespace kestrova::design::BarGeometry
