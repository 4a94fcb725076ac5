// The Qt Quick Test program of the state layer and the screens: every tst_*.qml in app/, with the
// Kestrova.State, Kestrova.Screens and Kestrova.Design modules linked in and `testSupport` to make
// application states. The home is isolated before anything starts (the offscreen platform gets a
// desktop's screen and laptop screens beside it); the appearance is pinned to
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
#include <fstream>
#include <string>
#include <string_view>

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

// The screens of the offscreen platform: a desktop's, the primary screen where windows open unless
// told otherwise, then laptop screens' free areas, each what a panel leaves of it, side by side.
// The platform orders screens by name: the numbers keep this order.
constexpr const char* offscreenScreens = R"({"screens": [
    {"name": "0 desktop", "x": 0, "y": 0, "width": 1920, "height": 1080},
    {"name": "1 1366x768, bottom panel 48", "x": 1920, "y": 0, "width": 1366, "height": 720},
    {"name": "2 1366x768, top panel 30", "x": 3286, "y": 30, "width": 1366, "height": 738},
    {"name": "3 1280x720, top panel 48", "x": 4652, "y": 48, "width": 1280, "height": 672},
    {"name": "4 1024x768, bottom panel 48", "x": 5932, "y": 0, "width": 1024, "height": 720}
]})";

// The offscreen platform with those screens, unless another platform was asked for.
void useOffscreenScreens() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::string_view(platform) != "offscreen")
        return;
    const std::string config = std::string(std::getenv("HOME")) + "/offscreen-screens.json";
    std::ofstream(config) << offscreenScreens;
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
    kestrova::test::isolateHome();
    setenv("KESTROVA_APPEARANCE", "light", 1);
    setenv("KESTROVA_REDUCE_TRANSPARENCY", "0", 1);
    useOffscreenScreens();
    kestrova::design::useGreyscaleGlyphSmoothing();
    QTEST_SET_MAIN_SOURCE_PATH
    // Made before the test runner, which then uses it rather than making a QGuiApplication.
    QApplication application(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "app_qml_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "AppQmlTestMain.moc"
