// The QML face of the symbol table: the icon font's family and the glyph for a platform symbol
// name (the fallback glyph for a name the table lacks).
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrova::design {

class SymbolsSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    using QObject::QObject;

    static QString family();
    Q_INVOKABLE QString glyph(const QString& name) const;
    // The URL of the name's own drawing, or "" when a glyph of the font draws it.
    Q_INVOKABLE QString drawing(const QString& name) const;
    // The font size that draws a glyph at `size`.
    Q_INVOKABLE int fontSize(double size) const;
    Q_INVOKABLE bool contains(const QString& name) const;
};

} // namespace kestrova::design
