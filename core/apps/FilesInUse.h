// What the installed applications use: the path of each (its AppImage or entry), the files
// recorded for it (its program, integration entry, icons and folders) and the names installed
// AppImages keep their folders under. What another application uses is never one application's
// alone to remove, nor a leftover.
#pragma once

#include "database/Connection.h"

#include <map>
#include <set>
#include <string>

namespace kestrova {

class FilesInUse {
public:
    // Every installed application's path, the files recorded for it, and the names of the
    // installed AppImages.
    static FilesInUse read(Connection& connection);

    void add(const std::string& bundleId, const std::string& path);
    // An AppImage is the same application in every version: folders named like it (its name as
    // AppImageName reads it from the file name) are its own whichever version is installed.
    void addAppImage(const std::string& bundleId, const std::string& path);

    // Whether an application not in `apart` uses `path`: records it, a file below it or a folder
    // above it, or is an AppImage whose name the item bears.
    bool usedByOther(const std::string& path, const std::set<std::string>& apart = {}) const;
    // The applications not in `apart` that use `path`, in the same sense.
    std::set<std::string> usersOf(const std::string& path, const std::set<std::string>& apart = {}) const;

private:
    std::map<std::string, std::set<std::string>> users_;
    std::map<std::string, std::set<std::string>> appImageNames_;
};

} // namespace kestrova
