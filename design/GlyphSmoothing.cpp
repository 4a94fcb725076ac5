/*
 * Sets the variable for this process; one already set, even to empty text, wins.
 */
#include "design/GlyphSmoothing.h"

#include <QByteArray>
#include <QtGlobal>

namespace kestrova::design {

void useGreyscaleGlyphSmoothing() {
    if (!qEnvironmentVariableIsSet("QSG_DISTANCEFIELD_ANTIALIASING"))
        qputenv("QSG_DISTANCEFIELD_ANTIALIASING", QByteArray("gray"));
}

} // namespace kestrova::design
