import QtQuick
import Kestrova.Design

// Saves a screen in light and dark when the run asks for pictures (KESTROVA_RENDER_DIR).
QtObject {
    function take(testCase, item, name) {
        const folder = testSupport.renderFolder();
        if (folder === "")
            return;
        for (const dark of [false, true]) {
            Appearance.dark = dark;
            testCase.waitForRendering(item);
            testCase.grabImage(item).save(folder + "/" + name + (dark ? "-dark" : "-light") + ".png");
        }
        Appearance.dark = false;
    }
}
