/*
 * Answers QML's geometry and health questions by forwarding to BarGeometry, MenuPlacement and
 * HealthScores and translating at the border: lists become vectors of doubles on the way in,
 * widths and points become QVariantList on the way out, and texts cross as UTF-8. The sole state
 * is the cache of digit widths. The other methods are const and work from their arguments, so the
 * order of calls does not matter.
 */
#include "design/QmlGeometry.h"
#include "design/QtText.h"

#include "design/BarGeometry.h"
#include "design/HealthScore.h"
#include "design/MenuPlacement.h"

#include <QFontMetricsF>
#include <QPointF>

#include <algorithm>
#include <vector>

namespace kestrova::design {
namespace {

// A value that does not convert becomes 0 in place instead of being skipped, so the later values
// keep their index: [3, "x", 5] gives {3, 0, 5}.
std::vector<double> numbers(const QVariantList& list) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& item : list) {
        bool ok = false;
        const double value = item.toDouble(&ok);
        values.push_back(ok ? value : 0.0);
    }
    return values;
}

// Folds an unrecognised text into the unknown verdict, so healthLabel and healthTone always have a
// score to look up.
HealthScore score(const QString& rawValue) {
    return HealthScores::fromRawValue(rawValue.toStdString()).value_or(HealthScore::unknown);
}

using qt::text;

} // namespace

double GeometrySingleton::unitFraction(double value) const {
    return BarGeometry::unitFraction(value);
}

double GeometrySingleton::amount(double value) const {
    return BarGeometry::nonNegative(value);
}

QVariantList GeometrySingleton::storageWidths(double used, double selected, double purgeable, double total,
                                              double width) const {
    QVariantList widths;
    for (double w : BarGeometry::storageBar(used, selected, purgeable, total, width).widths)
        widths << w;
    return widths;
}

QString GeometrySingleton::storageLabel(double used, double total, double selected) const {
    return BarGeometry::storageAccessibilityLabel(used, total, selected);
}

double GeometrySingleton::segmentValue(double value) const {
    return BarGeometry::segmentValue(value);
}

QVariantList GeometrySingleton::segmentWidths(const QVariantList& values, double width) const {
    QVariantList widths;
    for (double w : BarGeometry::segmentWidths(numbers(values), width))
        widths << w;
    return widths;
}

QVariantList GeometrySingleton::legendPositions(const QVariantList& itemWidths, double available,
                                                double lineHeight) const {
    QVariantList positions;
    for (const QPointF& point : BarGeometry::legendPositions(numbers(itemWidths), available, lineHeight))
        positions << point;
    return positions;
}

QVariantList GeometrySingleton::sparklinePoints(const QVariantList& samples, double width,
                                                double height) const {
    QVariantList points;
    for (const QPointF& point : BarGeometry::sparklinePoints(numbers(samples), width, height))
        points << point;
    return points;
}

QPointF GeometrySingleton::menuOrigin(const QRectF& opener, const QSizeF& size, const QRectF& bounds) const {
    return MenuPlacement::origin(opener, size, bounds);
}

// Not const, because a miss stores its result in digitWidths_; a hit returns before any font
// metrics are built. With digits between 7 and 8.5 wide the result is 8.5.
double GeometrySingleton::digitWidth(const QFont& font) {
    const QString key = font.key();
    if (auto known = digitWidths_.constFind(key); known != digitWidths_.constEnd())
        return *known;
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QString(QChar(digit))));
    digitWidths_.insert(key, widest);
    return widest;
}

// Asks fromRawValue directly, since score() would turn a failed lookup into a valid verdict.
bool GeometrySingleton::isHealthScore(const QString& rawValue) const {
    return HealthScores::fromRawValue(rawValue.toStdString()).has_value();
}

QString GeometrySingleton::healthLabel(const QString& rawValue) const {
    return text(HealthScores::label(score(rawValue)));
}

// The tone's numeric value is the index into colorTable, so the two must keep the same order.
QString GeometrySingleton::healthTone(const QString& rawValue) const {
    return text(Tokens::colorTable()[static_cast<std::size_t>(HealthScores::tone(score(rawValue)))].name);
}

} // namespace kestrova::design
