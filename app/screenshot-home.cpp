// Plants the screenshot script's throw-away home: `kestrova_screenshot_home FOLDER`, where FOLDER
// is absent or an empty folder. Exits 0 when planted, 1 with the reason otherwise.
#include "screenshot/ScreenshotHome.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: kestrova_screenshot_home FOLDER\n", stderr);
        return 2;
    }
    try {
        kestrova::app::ScreenshotHome::plant(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrova_screenshot_home: %s\n", error.what());
        return 1;
    }
    return 0;
}
