// A temporary folder for one test or fixture, removed with everything in it when it goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::test {

class TempDir {
public:
    explicit TempDir(std::string_view label = "test");
    // Inside `base` instead of the system's temporary folder.
    TempDir(std::string_view label, const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Creates the parent folders and a file with the given content; returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content = {}) const;
    std::filesystem::path mkdir(const std::filesystem::path& relative) const;

private:
    std::filesystem::path path_;
};

} // namespace kestrova::test
