// For the start-up benchmark: with KESTROVA_STARTUP_PROBE in the environment, the program prints
// the wall-clock time of the main window's first drawn frame ("first-frame-ns N", nanoseconds
// since the epoch) and quits. Without it, nothing happens.
#pragma once

class QQmlApplicationEngine;

namespace kestrova::app::StartupProbe {

void watch(QQmlApplicationEngine& engine);

} // namespace kestrova::app::StartupProbe
