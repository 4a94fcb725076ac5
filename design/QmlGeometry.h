// The QML face of the computed geometry: bar widths, the sparkline's points, progress fractions,
// the storage bar's accessibility text, where a menu opens and the health verdicts.
#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrova::design {

class GeometrySingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Geometry)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE double unitFraction(double value) const;
    // An amount that must be finite and not negative; anything else is 0.
    Q_INVOKABLE double amount(double value) const;
    // Widths of the used, selected, purgeable and free parts.
    Q_INVOKABLE QVariantList storageWidths(double used, double selected, double purgeable, double total,
                                           double width) const;
    Q_INVOKABLE QString storageLabel(double used, double total, double selected) const;
    Q_INVOKABLE double segmentValue(double value) const;
    Q_INVOKABLE QVariantList segmentWidths(const QVariantList& values, double width) const;
    // Top-left corners of the segment legend's items, kept within `available`.
    Q_INVOKABLE QVariantList legendPositions(const QVariantList& itemWidths, double available,
                                             double lineHeight) const;
    // Points (x, y) of the sparkline, or nothing when fewer than two samples count.
    Q_INVOKABLE QVariantList sparklinePoints(const QVariantList& samples, double width, double height) const;

    // The top-left corner of a menu of `size` opened from `opener`, inside `bounds`.
    Q_INVOKABLE QPointF menuOrigin(const QRectF& opener, const QSizeF& size, const QRectF& bounds) const;

    // The advance of the font's widest digit, which every digit of a figure takes; measured once
    // per font, since a list makes a figure for every row it shows.
    Q_INVOKABLE double digitWidth(const QFont& font);

    // The health verdicts by raw value; an unknown text reads as "unknown".
    Q_INVOKABLE bool isHealthScore(const QString& rawValue) const;
    Q_INVOKABLE QString healthLabel(const QString& rawValue) const;
    // The name of the colour token of the verdict's dot.
    Q_INVOKABLE QString healthTone(const QString& rawValue) const;

private:
    QHash<QString, double> digitWidths_; // by QFont::key()
};

} // namespace kestrova::design
