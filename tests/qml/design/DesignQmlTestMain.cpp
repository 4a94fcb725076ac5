// The Qt Quick Test program of the design components: every tst_*.qml in design/, run against
// the statically linked Kestrova.Design module. The appearance is pinned to light unless a test
// switches it.
#include "design/GlyphSmoothing.h"

#include <QtQuickTest>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("KESTROVA_APPEARANCE", "light", 1);
    setenv("KESTROVA_REDUCE_TRANSPARENCY", "0", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kestrova::design::useGreyscaleGlyphSmoothing();
    QTEST_SET_MAIN_SOURCE_PATH
    return quick_test_main(argc, argv, "design_qml_tests", QUICK_TEST_SOURCE_DIR);
}
