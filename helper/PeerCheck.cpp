/*
 * Turns a connected socket into the peer's pid, uid and gid, checks that the pid runs the
 * installed client, and gathers the rights of a uid. The client check compares first the path of
 * the running program, then owner, file identity and write permissions, and logs a reason for most
 * refusals. Looking up the caller is independent of that check and uses the password and group
 * databases, with the home directory filtered before it is accepted.
 */
#include "PeerCheck.h"
#include "HelperLog.h"
#include "HelperPolicy.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {

PeerCheck::PeerCheck(std::string trustedClient, Log log)
    : trustedClient_(std::move(trustedClient)), log_(std::move(log)) {}

std::optional<PeerCredentials> PeerCheck::credentials(int socketFd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred ||
        cred.pid <= 0)
        return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool PeerCheck::trusts(const PeerCredentials& peer) const {
    const std::string exe = "/proc/" + std::to_string(peer.pid) + "/exe";
    char target[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t length = ::readlink(exe.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        log_("rejected client ?");
        return false;
    }
    const std::string program(target, static_cast<size_t>(length));
    // A running program whose file was replaced or removed no longer is what was installed.
    constexpr std::string_view deleted = " (deleted)";
    if (program.ends_with(deleted) && program.substr(0, program.size() - deleted.size()) == trustedClient_) {
        log_("client failed validity");
        return false;
    }
    if (program != trustedClient_) {
        log_("rejected client " + HelperLog::quote(program));
        return false;
    }
    struct stat running {};
    struct stat installed {};
    // Following the /proc link reaches the file the process really runs, even when another file
    // now lies at its path.
    if (::stat(exe.c_str(), &running) != 0 || ::stat(trustedClient_.c_str(), &installed) != 0)
        return false;
    if (running.st_uid != 0) {
        log_("rejected client team " + std::to_string(running.st_uid));
        return false;
    }
    // Equal paths do not prove the same file, for instance after a replacement or in another mount
    // namespace; device and inode together do.
    if (running.st_dev != installed.st_dev || running.st_ino != installed.st_ino ||
        (running.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        log_("client failed validity");
        return false;
    }
    return true;
}

std::string usableHome(std::string_view home, uid_t uid) {
    if (home.empty() || home.front() != '/')
        return {};
    std::string standardized = HelperPolicy::standardize(home);
    struct stat st {};
    // lstat looks at the entry itself, so a home that is a symbolic link fails the directory test.
    if (standardized == "/" || ::lstat(standardized.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != uid)
        return {};
    return standardized;
}

HelperCaller resolveCaller(uid_t uid, const std::string& adminGroup) {
    // These values stand when the uid has no entry: no home, no groups, and administrator just for
    // uid 0. The pid and start time stay 0 here.
    HelperCaller caller{.uid = uid, .admin = uid == 0, .home = {}, .groups = {}, .pid = 0, .startTime = 0};
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return caller;
    if (found->pw_dir)
        caller.home = usableHome(found->pw_dir, uid);

    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // A negative result means the array was too small, and `count` then holds the number needed:
    // for 70 groups the array grows from 64 to 70 and the call is repeated.
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
    }
    // Cuts the array to the groups found; with 3 groups the other 61 zeros would otherwise read as
    // membership of gid 0.
    groups.resize(static_cast<size_t>(count));
    caller.groups = groups;
    // Decided as the main program decides it before it offers a system item.
    caller.admin = HelperPolicy::isAdministrator(uid, adminGroup);
    return caller;
}

} // namespace kestrova
