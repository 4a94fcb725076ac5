/*
 * Looks modules up by raw value for QML: each query about a module parses the text through
 * moduleOf, then reads AppModules, Tokens or the gradient helper, and gives a neutral result when
 * no module matches. Nothing is stored between calls.
 */
#include "design/QmlModules.h"
#include "design/QtText.h"

#include "design/AppModule.h"
#include "design/ColorBlend.h"
#include "design/Tokens.h"

#include <optional>

namespace kestrova::design {
namespace {

std::optional<AppModule> moduleOf(const QString& rawValue) {
    return AppModules::fromRawValue(rawValue.toStdString());
}

using qt::text;

} // namespace

// Builds a new list on each call, in the order of AppModules::allCases, which must therefore be
// the sidebar order.
QStringList ModulesSingleton::allCases() {
    QStringList list;
    for (AppModule module : AppModules::allCases)
        list << text(AppModules::rawValue(module));
    return list;
}

bool ModulesSingleton::isModule(const QString& rawValue) const {
    return moduleOf(rawValue).has_value();
}

QString ModulesSingleton::title(const QString& rawValue) const {
    const auto module = moduleOf(rawValue);
    return module ? text(AppModules::title(*module)) : QString();
}

QString ModulesSingleton::symbol(const QString& rawValue) const {
    const auto module = moduleOf(rawValue);
    return module ? text(AppModules::symbol(*module)) : QString();
}

// Tokens::colorToken must know the tint token of every module, because its result is dereferenced
// directly.
QColor ModulesSingleton::tint(const QString& rawValue) const {
    const auto module = moduleOf(rawValue);
    if (!module)
        return Qt::transparent;
    // Tints are fixed colours: the same in both appearances.
    return Tokens::color(*Tokens::colorToken(AppModules::tintToken(*module)), Tokens::Appearance::light);
}

int ModulesSingleton::shortcutDigit(const QString& rawValue) const {
    const auto module = moduleOf(rawValue);
    return module ? AppModules::shortcutDigit(*module) : 0;
}

// An unknown module gives an empty list, so a caller has to check the length before indexing.
QVariantList ModulesSingleton::gradientStops(const QString& rawValue) const {
    const auto module = moduleOf(rawValue);
    if (!module)
        return {};
    QVariantList stops;
    for (const QColor& color : tintGradientStops(*module))
        stops << color;
    return stops;
}

} // namespace kestrova::design
