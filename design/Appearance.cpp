/*
 * Holds the process-wide appearance that QML binds to. The constructor takes dark mode from the
 * environment or else from the palette, and then an application event filter keeps it in step with
 * palette changes. The application object has to exist before the first instance() call, or
 * neither the palette nor its later changes are followed.
 */
#include "design/Appearance.h"

#include "design/EffectShaderCache.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

#include <cstdlib>
#include <cstring>

namespace kestrova::design {

Appearance* Appearance::instance() {
    static Appearance* appearance = new Appearance; // lives as long as the process
    return appearance;
}

Appearance* Appearance::create(QQmlEngine*, QJSEngine*) {
    Appearance* appearance = instance();
    // The QML engine would otherwise own the object and could delete it, while C++ code still
    // shares the same instance.
    QJSEngine::setObjectOwnership(appearance, QJSEngine::CppOwnership);
    return appearance;
}

std::optional<bool> Appearance::darkOverride(const char* value) {
    if (value == nullptr)
        return std::nullopt;
    if (std::strcmp(value, "dark") == 0)
        return true;
    if (std::strcmp(value, "light") == 0)
        return false;
    return std::nullopt;
}

std::optional<bool> Appearance::flagOverride(const char* value) {
    if (value == nullptr)
        return std::nullopt;
    if (std::strcmp(value, "1") == 0)
        return true;
    if (std::strcmp(value, "0") == 0)
        return false;
    return std::nullopt;
}

// An invalid colour counts as light. A window of #202020 has a lightness of about 0.13 and is
// dark.
bool Appearance::darkWindow(const QColor& window) {
    return window.isValid() && window.toHsl().lightnessF() < 0.5F;
}

Appearance::Appearance() {
    const auto dark = darkOverride(std::getenv(appearanceVariable));
    // Remembered apart from the value, so that eventFilter() leaves a forced appearance alone when
    // the palette changes.
    m_darkOverridden = dark.has_value();
    if (dark)
        m_dark = *dark;
    else
        followPalette();
    m_reduceTransparency = flagOverride(std::getenv(reduceTransparencyVariable)).value_or(false);
    m_effects = effectsCanBeDrawn();
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

// Damaged shader files are cleared before the folder is made. mkpath also succeeds when the folder
// is already there.
bool Appearance::effectsCanBeDrawn() {
    const QString shaders = EffectShaderCache::folder();
    EffectShaderCache::mend(shaders);
    return QDir().mkpath(shaders);
}

void Appearance::followPalette() {
    // A program without a GUI application has no palette to ask, so the value stays as it is.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        setDark(darkWindow(QGuiApplication::palette().color(QPalette::Window)));
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange &&
        !m_darkOverridden)
        followPalette();
    // The base class returns false, so the palette change still reaches the application.
    return QObject::eventFilter(watched, event);
}

void Appearance::setDark(bool dark) {
    // Signals only real changes, so bindings are not evaluated again for an equal value.
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

void Appearance::setReduceTransparency(bool reduce) {
    if (reduce == m_reduceTransparency)
        return;
    m_reduceTransparency = reduce;
    emit reduceTransparencyChanged();
}

} // namespace kestrova::design
