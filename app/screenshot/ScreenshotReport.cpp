/*
 * Builds the lines of the screenshot run's log from values passed in and stores them as one text
 * file. The line functions have no effect outside their result; writeReport() alone touches the
 * disk, and it takes its text from reportText().
 */
#include "screenshot/ScreenshotReport.h"

#include "cleanup/Format.h"
#include "models/SessionSnapshot.h"

#include <QSaveFile>

#include <cstdio>

namespace kestrova::app::ScreenshotMode {

std::string imageLine(std::string_view name, bool ok) {
    return std::string(name) + (ok ? " ok" : " FAILED");
}

std::string scanLine(const SessionSnapshot* snapshot, std::string_view phase) {
    const size_t count = snapshot ? snapshot->findings.size() : 0;
    const int64_t total = snapshot ? snapshot->totalBytes() : 0;
    const int64_t selected = snapshot ? snapshot->selectedBytes() : 0;
    return "scan: " + std::to_string(count) + " findings, " + Format::bytes(total) + " total, " +
           Format::bytes(selected) + " selected, phase " + std::string(phase);
}

std::string diskMapLine(int64_t spaceTotal, std::string_view location, std::string_view phase) {
    return "orbiscope: " + Format::bytes(spaceTotal) + " in " + std::string(location) + ", phase " +
           std::string(phase);
}

std::string statusLine(std::string_view helperStatus, bool hasUpdateController) {
    return "helper status: " + std::string(helperStatus) +
           "; updater: " + (hasUpdateController ? "true" : "false");
}

std::string waitFailedLine(std::string_view module, double seconds) {
    char figure[32];
    // %g drops trailing zeros: 90.0 gives "90 s" and 2.5 gives "2.5 s".
    std::snprintf(figure, sizeof figure, "%g", seconds);
    return std::string(module) + " scan FAILED: still scanning after " + figure + " s";
}

std::string reportText(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The line feed goes before each line but the first, so three lines get two and an empty
        // list gives an empty text.
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

void writeReport(const std::filesystem::path& directory, const std::vector<std::string>& lines) {
    // QSaveFile writes to a temporary file, and only a successful commit() puts it in place. When
    // opening or writing fails, an earlier report stays as it was.
    QSaveFile file(QString::fromStdString((directory / reportFileName).string()));
    if (!file.open(QIODevice::WriteOnly))
        return;
    const std::string text = reportText(lines);
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.commit();
}

} // namespace kestrova::app::ScreenshotMode
