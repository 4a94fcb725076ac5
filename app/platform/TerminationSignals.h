// SIGTERM and SIGINT end the main program through its event loop, so a session logout, a service
// manager or a scripted check stops it as cleanly as closing its window does.
#pragma once

class QCoreApplication;

namespace kestrova::app {

// Call once, after the application object exists and before its event loop starts.
void quitOnTerminationSignals(QCoreApplication& application);

} // namespace kestrova::app
