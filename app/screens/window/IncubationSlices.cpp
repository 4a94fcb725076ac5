#include "screens/window/IncubationSlices.h"

namespace kestrova::app {

IncubationSlices::IncubationSlices() {
    // A zero-interval timer runs once per turn of the loop, after the events already waiting.
    turn_.setInterval(0);
    QObject::connect(&turn_, &QTimer::timeout, [this] {
        incubateFor(sliceMs);
        if (incubatingObjectCount() == 0)
            turn_.stop();
    });
}

void IncubationSlices::finish() {
    turn_.stop();
    // Objects made here may start more; the bound keeps a scene that never settles from holding
    // the exit up.
    for (int round = 0; round < 1000 && incubatingObjectCount() > 0; ++round)
        incubateFor(5);
}

void IncubationSlices::incubatingObjectCountChanged(int count) {
    if (count > 0 && !turn_.isActive())
        turn_.start();
}

} // namespace kestrova::app
