// The QML face of the design tokens: one singleton, Tokens, with the groups color, typo, space,
// radius, layout and motion (QML names groups in lower case). Colours resolve for the current
// appearance and notify when it changes; everything else is constant.
#pragma once

#include "design/Tokens.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrova::design {

// Gives QML one property per colour token, each read through a getter that calls resolve, so no
// colour is stored here. A new colour needs its Tokens::ColorToken value, a property and a getter;
// the property must name changed as its NOTIFY signal, or bindings to it would keep the old colour
// after the appearance switches. QML_ANONYMOUS keeps QML from creating the type by name, so it is
// reached through TokensSingleton.
class ColorTokens : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor bg READ bg NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceSelected READ surfaceSelected NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderInput READ borderInput NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY changed)
    Q_PROPERTY(QColor textFaint READ textFaint NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor onDanger READ onDanger NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor onTint READ onTint NOTIFY changed)
    Q_PROPERTY(QColor onTintMuted READ onTintMuted NOTIFY changed)
    Q_PROPERTY(QColor onTintFaint READ onTintFaint NOTIFY changed)
    Q_PROPERTY(QColor glass READ glass NOTIFY changed)
    Q_PROPERTY(QColor glassBorder READ glassBorder NOTIFY changed)
    Q_PROPERTY(QColor tintOmnisweep READ tintOmnisweep NOTIFY changed)
    Q_PROPERTY(QColor tintCleanup READ tintCleanup NOTIFY changed)
    Q_PROPERTY(QColor tintProtection READ tintProtection NOTIFY changed)
    Q_PROPERTY(QColor tintPerformance READ tintPerformance NOTIFY changed)
    Q_PROPERTY(QColor tintApplications READ tintApplications NOTIFY changed)
    Q_PROPERTY(QColor tintClutter READ tintClutter NOTIFY changed)
    Q_PROPERTY(QColor tintOrbiscope READ tintOrbiscope NOTIFY changed)
    Q_PROPERTY(QColor tintCloud READ tintCloud NOTIFY changed)
    Q_PROPERTY(QColor tintActivity READ tintActivity NOTIFY changed)
    Q_PROPERTY(QColor buttonLight READ buttonLight NOTIFY changed)
    Q_PROPERTY(QColor onButtonLight READ onButtonLight NOTIFY changed)
    Q_PROPERTY(QColor buttonLightHover READ buttonLightHover NOTIFY changed)
    Q_PROPERTY(QColor onTintWarning READ onTintWarning NOTIFY changed)
    Q_PROPERTY(QColor onTintSuccess READ onTintSuccess NOTIFY changed)
    Q_PROPERTY(QColor onTintDanger READ onTintDanger NOTIFY changed)

