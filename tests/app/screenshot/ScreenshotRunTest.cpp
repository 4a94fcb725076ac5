// The real program's screenshot run on a virtual display (xcb, software OpenGL) over a planted
// throw-away home: the report's lines in order, and every image there, of the right size, and not
// blank.
#include "screenshot/ScreenshotHome.h"
#include "screenshot/ScreenshotSeries.h"

#include "support/TempDir.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::app::ScreenshotMode {
namespace {

namespace fs = std::filesystem;
using kestrova::test::TempDir;

// True when every pixel has the same colour: what a blank or failed drawing gives.
bool oneColour(const QImage& image) {
    // A null image has no pixel to compare, so it counts as blank; this also keeps pixel(0, 0)
    // below from reading outside an image.
    if (image.isNull())
        return true;
    // The row loop reads each scan line as an array of QRgb, which needs 32 bits per pixel; the
    // conversion gives that whatever format the image came in.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

TEST(ScreenshotRunTest, ABlankImageIsTold) {
    QImage plain(40, 30, QImage::Format_RGB32);
    plain.fill(Qt::white);
    QImage marked = plain;
    // The one differing pixel is the last of the last row of a 40 by 30 image, and only slightly
    // off white (250 against 255): a loop ending a row or a column early would miss it.
    marked.setPixel(39, 29, qRgb(250, 250, 250));
    QImage transparent(40, 30, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    const struct {
        QImage image;
        bool blank;
    } cases[] = {{plain, true}, {marked, false}, {transparent, true}, {QImage(), true}};
    for (const auto& c : cases)
        EXPECT_EQ(oneColour(c.image), c.blank);
}

// QByteArray::split keeps empty pieces, so a text with n line feeds gives n + 1 entries. A line
// feed at the end of the report would therefore add an empty entry and upset the count of 33.
std::vector<std::string> lines(const QByteArray& text) {
    std::vector<std::string> list;
    for (const auto& line : text.split('\n'))
        list.push_back(line.toStdString());
    return list;
}

TEST(ScreenshotRunTest, TheProgramWritesEveryImageAndTheReport) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir("screenshot-run");
    const auto home = dir / "home";
    ScreenshotHome::plant(home);
    for (const char* folder : {".config", ".local/share", ".local/state", ".cache"})
        fs::create_directories(home / folder);
    const auto runtime = dir.mkdir("runtime");
    // The XDG runtime folder is expected to be open to its owner alone (mode 0700), and Qt checks
    // this.
    fs::permissions(runtime, fs::perms::owner_all);
    const auto shots = dir / "shots";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTROVA_E2E");
    const auto path = [](const fs::path& p) { return QString::fromStdString(p.string()); };
    env.insert("HOME", path(home));
    env.insert("XDG_CONFIG_HOME", path(home / ".config"));
    env.insert("XDG_DATA_HOME", path(home / ".local/share"));
    env.insert("XDG_STATE_HOME", path(home / ".local/state"));
    env.insert("XDG_CACHE_HOME", path(home / ".cache"));
    env.insert("XDG_RUNTIME_DIR", path(runtime));
    env.insert("KESTROVA_SCREENSHOTS", path(shots));
    env.insert("KESTROVA_E2E_HOME", path(home));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // With a scale factor of 1 a logical pixel is an image pixel, so the exact sizes checked at
    // the end do not depend on the caller's environment.
    env.insert("QT_SCALE_FACTOR", "1");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -a picks a free display number, and -s takes the server's options as one argument. The
    // 1600x1000 screen leaves room for the 1440x900 window.
    program.start(xvfb, {"-a", "-s", "-screen 0 1600x1000x24", KESTROVA_PROGRAM});
    // The limit is in milliseconds, so 200 seconds; the second wait collects the killed process
    // before FAIL leaves the test.
    if (!program.waitForFinished(200'000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the run did not end in time";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QFile report(path(shots / "report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_FALSE(text.endsWith('\n'));
    // The printed copy is the report with one line feed after it.
    EXPECT_TRUE(program.readAllStandardOutput().endsWith(text + "\n"));
    const auto log = lines(text);
    // This must stop the test on a mismatch, since the erasures and the indices up to 32 below
    // rely on the count.
    ASSERT_EQ(log.size(), 33u) << text.toStdString();
    const auto& names = imageNames();
    std::vector<std::string> images(log.begin(), log.end());
    // The three status lines go from the back to the front so that the remaining indices stay
    // right: erasing 2 first would move the line at 25 to 24. What is left is 33 - 3 = 30 image
    // lines, matched one by one with the names.
    images.erase(images.begin() + 32);
    images.erase(images.begin() + 25);
    images.erase(images.begin() + 2);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(images[i], names[i] + " ok");
    EXPECT_TRUE(log[2].starts_with("scan: ") && log[2].ends_with(", phase results")) << log[2];
    EXPECT_EQ(log[25].substr(0, 11), "orbiscope: ") << log[25];
    EXPECT_NE(log[25].find(" in " + (home / "Desktop/code").string() + ", phase "), std::string::npos)
        << log[25];
    EXPECT_TRUE(log[32].starts_with("helper status: ") && log[32].ends_with("; updater: false")) << log[32];

    for (const auto& name : names) {
        QImage image(path(shots / (name + ".png")));
        ASSERT_FALSE(image.isNull()) << name;
        // The popover is a picture of its own size: its width is fixed, while its height has only
        // a lower bound.
        if (name == "S33-menu-popover") {
            EXPECT_EQ(image.width(), 360) << name;
            EXPECT_GT(image.height(), 200) << name;
        } else {
            EXPECT_EQ(image.size(), QSize(1440, 900)) << name;
        }
        EXPECT_FALSE(oneColour(image)) << name;
    }
}

} // namespace
} // namespace kestrova::app::ScreenshotMode
