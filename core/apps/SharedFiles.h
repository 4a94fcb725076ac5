// The files of applications that other applications also use, as the scan recorded them with each
// application finding: when some applications leave together, what of those files stays because
// an application that is not leaving uses it, and what goes with the last of them that does.
#pragma once

#include "models/Finding.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class SharedFiles {
public:
    // One file of an application that other applications use too.
    struct File {
        std::string path;
        int64_t bytes = 0;
        // The other applications that use it, by id.
        std::set<std::string> users;
        bool operator==(const File&) const = default;
    };

    // The "shared" list an application finding's metadata holds; an entry that cannot be read is
    // passed over.
    static std::vector<File> of(const Finding& app);

    // Adds an application finding that leaves.
    void add(const Finding& app);

    // The files of the leaving applications that an application not among them uses: they stay.
    // Each file once; a finding stored before the files were listed counts its "shared_files".
    int64_t staying() const;
    // The allocated bytes of the files only leaving applications use, each file once: they go
    // with the last of those applications, though no finding counts them.
    int64_t goingBytes() const;

private:
    std::set<std::string> leaving_;
    std::map<std::string, File> files_;
    int64_t unlisted_ = 0;
};

} // namespace kestrova
