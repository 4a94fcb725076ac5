#include "e2e/E2EIsolation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

// Keeps the variables the isolation touches and puts them back, so later tests see the test main's.
class SavedEnvironment {
public:
    SavedEnvironment() {
        for (const char* name : names)
            if (const char* value = std::getenv(name))
                saved_[name] = value;
    }
    ~SavedEnvironment() {
        for (const char* name : names) {
            auto it = saved_.find(name);
            if (it == saved_.end())
                unsetenv(name);
            else
                setenv(name, it->second.c_str(), 1);
        }
    }

    static constexpr const char* names[] = {"KESTROVA_E2E",   "KESTROVA_SCREENSHOTS", "XDG_CONFIG_HOME",
                                            "XDG_DATA_HOME",  "XDG_STATE_HOME",       "XDG_CACHE_HOME",
                                            "TMPDIR"};

private:
    std::map<std::string, std::string> saved_;
};

TEST(E2EIsolationTest, OnlyAnEndToEndRunGetsFoldersOfItsOwn) {
    SavedEnvironment saved;
    std::string config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";

    unsetenv("KESTROVA_E2E");
    EXPECT_FALSE(E2EMode::isolateUserFolders());
    setenv("KESTROVA_E2E", "/tmp/run", 1);
    setenv("KESTROVA_SCREENSHOTS", "/tmp/shots", 1);
    EXPECT_FALSE(E2EMode::isolateUserFolders()); // both set: it is a screenshot run
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "", config);

    unsetenv("KESTROVA_SCREENSHOTS");
    auto folder = E2EMode::isolateUserFolders();
    ASSERT_TRUE(folder);
    EXPECT_EQ(E2EMode::isolatedFolder(), folder);
    // The temporary folder too: the scans look there for copies programs keep of opened files.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        fs::path value = std::getenv(name);
        EXPECT_EQ(value.parent_path(), *folder) << name;
        EXPECT_TRUE(fs::is_directory(value)) << name;
    }
    fs::remove_all(*folder);
}

} // namespace
} // namespace kestrova::app
