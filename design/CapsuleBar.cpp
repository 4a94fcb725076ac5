/*
 * Fills one rectangle per part, left to right, under a rounded clip; each setter stores its value,
 * emits the shared signal and asks for a repaint.
 */
#include "design/CapsuleBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrova::design {

CapsuleBar::CapsuleBar(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void CapsuleBar::setWidths(const QVariantList& widths) {
    m_widths = widths;
    emit partsChanged();
    update();
}

void CapsuleBar::setColors(const QVariantList& colors) {
    m_colors = colors;
    emit partsChanged();
    update();
}

void CapsuleBar::setGap(qreal gap) {
    m_gap = gap;
    emit partsChanged();
    update();
}

void CapsuleBar::setCapsuleWidth(qreal width) {
    m_capsuleWidth = width;
    emit partsChanged();
    update();
}

void CapsuleBar::paint(QPainter* painter) {
    // A width beyond the item is cut to the item's own, and 0 draws nothing.
    const qreal capsule = m_capsuleWidth < 0 ? width() : std::min<qreal>(m_capsuleWidth, width());
    if (capsule <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, capsule, height()), height() / 2, height() / 2);
    painter->setClipPath(clip);
    painter->setPen(Qt::NoPen);
    qreal x = 0;
    for (qsizetype i = 0; i < m_widths.size(); ++i) {
        const qreal w = std::max<qreal>(0, m_widths[i].toReal());
        // An empty part or one without a colour is not drawn but still moves x on: widths 10, 0, 5
        // with gap 1 start at 0, 11 and 12.
        if (w > 0 && i < m_colors.size())
            painter->fillRect(QRectF(x, 0, w, height()), m_colors[i].value<QColor>());
        x += w + m_gap;
    }
}

} // namespace kestrova::design
