/*
 * Makes a uniquely named folder when constructed and deletes its whole tree when destroyed. Files
 * and subfolders are created beneath that one path, so they last no longer than the object.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace kestrova::test {

TempDir::TempDir(std::string_view label) : TempDir(label, std::filesystem::temp_directory_path()) {}

TempDir::TempDir(std::string_view label, const std::filesystem::path& base) {
    auto pattern = (base / ("kestrova-" + std::string(label) + "-XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so `pattern` holds the real name afterwards. It
    // does not create `base`, which must exist.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // Tests may leave folders without rights; give them back so the removal can go through.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // A folder is visited before the walk descends into it, so the new rights apply in time.
        // Links are left out because chmod would change their target, possibly outside this tree.
        if (it->is_directory(error) && !it->is_symlink(error))
            chmod(it->path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, error);
}

// Missing parent folders are made and an existing file is overwritten. An absolute `relative`
// would replace `path_` altogether.
std::filesystem::path TempDir::write(const std::filesystem::path& relative, std::string_view content) const {
    auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return target;
}

std::filesystem::path TempDir::mkdir(const std::filesystem::path& relative) const {
    auto target = path_ / relative;
    std::filesystem::create_directories(target);
    return target;
}

} // namespace kestrova::test
