/*
 * Chooses the largest bubbles, places them one by one around the origin in free units, then scales
 * and shifts the whole cluster into the rectangle. Each new circle tries positions around those
 * already placed and takes the free one nearest the origin, so the order by size shapes the
 * result. The hit test and label rules work on the final, scaled radii.
 */
#include "design/CirclePacker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrova::design::CirclePacker {
namespace {

constexpr int candidatesPerCircle = 36;
constexpr double minimumRadius = 6;
constexpr double areaShare = 0.45;
constexpr double fitShare = 0.96;

double finiteNonNegative(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

bool overlapsAny(const std::vector<Placed>& placed, double cx, double cy, double r) {
    // Touching circles do not count as overlapping.
    for (const Placed& q : placed)
        if (q.r + r > std::sqrt((q.x - cx) * (q.x - cx) + (q.y - cy) * (q.y - cy)))
            return true;
    return false;
}

} // namespace

std::vector<Placed> pack(std::span<const Bubble> bubbles, double width, double height, int maxCount) {
    width = finiteNonNegative(width);
    height = finiteNonNegative(height);
    std::vector<const Bubble*> kept;
    for (const Bubble& bubble : bubbles)
        if (bubble.bytes > 0)
            kept.push_back(&bubble);
    // The stable sort keeps equal sizes in input order, so the same input gives the same map.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Bubble* a, const Bubble* b) { return a->bytes > b->bytes; });
    if (maxCount <= 0 || kept.empty())
        return {};
    kept.resize(std::min(kept.size(), static_cast<std::size_t>(maxCount)));

    // Only the kept bubbles count towards the total, which is above zero because each has positive
    // bytes.
    double total = 0;
    for (const Bubble* bubble : kept)
        total += static_cast<double>(bubble->bytes);
    const double area = (width * height) * areaShare;
    auto radius = [&](const Bubble& b) {
        // Sizes 75 and 25 in a 100 by 100 rectangle share an area of 4500, giving radii of about
        // 32.8 and 18.9 before fitting. The minimum makes tiny bubbles larger than their share.
        return std::max(std::sqrt(((static_cast<double>(b.bytes) / total) * area) / std::numbers::pi),
                        minimumRadius);
    };

    std::vector<Placed> placed;
    placed.reserve(kept.size());
    placed.push_back({*kept.front(), 0, 0, radius(*kept.front())});
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const Bubble& b = *kept[i];
        const double r = radius(b);
        std::optional<std::pair<double, double>> best;
        double bestScore = 0;
        for (const Placed& p : placed) {
            for (int k = 0; k < candidatesPerCircle; ++k) {
                const double angle = (static_cast<double>(k) / candidatesPerCircle) * 2 * std::numbers::pi;
                // The extra 1 leaves a gap between neighbours and keeps rounding from making a
                // candidate overlap the circle it is set against.
                const double d = p.r + r + 1;
                const double cx = p.x + std::cos(angle) * d;
                const double cy = p.y + std::sin(angle) * d;
                if (overlapsAny(placed, cx, cy, r))
                    continue;
                const double score = cx * cx + cy * cy;
                // On a tie the earlier candidate stays.
                if (!best || score < bestScore) {
                    best = {cx, cy};
                    bestScore = score;
                }
            }
        }
        // A bubble with no free position is left out, so the result can be shorter than the kept
        // list.
        if (best)
            placed.push_back({b, best->first, best->second, r});
    }

    double minX = placed.front().x - placed.front().r, maxX = placed.front().x + placed.front().r;
    double minY = placed.front().y - placed.front().r, maxY = placed.front().y + placed.front().r;
    for (const Placed& p : placed) {
        minX = std::min(minX, p.x - p.r);
        maxX = std::max(maxX, p.x + p.r);
        minY = std::min(minY, p.y - p.r);
        maxY = std::max(maxY, p.y + p.r);
    }
    // Every radius is at least 6, so neither extent is zero.
    const double scale = std::min(width / (maxX - minX), height / (maxY - minY)) * fitShare;
    // One scale serves both axes, so circles stay round. It applies to radii too: they can end
    // below the minimum, and are 0 in a rectangle without width or height.
    const double cx = (minX + maxX) * 0.5;
    const double cy = (minY + maxY) * 0.5;
    for (Placed& p : placed) {
        p.x = (p.x - cx) * scale + width * 0.5;
        p.y = (p.y - cy) * scale + height * 0.5;
        p.r = p.r * scale;
    }
    return placed;
}

std::optional<std::size_t> hitTest(std::span<const Placed> placed, double x, double y) {
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        if (std::hypot(p.x - x, p.y - y) <= p.r)
            return i;
    }
    return std::nullopt;
}

Labels labels(double radius) {
    // Written as a negation so that a radius that is not a number shows no labels either. A radius
    // of 30 gives sizes 10 and 7.5; from 44 on both are at their caps, 13 and 11.
    if (!(radius > 28))
        return {};
    return {true, std::min(radius / 3, 13.0), std::min(radius * 0.25, 11.0)};
}

QColor fill(const Bubble& bubble) {
    if (bubble.selected)
        return Tokens::scaledOpacity(Tokens::color(Tokens::ColorToken::danger, Tokens::Appearance::light),
                                     0.55);
    QColor shade(Qt::black);
    shade.setAlphaF(bubble.isProtected ? 0.28 : bubble.isDir ? 0.16 : 0.08);
    return shade;
}

} // namespace kestrova::design::CirclePacker