public:
    // Subscribes to the shared Appearance with this object as receiver, so Qt drops the connection
    // when the object is destroyed.
    explicit ColorTokens(QObject* parent = nullptr);

    // The pattern for all the getters below: the colour is worked out on each read. When the
    // appearance turns dark, changed fires, a binding on bg calls this again, and resolve now
    // picks the dark value. A cached colour would have to be refreshed before changed is emitted.
    QColor bg() const { return resolve(Tokens::ColorToken::bg); }
    QColor surface() const { return resolve(Tokens::ColorToken::surface); }
    QColor surfaceSelected() const { return resolve(Tokens::ColorToken::surfaceSelected); }
    QColor border() const { return resolve(Tokens::ColorToken::border); }
    QColor borderInput() const { return resolve(Tokens::ColorToken::borderInput); }
    QColor text() const { return resolve(Tokens::ColorToken::text); }
    QColor textMuted() const { return resolve(Tokens::ColorToken::textMuted); }
    QColor textFaint() const { return resolve(Tokens::ColorToken::textFaint); }
    QColor accent() const { return resolve(Tokens::ColorToken::accent); }
    QColor accentHover() const { return resolve(Tokens::ColorToken::accentHover); }
    QColor onAccent() const { return resolve(Tokens::ColorToken::onAccent); }
    QColor accentSoft() const { return resolve(Tokens::ColorToken::accentSoft); }
    QColor danger() const { return resolve(Tokens::ColorToken::danger); }
    QColor onDanger() const { return resolve(Tokens::ColorToken::onDanger); }
    QColor success() const { return resolve(Tokens::ColorToken::success); }
    QColor warning() const { return resolve(Tokens::ColorToken::warning); }
    QColor onTint() const { return resolve(Tokens::ColorToken::onTint); }
    QColor onTintMuted() const { return resolve(Tokens::ColorToken::onTintMuted); }
    QColor onTintFaint() const { return resolve(Tokens::ColorToken::onTintFaint); }
    QColor glass() const { return resolve(Tokens::ColorToken::glass); }
    QColor glassBorder() const { return resolve(Tokens::ColorToken::glassBorder); }
    // The tints follow the current appearance like the other colours, while ModulesSingleton::tint
    // asks for the light value outright. The two agree only as long as a tint token has the same
    // colour in both appearances.
    QColor tintOmnisweep() const { return resolve(Tokens::ColorToken::tintOmnisweep); }
    QColor tintCleanup() const { return resolve(Tokens::ColorToken::tintCleanup); }
    QColor tintProtection() const { return resolve(Tokens::ColorToken::tintProtection); }
    QColor tintPerformance() const { return resolve(Tokens::ColorToken::tintPerformance); }
    QColor tintApplications() const { return resolve(Tokens::ColorToken::tintApplications); }
    QColor tintClutter() const { return resolve(Tokens::ColorToken::tintClutter); }
    QColor tintOrbiscope() const { return resolve(Tokens::ColorToken::tintOrbiscope); }
    QColor tintCloud() const { return resolve(Tokens::ColorToken::tintCloud); }
    QColor tintActivity() const { return resolve(Tokens::ColorToken::tintActivity); }
    QColor buttonLight() const { return resolve(Tokens::ColorToken::buttonLight); }
    QColor onButtonLight() const { return resolve(Tokens::ColorToken::onButtonLight); }
    QColor buttonLightHover() const { return resolve(Tokens::ColorToken::buttonLightHover); }
    QColor onTintWarning() const { return resolve(Tokens::ColorToken::onTintWarning); }
    QColor onTintSuccess() const { return resolve(Tokens::ColorToken::onTintSuccess); }
    QColor onTintDanger() const { return resolve(Tokens::ColorToken::onTintDanger); }

    // A token by its name (for tables that name their colour); an unknown name is transparent.
    Q_INVOKABLE QColor named(const QString& name) const;

signals:
    // Shared by every colour property, so one emission makes QML read all bound colours again,
    // including those whose value is the same in both appearances.
    void changed();

private:
    // The single place where a token meets the appearance; the getters and named() both go through
    // it, so a change to how colours are chosen belongs here.
    QColor resolve(Tokens::ColorToken token) const;
};

