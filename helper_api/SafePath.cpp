#include "SafePath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova::SafePath {
namespace {

// As many links as the kernel itself follows in one lookup.
constexpr int maxLinks = 40;

// A folder whose links the caller can trust: root's, writable by root alone, and the caller is not
// root (to root every folder of root's is its own, so nothing would be told apart).
bool onlyRootCanChange(int folderFd) {
    struct stat st {};
    return ::geteuid() != 0 && ::fstat(folderFd, &st) == 0 && st.st_uid == 0 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// `folder` (a path without links) joined with a link's text and the rest of the walk, with "." and
// ".." resolved as text: every folder they climb through was itself reached without a link.
std::string joinedAndResolved(std::string_view folder, std::string_view target, std::string_view rest) {
    std::string whole =
        target.starts_with('/') ? std::string(target) : std::string(folder) + "/" + std::string(target);
    if (!rest.empty())
        whole += "/" + std::string(rest);
    std::vector<std::string_view> parts;
    std::string_view remaining(whole);
    while (!remaining.empty()) {
        size_t slash = remaining.find('/');
        std::string_view part = remaining.substr(0, slash);
        remaining = slash == std::string_view::npos ? std::string_view{} : remaining.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (auto part : parts)
        result += "/" + std::string(part);
    return result.empty() ? "/" : result;
}

UniqueFd walk(std::string_view absolutePath, Links links, int linksFollowed);

// The walk met the link `component` inside `current`; goes on through its target when the rule
// lets it, else leaves errno at ELOOP.
UniqueFd throughLink(int current, const std::string& component, std::string_view folder,
                     std::string_view rest, Links links, int linksFollowed) {
    if (links != Links::rootPlacedFollowed || linksFollowed >= maxLinks || !onlyRootCanChange(current)) {
        errno = ELOOP;
        return {};
    }
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(current, component.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
        errno = ELOOP;
        return {};
    }
    return walk(joinedAndResolved(folder, std::string_view(target, static_cast<size_t>(length)), rest), links,
                linksFollowed + 1);
}

UniqueFd walk(std::string_view absolutePath, Links links, int linksFollowed) {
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
        if (end > start) {
            const std::string component(absolutePath.substr(start, end - start));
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
                    S_ISLNK(st.st_mode)) {
                    const std::string_view rest =
                        end < absolutePath.size() ? absolutePath.substr(end + 1) : std::string_view{};
                    return throughLink(current.get(), component, absolutePath.substr(0, start - 1), rest,
                                       links, linksFollowed);
                }
                errno = ENOTDIR;
            }
            const int error = errno;
            current = std::move(next);
            errno = error;
        }
        start = end + 1;
    }
    return current;
}

} // namespace

UniqueFd openDirectory(std::string_view absolutePath, Links links) {
    return walk(absolutePath, links, 0);
}

Split split(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {"", std::string(path)};
    return {slash == 0 ? "/" : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::optional<std::string> readFile(int parentFd, const std::string& name, size_t maxBytes) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the helper.
    UniqueFd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) > maxBytes)
        return std::nullopt;
    std::string content(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    content.resize(got);
    return content;
}

} // namespace kestrova::SafePath
