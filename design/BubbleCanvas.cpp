/*
 * Turns a list of maps into packed circles, paints them, and passes pointer events on to three
 * script functions. New bubbles or a new size only mark the layout stale; the next paint, hover,
 * click or placedCircles call packs again, so drawing and hit-testing use the same circles. Hover
 * makes a round trip: the hover action reports an id, and the highlight changes once the caller
 * sets hovered. A click parks its folder in m_pendingOpen until the timer fires, unless a double
 * click stops the timer first and goes up instead.
 */
#include "design/BubbleCanvas.h"

#include "design/Appearance.h"
#include "design/QmlTokens.h"
#include "design/Tokens.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QStyleHints>

namespace kestrova::design {
namespace {

Tokens::Appearance currentAppearance() {
    return Appearance::instance()->dark() ? Tokens::Appearance::dark : Tokens::Appearance::light;
}

QColor tokenColor(Tokens::ColorToken token) {
    return Tokens::color(token, currentAppearance());
}

void drawCentred(QPainter* painter, const QPointF& centre, const QString& text) {
    // A wide box centred on the point: the label is centred there and never clipped to the circle.
    constexpr double half = 2000;
    painter->drawText(QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half), Qt::AlignCenter,
                      text);
}

} // namespace

BubbleCanvas::BubbleCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // A Qt Quick item gets neither hover events nor mouse buttons until it asks for them.
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    m_singleClick.setSingleShot(true);
    connect(&m_singleClick, &QTimer::timeout, this, [this] {
        // The timer also runs after clicks that open nothing, which leave this empty.
        if (!m_pendingOpen)
            return;
        // The bubble is copied out and the pending slot cleared before the script runs, so
        // whatever the script does meets a finished click.
        const QVariantMap bubble = mapOf(*m_pendingOpen);
        m_pendingOpen.reset();
        // An item that belongs to no QML engine cannot build a script object; the action then gets
        // undefined.
        QQmlEngine* engine = qmlEngine(this);
        call(m_openAction, {engine != nullptr ? engine->toScriptValue(bubble) : QJSValue()});
    });
    // Colours are looked up during paint, so a change of appearance needs a repaint but no new
    // layout.
    connect(Appearance::instance(), &Appearance::darkChanged, this, [this] { update(); });
}

// A missing key gives zero, empty text or false; an entry without bytes therefore reads as size 0,
// which the packer leaves out.
Bubble BubbleCanvas::bubbleFrom(const QVariant& value) {
    const QVariantMap map = value.toMap();
    Bubble bubble;
    bubble.id = map.value(QStringLiteral("id")).toLongLong();
    bubble.name = map.value(QStringLiteral("name")).toString();
    bubble.bytes = map.value(QStringLiteral("bytes")).toLongLong();
    bubble.isDir = map.value(QStringLiteral("isDir")).toBool();
    bubble.isProtected = map.value(QStringLiteral("protected")).toBool();
    bubble.selected = map.value(QStringLiteral("selected")).toBool();
    return bubble;
}

// Uses the same keys as bubbleFrom, so the two must change together. The numbers are given as
// qint64 because std::int64_t may be long, for which QVariant has no constructor.
QVariantMap BubbleCanvas::mapOf(const Bubble& bubble) {
    return {{QStringLiteral("id"), QVariant::fromValue<qint64>(bubble.id)},
            {QStringLiteral("name"), bubble.name},
            {QStringLiteral("bytes"), QVariant::fromValue<qint64>(bubble.bytes)},
            {QStringLiteral("isDir"), bubble.isDir},
            {QStringLiteral("protected"), bubble.isProtected},
            {QStringLiteral("selected"), bubble.selected}};
}

// Keeps the maps as given for the property and a decoded copy for the packer. A click still
// waiting to open holds its own copy of its bubble, so replacing the list does not change what it
// opens.
void BubbleCanvas::setBubbles(const QVariantList& bubbles) {
    m_bubbles = bubbles;
    m_input.clear();
    m_input.reserve(static_cast<std::size_t>(bubbles.size()));
    for (const QVariant& value : bubbles)
        m_input.push_back(bubbleFrom(value));
    m_layoutValid = false;
    emit bubblesChanged();
    update();
}

void BubbleCanvas::setHovered(const QVariant& hovered) {
    // Hover is reported on each pointer move; without this test a caller that writes the id
    // straight back would cause a repaint every time.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
    update();
}

void BubbleCanvas::setFormatBytes(const QJSValue& format) {
    m_formatBytes = format;
    emit formatBytesChanged();
    update();
}

void BubbleCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Circles are held in the item's own coordinates, so moving the item keeps them valid.
    if (newGeometry.size() != oldGeometry.size())
        m_layoutValid = false;
}

// The returned reference is to m_placed, whose contents change at the next repack; setBubbles
// alone leaves them as they are.
const std::vector<CirclePacker::Placed>& BubbleCanvas::layout() {
    if (!m_layoutValid) {
        m_placed = CirclePacker::pack(m_input, width(), height(), CirclePacker::mapMaxCount);
        m_layoutValid = true;
    }
    return m_placed;
}

