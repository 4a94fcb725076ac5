/*
 * Walks a path from the root by opening each directory relative to the one before, and reads small
 * files relative to such an opened parent. Because each step starts from a descriptor, renaming or
 * swapping a directory already passed cannot redirect the rest of the walk. Failures come back as
 * an empty descriptor or no value.
 */
#include "SafePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova::SafePath {

UniqueFd openDirectory(std::string_view absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/') {
        errno = EINVAL;
        return {};
    }
    UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    size_t start = 1;
    while (current && start < absolutePath.size()) {
        size_t end = absolutePath.find('/', start);
        if (end == std::string_view::npos)
            end = absolutePath.size();
        // Empty components are skipped, so "/a//b/" opens a and then b, while "/" returns the root
        // itself.
        if (end > start) {
            const std::string component(absolutePath.substr(start, end - start));
            // O_NOFOLLOW does not stop "..", which would lead the walk out of the directory
            // reached so far.
            if (component == "." || component == "..") {
                errno = EINVAL;
                return {};
            }
            UniqueFd next(
                ::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next && errno == ENOTDIR) {
                // The kernel reports a link met with O_DIRECTORY as "not a directory"; say what it is.
                struct stat st {};
                if (::fstatat(current.get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode))
                    errno = ELOOP;
                else
                    errno = ENOTDIR;
            }
            // Replacing `current` may close the previous directory and change errno, so the error
            // of the open is kept across it. A failed open leaves `current` empty, which ends the
            // loop.
            const int error = errno;
            current = std::move(next);
            errno = error;
        }
        start = end + 1;
    }
    return current;
}

Split split(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {"", std::string(path)};
    // For "/a" the text before the slash is empty, so the parent is given as "/".
    return {slash == 0 ? "/" : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::optional<std::string> readFile(int parentFd, const std::string& name, size_t maxBytes) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the helper.
    UniqueFd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // The checks use the opened descriptor, so they hold for the very file that is read, and the
    // size is bounded before memory is taken for it.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) > maxBytes)
        return std::nullopt;
    std::string content(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // A file that shrank after the size was taken ends early, and the string is cut to what
        // was read.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    content.resize(got);
    return content;
}

} // namespace kestrova::SafePath
