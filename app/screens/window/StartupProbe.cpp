/*
 * Times the start of the program through two signals: the engine's objectCreated gives the window,
 * and the window's frameSwapped tells that a frame is out. watch() must be called before the
 * engine loads its QML, as objectCreated is not repeated for objects already made.
 */
#include "StartupProbe.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>

namespace kestrova::app::StartupProbe {

void watch(QQmlApplicationEngine& engine) {
    if (qEnvironmentVariableIsEmpty("KESTROVA_STARTUP_PROBE"))
        return;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &engine, [](QObject* object, const QUrl&) {
            auto* window = qobject_cast<QQuickWindow*>(object);
            if (!window)
                return;
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [] {
                    // More frames can be swapped before the quit takes effect; the flag keeps the
                    // output to a single line, whichever window's frame comes first.
                    static bool reported = false;
                    if (reported)
                        return;
                    reported = true;
                    const auto now = std::chrono::system_clock::now().time_since_epoch();
                    std::printf("first-frame-ns %lld\n",
                                static_cast<long long>(
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        });
}

} // namespace kestrova::app::StartupProbe
