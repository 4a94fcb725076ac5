// What every mount a test makes shares: where it stands, whether the system allowed it (and why
// not, for the skip message), and its unmount when the test's object goes. Mounting needs root and
// a system that allows it; where it is refused, KESTROVA_REQUIRE_MOUNT skips the test with the reason.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <utility>

namespace kestrova::test {

class TestMount {
public:
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

protected:
    explicit TestMount(std::filesystem::path at) : at_(std::move(at)) {}
    ~TestMount() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    // Records how the mount went: made, or refused for `why`.
    void made(bool ok, std::string why = {}) {
        mounted_ = ok;
        if (!ok)
            refusal_ = std::move(why);
    }

    std::filesystem::path at_;

private:
    bool mounted_ = false;
    std::string refusal_;
};

} // namespace kestrova::test

// Skips the current test when the file system could not be mounted.
#define KESTROVA_REQUIRE_MOUNT(mount)                                                                        \
    if (!(mount).mounted())                                                                                  \
    GTEST_SKIP() << "mounting is not allowed here: " << (mount).refusal()
