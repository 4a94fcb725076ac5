// Where Mesa keeps its shaders for this run: away from a cache folder whose disk is nearly full
// (its mapped files ended the program with SIGBUS there), never against the user's own choice.
#include "platform/ShaderCache.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

TEST(ShaderCacheTest, MesaKeepsItsShadersOffANearlyFullDisk) {
    using ShaderCache::Choice;
    constexpr int64_t megabyte = 1024 * 1024;
    const Choice unchanged{};
    struct Case {
        const char* name;
        std::optional<int64_t> free;
        std::string runtime;
        bool chosen;
        Choice expected;
    } cases[] = {
        {"room to spare", 500 * megabyte, "/run/user/1000", false, unchanged},
        {"full", 0, "/run/user/1000", false, {"/run/user/1000/Kestrova/mesa-shaders", false}},
        {"nearly full", 60 * megabyte, "/run/user/1000", false, {"/run/user/1000/Kestrova/mesa-shaders", false}},
        {"full, no runtime folder", 0, "", false, {std::nullopt, true}},
        {"full, a runtime folder that is no path", 0, "run", false, {std::nullopt, true}},
        {"full, the user chose a cache", 0, "/run/user/1000", true, unchanged},
        {"room unknown", std::nullopt, "/run/user/1000", false, unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShaderCache::choose(c.free, c.runtime, c.chosen), c.expected);
    }
}

} // namespace
} // namespace kestrova::app
