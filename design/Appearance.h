// Light or dark, and whether transparency is reduced: Qt 6.4 has no colour-scheme or
// reduce-transparency setting, so the appearance follows the lightness of the platform palette's
// window colour, and environment variables override both for tests and screenshots.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestrova::design {

class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY
                   reduceTransparencyChanged)
    // Whether the blurred effects (shadows, glow) can be drawn: Qt builds their shaders into the
    // user's cache folder, and where it cannot make that folder (a full disk) each such effect
    // draws its item a second time, unblurred, at the shadow's offset.
    Q_PROPERTY(bool effects READ effects CONSTANT)

public:
    // "dark" or "light"; anything else leaves the palette in charge.
    static constexpr const char* appearanceVariable = "KESTROVA_APPEARANCE";
    // "1" or "0".
    static constexpr const char* reduceTransparencyVariable = "KESTROVA_REDUCE_TRANSPARENCY";

    // The one process-wide instance, created on the main thread at first use.
    static Appearance* instance();
    static Appearance* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    static std::optional<bool> darkOverride(const char* value);
    static std::optional<bool> flagOverride(const char* value);
    static bool darkWindow(const QColor& window);
    // Whether the folder the effects' shaders are kept in (in the user's cache folder) is there or
    // can be made. Shader files there that a full disk left empty or cut are taken away first, so
    // that the effects build them again rather than draw flat.
    static bool effectsCanBeDrawn();

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    bool reduceTransparency() const { return m_reduceTransparency; }
    void setReduceTransparency(bool reduce);
    bool effects() const { return m_effects; }

signals:
    void darkChanged();
    void reduceTransparencyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Appearance();
    void followPalette();

    bool m_dark = false;
    bool m_reduceTransparency = false;
    bool m_darkOverridden = false;
    bool m_effects = true;
};

} // namespace kestrova::design