// Offers each text style as a pair: a QFont, and a line height beside it because QFont has no
// field for one. Both halves come from the same entry of Tokens::typeScale, found by a fixed index
// from 0 to 8. Inserting or moving an entry in that table would silently give these names another
// style, so the indices below must change along with it.
class TypoTokens : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    Q_PROPERTY(qreal captionLine READ captionLine CONSTANT)
    Q_PROPERTY(QFont footnote READ footnote CONSTANT)
    Q_PROPERTY(qreal footnoteLine READ footnoteLine CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(qreal bodyLine READ bodyLine CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    Q_PROPERTY(qreal headlineLine READ headlineLine CONSTANT)
    Q_PROPERTY(QFont title3 READ title3 CONSTANT)
    Q_PROPERTY(qreal title3Line READ title3Line CONSTANT)
    Q_PROPERTY(QFont title2 READ title2 CONSTANT)
    Q_PROPERTY(qreal title2Line READ title2Line CONSTANT)
    Q_PROPERTY(QFont title1 READ title1 CONSTANT)
    Q_PROPERTY(qreal title1Line READ title1Line CONSTANT)
    Q_PROPERTY(QFont display READ display CONSTANT)
    Q_PROPERTY(qreal displayLine READ displayLine CONSTANT)
    Q_PROPERTY(QFont stat READ stat CONSTANT)
    Q_PROPERTY(qreal statLine READ statLine CONSTANT)
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    using QObject::QObject;
    // Builds a new QFont on each read. CONSTANT still holds, since the same index always leads to
    // the same token values.
    QFont caption() const { return font(0); }
    qreal captionLine() const { return Tokens::typeScale[0].lineHeight; }
    QFont footnote() const { return font(1); }
    qreal footnoteLine() const { return Tokens::typeScale[1].lineHeight; }
    QFont body() const { return font(2); }
    qreal bodyLine() const { return Tokens::typeScale[2].lineHeight; }
    QFont headline() const { return font(3); }
    qreal headlineLine() const { return Tokens::typeScale[3].lineHeight; }
    // The numbered titles run backwards against the index: title3 is entry 4, title2 entry 5 and
    // title1 entry 6.
    QFont title3() const { return font(4); }
    qreal title3Line() const { return Tokens::typeScale[4].lineHeight; }
    QFont title2() const { return font(5); }
    qreal title2Line() const { return Tokens::typeScale[5].lineHeight; }
    QFont title1() const { return font(6); }
    qreal title1Line() const { return Tokens::typeScale[6].lineHeight; }
    QFont display() const { return font(7); }
    qreal displayLine() const { return Tokens::typeScale[7].lineHeight; }
    QFont stat() const { return font(8); }
    qreal statLine() const { return Tokens::typeScale[8].lineHeight; }
    // The same family that font() puts into every style, for QML that sets up a font of its own.
    // The length is passed along, so the token's text needs no terminating zero.
    QString family() const {
        return QString::fromUtf8(Tokens::textFamily.data(),
                                 static_cast<qsizetype>(Tokens::textFamily.size()));
    }

    // Turns one entry of the type scale into a QFont with family, pixel size and weight. It does
    // not check the index; the getters above pass 0 to 8, so the table needs at least nine
    // entries.
    static QFont font(std::size_t index);
};

// Copies the spacing tokens into plain members that moc exposes directly, without getters.
// CONSTANT makes a MEMBER property read-only for QML and leaves it without a change signal, so C++
// code must not assign to these members after construction: bindings would never hear of it.
class SpaceTokens : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal s0 MEMBER s0 CONSTANT)
    Q_PROPERTY(qreal s1 MEMBER s1 CONSTANT)
    Q_PROPERTY(qreal s2 MEMBER s2 CONSTANT)
    Q_PROPERTY(qreal s3 MEMBER s3 CONSTANT)
    Q_PROPERTY(qreal s4 MEMBER s4 CONSTANT)
    Q_PROPERTY(qreal s5 MEMBER s5 CONSTANT)
    Q_PROPERTY(qreal s6 MEMBER s6 CONSTANT)
    Q_PROPERTY(qreal s7 MEMBER s7 CONSTANT)
    Q_PROPERTY(qreal s8 MEMBER s8 CONSTANT)
    Q_PROPERTY(qreal s9 MEMBER s9 CONSTANT)

public:
    using QObject::QObject;
    // These initialisers also run under the inherited QObject constructor, so each value is in
    // place before TokensSingleton hands the group to QML.
    qreal s0 = Tokens::Space::s0;
    qreal s1 = Tokens::Space::s1;
    qreal s2 = Tokens::Space::s2;
    qreal s3 = Tokens::Space::s3;
    qreal s4 = Tokens::Space::s4;
    qreal s5 = Tokens::Space::s5;
    qreal s6 = Tokens::Space::s6;
    qreal s7 = Tokens::Space::s7;
    qreal s8 = Tokens::Space::s8;
    qreal s9 = Tokens::Space::s9;
};

// Corner radii, copied from Tokens::Radius once and exposed in the same way as the spacing group,
// with the same rule against later writes.
class RadiusTokens : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal xs MEMBER xs CONSTANT)
    Q_PROPERTY(qreal sm MEMBER sm CONSTANT)
    Q_PROPERTY(qreal md MEMBER md CONSTANT)
    Q_PROPERTY(qreal lg MEMBER lg CONSTANT)
    Q_PROPERTY(qreal xl MEMBER xl CONSTANT)
    Q_PROPERTY(qreal pill MEMBER pill CONSTANT)

