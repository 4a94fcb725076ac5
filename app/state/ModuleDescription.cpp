/*
 * Answers QML's reads for one module screen straight from a static ModuleSpec. Setting the module
 * name resolves it to a pointer, and the other getters read through that pointer when called, so
 * no text is cached and a single signal refreshes all the bindings. While the pointer is null they
 * give empty strings, lists and maps.
 */
#include "state/ModuleDescription.h"

#include "design/QtText.h"

namespace kestrova::app {
namespace {

using qt::text;

QVariantMap rowValue(const ModuleSpec::CategorySpec& row) {
    return {{"category", text(rawValue(row.category))},
            {"title", text(title(row.category))},
            {"live", row.live},
            {"bannerLead", text(row.bannerLead)},
            {"bannerBody", text(row.bannerBody)},
            {"warning", row.warning}};
}

} // namespace

ModuleDescription::ModuleDescription(QObject* parent) : QObject(parent) {}

void ModuleDescription::setModule(const QString& module) {
    // The same name again leaves the bindings alone, so QML does not rebuild its rows for nothing.
    if (module == module_)
        return;
    module_ = module;
    auto parsed = design::AppModules::fromRawValue(module.toStdString());
    // An unknown name and a module without a spec both end as null, yet `module_` keeps the name
    // as given. The pointer is to a static constant and is never freed here.
    spec_ = parsed ? ModuleSpec::spec(*parsed) : nullptr;
    emit moduleChanged();
}

QString ModuleDescription::core() const {
    return spec_ ? text(rawValue(spec_->core)) : QString();
}
QString ModuleDescription::heroTitle() const {
    return spec_ ? text(spec_->heroTitle) : QString();
}
QString ModuleDescription::heroBody() const {
    return spec_ ? text(spec_->heroBody) : QString();
}
QString ModuleDescription::scanningTitle() const {
    return spec_ ? text(spec_->scanningTitle) : QString();
}
QString ModuleDescription::managerTitle() const {
    return spec_ ? text(spec_->managerTitle) : QString();
}
QString ModuleDescription::actionTitle() const {
    return spec_ ? text(spec_->actionTitle) : QString();
}

QVariantList ModuleDescription::categories() const {
    QVariantList rows;
    if (spec_)
        for (const auto& row : spec_->categories)
            rows.append(rowValue(row));
    return rows;
}

QStringList ModuleDescription::liveCategories() const {
    QStringList names;
    if (spec_)
        for (auto category : spec_->liveCategories())
            names.append(text(rawValue(category)));
    return names;
}

QVariantMap ModuleDescription::category(const QString& category) const {
    if (spec_)
        for (const auto& row : spec_->categories)
            if (text(rawValue(row.category)) == category)
                return rowValue(row);
    return {};
}

} // namespace kestrova::app
