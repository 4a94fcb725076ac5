/*
 * Passes symbol lookups from QML to SymbolTable with names as UTF-8; a name yields either a glyph
 * or a drawing, and the other text is empty.
 */
#include "design/QmlSymbols.h"

#include "design/SymbolTable.h"

#include <algorithm>
#include <cmath>

namespace kestrova::design {

QString SymbolsSingleton::family() {
    return QString::fromUtf8(SymbolTable::fontFamily.data(),
                             static_cast<qsizetype>(SymbolTable::fontFamily.size()));
}

QString SymbolsSingleton::glyph(const QString& name) const {
    return SymbolTable::glyph(name.toStdString());
}

QString SymbolsSingleton::drawing(const QString& name) const {
    return SymbolTable::drawing(name.toStdString());
}

// Rounds to the nearest whole size and never goes below 1, so a size of 0 gives 1.
int SymbolsSingleton::fontSize(double size) const {
    return std::max(1, static_cast<int>(std::lround(size * SymbolTable::glyphScale)));
}

bool SymbolsSingleton::contains(const QString& name) const {
    return SymbolTable::contains(name.toStdString());
}

} // namespace kestrova::design
