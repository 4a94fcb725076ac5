// Snaps as snapd keeps them on disk: the squashfs image of each revision in
// /var/lib/snapd/snaps and the mounted current revision's metadata under /snap. Removing one is
// the snap program's job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::Snaps {

// A snap's instance name as snapd forms it: lower-case letters, digits and hyphens, with an
// optional "_" and instance key. Anything else never reaches a path or the snap program.
bool isInstanceName(std::string_view name);

// The space of the images of every revision snapd keeps of the instance, below `system` (the
// folder standing for "/"); 0 for a name that isn't one.
int64_t bytes(const std::string& instance, const std::filesystem::path& system = "/");

// The version in the current revision's meta/snap.yaml; nothing when it can't be read.
std::optional<std::string> version(const std::string& instance, const std::filesystem::path& system = "/");

} // namespace kestrova::Snaps
