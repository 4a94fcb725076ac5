// The signing facts of an application bundle: the common name of its first certificate and the
// signing team. Linux application folders carry no such signature, so every answer is absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::CodeSigning {

struct Info {
    std::optional<std::string> commonName;
    std::optional<std::string> teamId;
};

// The signature is read, not validated. Nothing when the bundle has no readable signature.
std::optional<Info> read(const std::filesystem::path& bundle);

} // namespace kestrova::CodeSigning
