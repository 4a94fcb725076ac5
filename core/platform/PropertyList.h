// Reads property lists (XML or binary): the program's own information file among its resources,
// and the origin list a copied file may carry in an extended attribute. Values come back as JSON:
// dictionaries as objects, integers as numbers, dates as Clock text, data as binary. Outside files are
// size-capped before parsing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::PropertyList {

inline constexpr std::size_t defaultMaxBytes = 4 * 1024 * 1024;

// Nothing when the bytes are not a property list.
std::optional<nlohmann::json> parse(std::string_view bytes);

// Nothing when the file cannot be opened, is not a regular file (a FIFO or device is never
// waited on), is larger than maxBytes, or does not parse.
std::optional<nlohmann::json> read(const std::filesystem::path& path, std::size_t maxBytes = defaultMaxBytes);

} // namespace kestrova::PropertyList
