// The helper's log file: one line per event, "<UTC time> <message>". The file is opened for each
// line (a deleted log comes back on the next line), only ever appended to, and created 0640.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace kestrova {

class HelperLog {
public:
    static constexpr std::string_view defaultPath = "/var/log/wox-quorvanel/helper.log";

    explicit HelperLog(std::string path);

    // Never fails: a log that cannot be written loses the line and the helper goes on.
    void write(std::string_view message);

    // Control characters become \xNN and a backslash is doubled, so a file name cannot forge a
    // line or drive the terminal of whoever reads the log.
    static std::string escape(std::string_view message);
    // ISO-8601 UTC with whole seconds, e.g. 2026-12-13T08:10:13Z.
    static std::string timestamp();

private:
    std::string path_;
    std::mutex lock_;
};

} // namespace kestrova
