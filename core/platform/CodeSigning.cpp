/*
 * Answers every path with nothing, without looking at the disk.
 */
#include "platform/CodeSigning.h"

namespace kestrova::CodeSigning {

std::optional<Info> read(const std::filesystem::path&) {
    return std::nullopt;
}

} // namespace kestrova::CodeSigning
