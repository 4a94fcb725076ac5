// Who made an application: Linux applications carry no signature naming their maker, so the
// developer name of the application's AppStream metainfo stands in. Its newest release gives the
// version where nothing else does (Flatpaks).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kestrova::AppMetainfo {

struct Info {
    std::optional<std::string> vendor;
    std::optional<std::string> version;
};

// Larger metainfo files are not read.
inline constexpr std::size_t maxBytes = 1 << 20;

// Parses one metainfo file: the untranslated developer name (<developer><name> or the older
// <developer_name>) and the version of the first listed release. Nothing when it is unreadable.
std::optional<Info> read(const std::filesystem::path& metainfo);
// The metainfo of the application `id` in the first of `folders` that has
// "<id>.metainfo.xml" or "<id>.appdata.xml".
std::optional<Info> find(const std::string& id, std::span<const std::filesystem::path> folders);

} // namespace kestrova::AppMetainfo
