#include "ToolRunner.h"
#include "ProcessRunner.h"

#include <cstdint>
#include <string_view>

namespace kestrova::ToolRunner {
namespace {

constexpr size_t maxOutputBytes = 1024 * 1024;

bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80           ? 1
                        : (byte >> 5) == 0x6  ? 2
                        : (byte >> 4) == 0xE  ? 3
                        : (byte >> 3) == 0x1E ? 4
                                              : 0;
        if (length == 0 || i + length > text.size())
            return false;
        uint32_t code = length == 1 ? byte : byte & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string trimmed(std::string text) {
    constexpr const char* blanks = " \t\r\n\v\f";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

} // namespace

Outcome run(const std::string& tool, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Only what a message can use is kept; the runner reads the rest so the tool never blocks.
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.maxOutputBytes = maxOutputBytes;
    auto outcome = ProcessRunner::run(argv, options);
    bool ok = outcome.exitStatus == 0;
    return {ok, isUtf8(outcome.output) ? trimmed(std::move(outcome.output)) : std::string()};
}

} // namespace kestrova::ToolRunner
