// A module screen's static description for QML: `ModuleSpec { module: "cleanup" }` gives every
// field of that module's ModuleSpec, its category rows included, and follows a change of module.
// A module without a generic screen (Omnisweep, Orbiscope, My Tools, My Activity) gives `valid`
// false and empty fields.
#pragma once

#include "state/ModuleSpec.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class ModuleDescription : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ModuleSpec)
    // The AppModule's stored name, "cleanup"; "heapwise" for the clutter description.
    Q_PROPERTY(QString module READ module WRITE setModule NOTIFY moduleChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY moduleChanged)
    // The database module key its scans are stored under, "clutter" for Heapwise.
    Q_PROPERTY(QString core READ core NOTIFY moduleChanged)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY moduleChanged)
    Q_PROPERTY(QString heroBody READ heroBody NOTIFY moduleChanged)
    Q_PROPERTY(QString scanningTitle READ scanningTitle NOTIFY moduleChanged)
    Q_PROPERTY(QString managerTitle READ managerTitle NOTIFY moduleChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY moduleChanged)
    // One map per row, in display order: category (stored name), title, live, bannerLead,
    // bannerBody, warning.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY moduleChanged)
    Q_PROPERTY(QStringList liveCategories READ liveCategories NOTIFY moduleChanged)
    Q_PROPERTY(bool needsLocation READ needsLocation NOTIFY moduleChanged)

public:
    explicit ModuleDescription(QObject* parent = nullptr);

    QString module() const { return module_; }
    void setModule(const QString& module);
    bool valid() const { return spec_ != nullptr; }
    QString core() const;
    QString heroTitle() const;
    QString heroBody() const;
    QString scanningTitle() const;
    QString managerTitle() const;
    QString actionTitle() const;
    QVariantList categories() const;
    QStringList liveCategories() const;
    bool needsLocation() const { return spec_ && spec_->needsLocation; }

    // The row of `category` (a stored name) as in `categories`; empty when the module has none.
    Q_INVOKABLE QVariantMap category(const QString& category) const;

signals:
    void moduleChanged();

private:
    QString module_;
    const ModuleSpec* spec_ = nullptr;
};

} // namespace kestrova::app
