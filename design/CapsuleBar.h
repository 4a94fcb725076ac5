// A thin bar of coloured parts side by side with 1-point gaps, clipped to a capsule: the storage
// bar and the segment bar draw their parts with it, so the rounded ends cut whatever passes them.
#pragma once

#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrova::design {

class CapsuleBar : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // One width per part, drawn from the leading edge in order.
    Q_PROPERTY(QVariantList widths READ widths WRITE setWidths NOTIFY partsChanged)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY partsChanged)
    Q_PROPERTY(qreal gap READ gap WRITE setGap NOTIFY partsChanged)
    // Width of the capsule the parts are clipped to; negative: the item's width.
    Q_PROPERTY(qreal capsuleWidth READ capsuleWidth WRITE setCapsuleWidth NOTIFY partsChanged)

public:
    explicit CapsuleBar(QQuickItem* parent = nullptr);

    QVariantList widths() const { return m_widths; }
    void setWidths(const QVariantList& widths);
    QVariantList colors() const { return m_colors; }
    void setColors(const QVariantList& colors);
    qreal gap() const { return m_gap; }
    void setGap(qreal gap);
    qreal capsuleWidth() const { return m_capsuleWidth; }
    void setCapsuleWidth(qreal width);

    void paint(QPainter* painter) override;

signals:
    void partsChanged();

private:
    QVariantList m_widths;
    QVariantList m_colors;
    qreal m_gap = 1;
    qreal m_capsuleWidth = -1;
};

} // namespace kestrova::design
