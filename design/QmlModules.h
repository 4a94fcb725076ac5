// The QML face of the module table: the nine modules by raw value, with title, symbol, tint and
// the stops of the tinted backdrop.
#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrova::design {

class ModulesSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Modules)
    QML_SINGLETON
    // Raw values in sidebar order.
    Q_PROPERTY(QStringList allCases READ allCases CONSTANT)

public:
    using QObject::QObject;

    static QStringList allCases();
    Q_INVOKABLE bool isModule(const QString& rawValue) const;
    // An unknown raw value gives empty texts and a transparent tint.
    Q_INVOKABLE QString title(const QString& rawValue) const;
    Q_INVOKABLE QString symbol(const QString& rawValue) const;
    Q_INVOKABLE QColor tint(const QString& rawValue) const;
    Q_INVOKABLE int shortcutDigit(const QString& rawValue) const;
    // Top-leading, middle and bottom-trailing colours of the module's backdrop.
    Q_INVOKABLE QVariantList gradientStops(const QString& rawValue) const;
};

} // namespace kestrova::design
