#include "design/QmlSymbols.h"

#include "design/SymbolTable.h"

namespace kestrova::design {

QString SymbolsSingleton::family() {
    return QString::fromUtf8(SymbolTable::fontFamily.data(),
                             static_cast<qsizetype>(SymbolTable::fontFamily.size()));
}

QString SymbolsSingleton::glyph(const QString& name) const {
    return SymbolTable::glyph(name.toStdString());
}

bool SymbolsSingleton::contains(const QString& name) const {
    return SymbolTable::contains(name.toStdString());
}

} // namespace kestrova::design