QVariantList BubbleCanvas::placedCircles() {
    QVariantList circles;
    for (const CirclePacker::Placed& p : layout())
        circles << QVariantMap{{QStringLiteral("id"), QVariant::fromValue<qint64>(p.bubble.id)},
                               {QStringLiteral("x"), p.x},
                               {QStringLiteral("y"), p.y},
                               {QStringLiteral("r"), p.r}};
    return circles;
}

// Absence is nullopt rather than 0, so that 0 can be an id. A value that does not convert to a
// number counts as no hover.
std::optional<std::int64_t> BubbleCanvas::hoveredId() const {
    if (!m_hovered.isValid() || m_hovered.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 id = m_hovered.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(id) : std::nullopt;
}

QString BubbleCanvas::bytesText(std::int64_t bytes) {
    if (!m_formatBytes.isCallable())
        return QString::number(bytes);
    // Script numbers are doubles, so sizes are exact up to 2^53 bytes.
    return m_formatBytes.call({QJSValue(static_cast<double>(bytes))}).toString();
}

void BubbleCanvas::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const auto hovered = hoveredId();
    QFont nameFont = TypoTokens::font(0);
    nameFont.setWeight(QFont::DemiBold);
    QFont bytesFont = TypoTokens::font(0);
    bytesFont.setWeight(QFont::Normal);
    for (const CirclePacker::Placed& p : layout()) {
        const QRectF circle(p.x - p.r, p.y - p.r, 2 * p.r, 2 * p.r);
        painter->setPen(Qt::NoPen);
        painter->setBrush(CirclePacker::fill(p.bubble));
        painter->drawEllipse(circle);
        const bool isHovered = hovered && *hovered == p.bubble.id;
        // The outline is a second ellipse without a brush: the fills are translucent, and filling
        // twice would darken them.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(
            QPen(tokenColor(isHovered ? Tokens::ColorToken::onTint : Tokens::ColorToken::glassBorder),
                 isHovered ? 2.0 : 1.0));
        painter->drawEllipse(circle);
        const CirclePacker::Labels labels = CirclePacker::labels(p.r);
        if (!labels.shown)
            continue;
        // QFont takes whole pixel sizes above zero: a radius of 30 gives 10 and 7.5, set as 10 and
        // 8 pixels.
        nameFont.setPixelSize(qMax(1, qRound(labels.nameSize)));
        painter->setFont(nameFont);
        painter->setPen(tokenColor(Tokens::ColorToken::onTint));
        drawCentred(painter, {p.x, p.y - 6}, p.bubble.name);
        bytesFont.setPixelSize(qMax(1, qRound(labels.bytesSize)));
        painter->setFont(bytesFont);
        painter->setPen(tokenColor(Tokens::ColorToken::onTint));
        drawCentred(painter, {p.x, p.y + 9}, bytesText(p.bubble.bytes));
    }
}

// An action that was never set is skipped. The result is dropped, including an error the script
// throws.
void BubbleCanvas::call(QJSValue& function, const QJSValueList& arguments) {
    if (function.isCallable())
        function.call(arguments);
}

void BubbleCanvas::reportHover(const QPointF& position) {
    const auto& placed = layout();
    const auto index = CirclePacker::hitTest(placed, position.x(), position.y());
    // The test is whether an index exists, not its value, so a hit on circle 0 counts. Empty space
    // is reported as null.
    call(m_hoverAction,
         {index ? QJSValue(static_cast<double>(placed[*index].bubble.id)) : QJSValue(QJSValue::NullValue)});
}

void BubbleCanvas::hoverEnterEvent(QHoverEvent* event) {
    reportHover(event->position());
}

void BubbleCanvas::hoverMoveEvent(QHoverEvent* event) {
    reportHover(event->position());
}

void BubbleCanvas::hoverLeaveEvent(QHoverEvent*) {
    // Without this the last circle would stay highlighted after the pointer has gone.
    call(m_hoverAction, {QJSValue(QJSValue::NullValue)});
}

void BubbleCanvas::mousePressEvent(QMouseEvent* event) {
    // Only an item that accepts the press is sent the release, where clicks are handled.
    event->accept();
}

void BubbleCanvas::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Qt sends press, release, double click, release. This last release must not start another
    // click after the double click has already gone up.
    if (m_releaseEndsDoubleClick) {
        m_releaseEndsDoubleClick = false;
        return;
    }
    // The circle under the pointer now, not whatever the caller last heard was hovered.
    const auto& placed = layout();
    const auto index = CirclePacker::hitTest(placed, event->position().x(), event->position().y());
    // Each click replaces the one before: a click on a file, a protected folder or empty space
    // cancels an open still waiting, and start() begins the interval afresh.
    m_pendingOpen.reset();
    if (index && placed[*index].bubble.isDir && !placed[*index].bubble.isProtected)
        m_pendingOpen = placed[*index].bubble;
    m_singleClick.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void BubbleCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    // The first release of the pair has already started the timer and may have parked a folder;
    // both are undone before the script runs, or the folder would open after going up.
    m_singleClick.stop();
    m_pendingOpen.reset();
    m_releaseEndsDoubleClick = true;
    call(m_upAction, {});
}

} // namespace kestrova::design