public:
    using QObject::QObject;
    qreal xs = Tokens::Radius::xs;
    qreal sm = Tokens::Radius::sm;
    qreal md = Tokens::Radius::md;
    qreal lg = Tokens::Radius::lg;
    qreal xl = Tokens::Radius::xl;
    qreal pill = Tokens::Radius::pill;
};

// Window, sidebar, card, tile, manager and menu measures, read-only for QML. A new measure needs
// both a property line and a member with its initialiser; the member alone would be invisible to
// QML.
class LayoutTokens : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QSizeF windowMin MEMBER windowMin CONSTANT)
    Q_PROPERTY(QSizeF windowDefault MEMBER windowDefault CONSTANT)
    Q_PROPERTY(qreal sidebarWidth MEMBER sidebarWidth CONSTANT)
    Q_PROPERTY(qreal sidebarItem MEMBER sidebarItem CONSTANT)
    Q_PROPERTY(qreal sidebarIcon MEMBER sidebarIcon CONSTANT)
    Q_PROPERTY(qreal titlebarHeight MEMBER titlebarHeight CONSTANT)
    Q_PROPERTY(qreal cardInset MEMBER cardInset CONSTANT)
    Q_PROPERTY(qreal cardMaxWidth MEMBER cardMaxWidth CONSTANT)
    Q_PROPERTY(qreal tileGap MEMBER tileGap CONSTANT)
    Q_PROPERTY(qreal tilePadding MEMBER tilePadding CONSTANT)
    Q_PROPERTY(qreal tileMinHeight MEMBER tileMinHeight CONSTANT)
    Q_PROPERTY(qreal tileGridColumns MEMBER tileGridColumns CONSTANT)
    Q_PROPERTY(qreal managerPane1 MEMBER managerPane1 CONSTANT)
    Q_PROPERTY(qreal managerPane2 MEMBER managerPane2 CONSTANT)
    Q_PROPERTY(qreal managerRowHeight MEMBER managerRowHeight CONSTANT)
    Q_PROPERTY(qreal managerBottomBar MEMBER managerBottomBar CONSTANT)
    Q_PROPERTY(qreal menuPopoverWidth MEMBER menuPopoverWidth CONSTANT)
    Q_PROPERTY(qreal menuTile MEMBER menuTile CONSTANT)

public:
    using QObject::QObject;
    // Joins two separate tokens into one size, width first, so QML reads windowMin.width and
    // windowMin.height.
    QSizeF windowMin{Tokens::Layout::windowMinWidth, Tokens::Layout::windowMinHeight};
    QSizeF windowDefault{Tokens::Layout::windowDefaultWidth, Tokens::Layout::windowDefaultHeight};
    qreal sidebarWidth = Tokens::Layout::sidebarWidth;
    qreal sidebarItem = Tokens::Layout::sidebarItem;
    qreal sidebarIcon = Tokens::Layout::sidebarIcon;
    qreal titlebarHeight = Tokens::Layout::titlebarHeight;
    qreal cardInset = Tokens::Layout::cardInset;
    qreal cardMaxWidth = Tokens::Layout::cardMaxWidth;
    qreal tileGap = Tokens::Layout::tileGap;
    qreal tilePadding = Tokens::Layout::tilePadding;
    qreal tileMinHeight = Tokens::Layout::tileMinHeight;
    // Held as qreal like the measures around it, though it reads as a count; a QML script sees a
    // plain number either way.
    qreal tileGridColumns = Tokens::Layout::tileGridColumns;
    qreal managerPane1 = Tokens::Layout::managerPane1;
    qreal managerPane2 = Tokens::Layout::managerPane2;
    qreal managerRowHeight = Tokens::Layout::managerRowHeight;
    qreal managerBottomBar = Tokens::Layout::managerBottomBar;
    qreal menuPopoverWidth = Tokens::Layout::menuPopoverWidth;
    qreal menuTile = Tokens::Layout::menuTile;
};

