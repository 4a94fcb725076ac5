// The Qt Quick Test program of the state layer and the screens: every tst_*.qml in app/, with the
// Kestrova.State, Kestrova.Screens and Kestrova.Design modules linked in and `testSupport` to make
// application states. The home is isolated before anything starts; the appearance is pinned to
// light unless a test switches it. The application is a QApplication, as the program's own is: the
// screens are built with Widgets for the tray, and so are the test helpers that send keys.
#include "QmlTestSupport.h"

#include "support/IsolatedHome.h"

#include "design/GlyphSmoothing.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <cstdlib>

namespace {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->rootContext()->setContextProperty("testSupport", &support_);
    }

private:
    kestrova::app::test::QmlTestSupport support_;
};

} // namespace

int main(int argc, char** argv) {
    kestrova::test::isolateHome();
    setenv("KESTROVA_APPEARANCE", "light", 1);
    setenv("KESTROVA_REDUCE_TRANSPARENCY", "0", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kestrova::design::useGreyscaleGlyphSmoothing();
    QTEST_SET_MAIN_SOURCE_PATH
    // Made before the test runner, which then uses it rather than making a QGuiApplication.
    QApplication application(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "app_qml_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "AppQmlTestMain.moc"
