// The helper's log file: one line per event, "<UTC time> <message>". The file is opened for each
// line (a deleted or rotated log comes back on the next line), only ever appended to, and created
// 0640. Whatever a caller chose (paths, labels, arguments) goes in as a quoted, cut field.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrova {

class HelperLog {
public:
    static constexpr std::string_view defaultPath = "/var/log/wox-quorvanel/helper.log";
    // The most bytes of a field a line holds, escapes included; the rest is counted, not written.
    static constexpr size_t maxFieldBytes = 256;

    explicit HelperLog(std::string path);

    // Never fails: a log that cannot be written loses the line and the helper goes on. Anything
    // that could break or disguise the line is escaped on the way (see escape), except that a
    // backslash and a quote are left as they are: quoted fields have escaped their own.
    void write(std::string_view message);

    // Makes a text safe to show on one line of a terminal: a backslash and a double quote get a
    // backslash; C0 controls, DEL and bytes that are not UTF-8 become \xNN; C1 controls, the line
    // and paragraph separators and the bidirectional marks and overrides become \uNNNN. Nothing
    // can then forge a line, pose as a result, or reorder what follows it.
    static std::string escape(std::string_view text);
    // A field as the log shows it: escaped, in double quotes, cut after maxFieldBytes with the
    // number of bytes left out after the closing quote.
    static std::string quote(std::string_view field);
    // The bytes write() adds to the file for `message`: time stamp, escaped text, line end.
    static uint64_t lineBytes(std::string_view message);
    // ISO-8601 UTC with whole seconds, e.g. 2026-12-13T08:10:13Z.
    static std::string timestamp();

private:
    std::string path_;
    std::mutex lock_;
};

} // namespace kestrova
