/*
 * Checks the socket calls of the helper's transport against real files in a temporary folder. One
 * test listens, inspects the socket file and connects to it. The other runs a table of failing
 * calls and, for each, compares the return value, errno and the number of open descriptors before
 * and after.
 */
#include "HelperTransport.h"
#include "UniqueFd.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace kestrova {
namespace {

// The count includes "." and ".." and the descriptor that opendir itself holds. These add the same
// amount each time, so two counts can be compared, but one alone is not the number of descriptors
// in use.
int openDescriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count;
}

TEST(HelperTransportTest, ListensWithItsModeAndConnects) {
    test::TempDir dir("transport");
    const std::string path = (dir / "helper.sock").string();
    UniqueFd listener(Socket::listenAt(path, 0666));
    ASSERT_TRUE(listener) << std::strerror(errno);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The full mode must be there whatever the umask: bind alone under a umask of 022 would leave
    // 0755.
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    // Nothing calls accept here. The kernel completes the connection into the listener's queue, so
    // one thread can play both sides.
    UniqueFd client(Socket::connectTo(path));
    EXPECT_TRUE(client) << std::strerror(errno);
}

// A failure leaves no descriptor open and says why in errno, whichever step failed.
TEST(HelperTransportTest, FailuresCloseTheSocketAndKeepTheirErrno) {
    test::TempDir dir("transport");
    // On Linux a socket address holds a path of at most 108 bytes, so a name of 120 is too long in
    // whatever folder it lies.
    const std::string tooLong = (dir / std::string(120, 's')).string();
    const std::string missingFolder = (dir / "absent/helper.sock").string();
    const std::string nobodyListens = dir.write("plain-file").string();
    struct Case {
        const char* what;
        // Lambdas without captures convert to this pointer, which gives connectTo and listenAt,
        // with its extra mode argument, one signature.
        int (*call)(const std::string&);
        std::string path;
        int error;
    } cases[] = {
        {"connect, path too long", [](const std::string& p) { return Socket::connectTo(p); }, tooLong,
         ENAMETOOLONG},
        {"connect, empty path", [](const std::string& p) { return Socket::connectTo(p); }, "", ENAMETOOLONG},
        {"connect, nothing there", [](const std::string& p) { return Socket::connectTo(p); }, missingFolder,
         ENOENT},
        {"connect, not a socket", [](const std::string& p) { return Socket::connectTo(p); }, nobodyListens,
         ECONNREFUSED},
        {"listen, path too long", [](const std::string& p) { return Socket::listenAt(p, 0600); }, tooLong,
         ENAMETOOLONG},
        {"listen, no folder", [](const std::string& p) { return Socket::listenAt(p, 0600); }, missingFolder,
         ENOENT},
    };
    for (const auto& c : cases) {
        const int before = openDescriptors();
        errno = 0;
        EXPECT_EQ(c.call(c.path), -1) << c.what;
        // errno is read before openDescriptors runs again, since opening and closing that folder
        // may change it.
        EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
        EXPECT_EQ(openDescriptors(), before) << c.what;
    }
}

} // namespace
} // namespace kestrova