// Durations in seconds as the tokens give them (animations take milliseconds: × 1000); ease is a
// cubic Bézier for Easing.BezierSpline, spring its response and damping fraction.
class MotionTokens : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal fast MEMBER fast CONSTANT)
    Q_PROPERTY(qreal base MEMBER base CONSTANT)
    Q_PROPERTY(qreal slow MEMBER slow CONSTANT)
    Q_PROPERTY(qreal easeDuration MEMBER easeDuration CONSTANT)
    Q_PROPERTY(QVariantList easeBezier READ easeBezier CONSTANT)
    Q_PROPERTY(qreal springResponse MEMBER springResponse CONSTANT)
    Q_PROPERTY(qreal springDampingFraction MEMBER springDampingFraction CONSTANT)
    Q_PROPERTY(qreal springBlendDuration MEMBER springBlendDuration CONSTANT)

public:
    using QObject::QObject;
    // Multiply before handing these to an animation: its duration is a whole number of
    // milliseconds, so 0.2 has to become 200. Passed as it stands it would end up as 0, and the
    // animation would finish at once.
    qreal fast = Tokens::Motion::fast;
    qreal base = Tokens::Motion::base;
    qreal slow = Tokens::Motion::slow;
    qreal easeDuration = Tokens::Motion::easeDuration;
    // Not interchangeable with the spring and damping properties of Qt's SpringAnimation, which
    // are scaled differently; QML has to convert them first.
    qreal springResponse = Tokens::Motion::springResponse;
    qreal springDampingFraction = Tokens::Motion::springDampingFraction;
    qreal springBlendDuration = Tokens::Motion::springBlendDuration;
    // The two control points, then the end point (1, 1), as Easing.BezierSpline takes them.
    static QVariantList easeBezier();
};

// The entry point for QML: a path such as Tokens.color.bg goes from this singleton to a group
// object and then to its property. The group pointers never change, hence CONSTANT; only the
// colours inside the color group notify. The property types are written with their full namespace
// because moc records a type name as it is spelled. The invokables work on the colours or the flag
// they are given and do not consult the appearance.
class TokensSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Tokens)
    QML_SINGLETON
    Q_PROPERTY(kestrova::design::ColorTokens* color READ color CONSTANT)
    Q_PROPERTY(kestrova::design::TypoTokens* typo READ typo CONSTANT)
    Q_PROPERTY(kestrova::design::SpaceTokens* space READ space CONSTANT)
    Q_PROPERTY(kestrova::design::RadiusTokens* radius READ radius CONSTANT)
    Q_PROPERTY(kestrova::design::LayoutTokens* layout READ layout CONSTANT)
    Q_PROPERTY(kestrova::design::MotionTokens* motion READ motion CONSTANT)
    Q_PROPERTY(double dimmedFigureOpacity READ dimmedFigureOpacity CONSTANT)

public:
    // The default argument matters: without a static create function, the QML engine makes a
    // singleton through its default constructor. Each engine gets its own instance, and all of
    // them follow the one shared Appearance.
    explicit TokensSingleton(QObject* parent = nullptr);

    // Callers borrow the group: it belongs to the singleton and must not be deleted or kept beyond
    // the singleton's life.
    ColorTokens* color() const { return m_color; }
    TypoTokens* typo() const { return m_typo; }
    SpaceTokens* space() const { return m_space; }
    RadiusTokens* radius() const { return m_radius; }
    LayoutTokens* layout() const { return m_layout; }
    MotionTokens* motion() const { return m_motion; }
    // Defined in the source file, so that this header does not have to include ColorBlend.h.
    double dimmedFigureOpacity() const;

    // Mixes two colours in sRGB; the result is opaque.
    Q_INVOKABLE QColor blended(const QColor& receiver, const QColor& other, double fraction) const;
    // A colour with its opacity multiplied by factor.
    Q_INVOKABLE QColor scaled(const QColor& color, double factor) const;
    // The fill of a tile on a card on a tinted page, hovered or not.
    Q_INVOKABLE QColor tileShade(bool hovered) const;

private:
    // Created in the constructor with this object as parent, so QObject deletes them and no
    // destructor is needed. They are never null or reassigned afterwards. Members are initialised
    // in the order declared here, which the constructor's list repeats.
    ColorTokens* m_color;
    TypoTokens* m_typo;
    SpaceTokens* m_space;
    RadiusTokens* m_radius;
    LayoutTokens* m_layout;
    MotionTokens* m_motion;
};

} // namespace kestrova::design
