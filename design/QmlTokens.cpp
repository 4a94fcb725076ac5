/*
 * Resolves colour tokens against the live appearance, builds fonts from the type scale and
 * assembles the token groups under one owner. A change of Appearance is passed on as
 * ColorTokens::changed, upon which QML bindings read their colours again through resolve.
 */
#include "design/QmlTokens.h"

#include "design/Appearance.h"
#include "design/ColorBlend.h"

namespace kestrova::design {

// Links signal to signal. Appearance must hold the new dark() value before it emits darkChanged,
// since bindings re-read their colours at once.
ColorTokens::ColorTokens(QObject* parent) : QObject(parent) {
    connect(Appearance::instance(), &Appearance::darkChanged, this, &ColorTokens::changed);
}

QColor ColorTokens::resolve(Tokens::ColorToken token) const {
    return Tokens::color(token, Appearance::instance()->dark() ? Tokens::Appearance::dark
                                                               : Tokens::Appearance::light);
}

QColor ColorTokens::named(const QString& name) const {
    const auto token = Tokens::colorToken(name.toStdString());
    return token ? resolve(*token) : QColor(Qt::transparent);
}

// The index must lie within Tokens::typeScale. The size is set in whole pixels with any fraction
// dropped, so 12.5 would become 12.
QFont TypoTokens::font(std::size_t index) {
    const Tokens::TypeStyle& style = Tokens::typeScale[index];
    QFont font(
        QString::fromUtf8(Tokens::textFamily.data(), static_cast<qsizetype>(Tokens::textFamily.size())));
    font.setPixelSize(static_cast<int>(style.size));
    switch (style.weight) {
    case Tokens::FontWeight::regular:
        font.setWeight(QFont::Normal);
        break;
    case Tokens::FontWeight::medium:
        font.setWeight(QFont::Medium);
        break;
    case Tokens::FontWeight::semibold:
        font.setWeight(QFont::DemiBold);
        break;
    case Tokens::FontWeight::bold:
        font.setWeight(QFont::Bold);
        break;
    }
    return font;
}

// Qt reads six numbers per curve segment and starts the first at (0, 0): control points (0.2, 0)
// and (0, 1) give [0.2, 0, 0, 1, 1, 1].
QVariantList MotionTokens::easeBezier() {
    const auto& p = Tokens::Motion::easeControlPoints;
    return {p[0], p[1], p[2], p[3], 1.0, 1.0};
}

TokensSingleton::TokensSingleton(QObject* parent)
    : QObject(parent), m_color(new ColorTokens(this)), m_typo(new TypoTokens(this)),
      m_space(new SpaceTokens(this)), m_radius(new RadiusTokens(this)), m_layout(new LayoutTokens(this)),
      m_motion(new MotionTokens(this)) {}

// The design:: prefix is needed: a bare blended would find this method and call itself.
QColor TokensSingleton::blended(const QColor& receiver, const QColor& other, double fraction) const {
    return design::blended(receiver, other, fraction);
}

QColor TokensSingleton::scaled(const QColor& color, double factor) const {
    return Tokens::scaledOpacity(color, factor);
}

double TokensSingleton::dimmedFigureOpacity() const {
    return design::dimmedFigureOpacity;
}

QColor TokensSingleton::tileShade(bool hovered) const {
    return design::tileShade(hovered);
}

} // namespace kestrova::design
