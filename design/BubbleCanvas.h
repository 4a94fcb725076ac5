// The drawing and pointer handling of the bubble map: packs its bubbles into its own size, paints
// them on one canvas and reports hover, open (single click) and up (double click). BubbleMap.qml
// wraps it with the accessibility text.
#pragma once

#include "design/CirclePacker.h"

#include <QJSValue>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace kestrova::design {

class BubbleCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Each entry a map with id, name, bytes, isDir, protected, selected.
    Q_PROPERTY(QVariantList bubbles READ bubbles WRITE setBubbles NOTIFY bubblesChanged)
    // The id the caller considers hovered, or null.
    Q_PROPERTY(QVariant hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    // function(bytes) → text
    Q_PROPERTY(QJSValue formatBytes READ formatBytes WRITE setFormatBytes NOTIFY formatBytesChanged)
    // function(id or null), function(bubble), function()
    Q_PROPERTY(QJSValue hoverAction READ hoverAction WRITE setHoverAction NOTIFY actionsChanged)
    Q_PROPERTY(QJSValue openAction READ openAction WRITE setOpenAction NOTIFY actionsChanged)
    Q_PROPERTY(QJSValue upAction READ upAction WRITE setUpAction NOTIFY actionsChanged)

public:
    explicit BubbleCanvas(QQuickItem* parent = nullptr);

    static Bubble bubbleFrom(const QVariant& value);
    static QVariantMap mapOf(const Bubble& bubble);

    QVariantList bubbles() const { return m_bubbles; }
    void setBubbles(const QVariantList& bubbles);
    QVariant hovered() const { return m_hovered; }
    void setHovered(const QVariant& hovered);
    QJSValue formatBytes() const { return m_formatBytes; }
    void setFormatBytes(const QJSValue& format);
    QJSValue hoverAction() const { return m_hoverAction; }
    void setHoverAction(const QJSValue& action) {
        m_hoverAction = action;
        emit actionsChanged();
    }
    QJSValue openAction() const { return m_openAction; }
    void setOpenAction(const QJSValue& action) {
        m_openAction = action;
        emit actionsChanged();
    }
    QJSValue upAction() const { return m_upAction; }
    void setUpAction(const QJSValue& action) {
        m_upAction = action;
        emit actionsChanged();
    }

    // The circles as drawn, in placement order: maps with id, x, y, r (for tests and the gallery).
    Q_INVOKABLE QVariantList placedCircles();

    void paint(QPainter* painter) override;

signals:
    void bubblesChanged();
    void hoveredChanged();
    void formatBytesChanged();
    void actionsChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const std::vector<CirclePacker::Placed>& layout();
    std::optional<std::int64_t> hoveredId() const;
    QString bytesText(std::int64_t bytes);
    void reportHover(const QPointF& position);
    void call(QJSValue& function, const QJSValueList& arguments);

    QVariantList m_bubbles;
    std::vector<Bubble> m_input;
    QVariant m_hovered;
    QJSValue m_formatBytes;
    QJSValue m_hoverAction;
    QJSValue m_openAction;
    QJSValue m_upAction;
    std::vector<CirclePacker::Placed> m_placed;
    bool m_layoutValid = false;
    // A single click waits out the double-click interval; the circle it opens is the one under
    // the pointer when it was clicked.
    QTimer m_singleClick;
    std::optional<Bubble> m_pendingOpen;
    bool m_releaseEndsDoubleClick = false;
};

} // namespace kestrova::design
