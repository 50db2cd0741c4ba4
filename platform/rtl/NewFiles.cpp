/*
 * Creates and opens a program's own files so that a symbolic link at the path is never written
 * through and a FIFO or device never makes an open wait. Each open adds O_NOFOLLOW and, where the
 * path may hold something else, O_NONBLOCK; RegularOnly then keeps only regular files, and
 * Blocking clears the no-wait flag again where the file is written. Unnamed files come from
 * O_TMPFILE and get a name only through NameUnnamedFile, after CreateUnnamedFile. Removal and
 * renaming first check, through IdentityOf or IsFileAt, that the path still names the open file.
 */
#include "platform/rtl/NewFiles.h"

#include "platform/rtl/FileWrite.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Passed to every open that may create a file; the process umask still clears bits from it.
constexpr mode_t FileMode = 0644;
// Rounds of removing a link that another process puts back at once.
constexpr int ReplaceLinkAttempts = 4;
// TryLockFile polls at this pace: with waitMs 25 it tries at about 0, 10, 20 and 30 ms and then
// gives up.
constexpr auto LockRetry = std::chrono::milliseconds(10);

// One flag for the whole process, read by CreateUnnamedFile and set only through
// SetUnnamedFilesAvailable.
bool& UnnamedFilesAvailable() {
    static bool available = true;
    return available;
}

// Keeps Fd when it is a regular file; a FIFO or device opened without waiting is refused, and so,
// when asked, is a file that has other names.
TFileHandle RegularOnly(int fd, bool onlyName = false) {
    // A failed open (-1) skips the check and comes back invalid with the errno open left.
    TFileHandle file(fd);
    struct stat status {};
    if (file.Valid() && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
                         (onlyName && status.st_nlink > 1))) {
        // Closed before errno is set, since close may change errno.
        file.Close();
        errno = EINVAL;
        return {};
    }
    return file;
}

// Clears the no-wait flag, which only served the opening.
TFileHandle Blocking(TFileHandle file) {
    // When clearing the flag fails, the file is closed and the caller gets an invalid handle.
    if (file.Valid() &&
        ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK) != 0)
        file.Close();
    return file;
}

} // namespace

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    // Without this check, assigning a handle to itself would close the descriptor and then take
    // -1.
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

TFileHandle::~TFileHandle() {
    Close();
}

bool TFileHandle::Close() {
    // An empty handle counts as closed; Release sets -1 before close, so a descriptor is never
    // closed twice.
    if (fd_ < 0) return true;
    return ::close(Release()) == 0;
}

TFileHandle CreateFileReplacingLink(const std::string& path) {
    constexpr int Flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < ReplaceLinkAttempts; ++attempt) {
        // O_TRUNC empties a regular file that is there. A FIFO with no reader fails at once with
        // ENXIO under O_WRONLY|O_NONBLOCK instead of waiting.
        const int fd = ::open(path.c_str(), Flags | O_TRUNC, FileMode);
        // Any outcome but ELOOP ends the call; ELOOP means a symbolic link is the last component.
        if (fd >= 0 || errno != ELOOP) return Blocking(RegularOnly(fd));
        struct stat status {};
        // ELOOP without a link at the path itself, from a folder in the path for instance, is
        // given up here.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return {};
        // ENOENT means another process removed the link first, so the creation still goes ahead.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {};
        // Whatever appears at the path in between is not opened: the next round looks again.
        const int created = ::open(path.c_str(), Flags | O_EXCL, FileMode);
        // EEXIST means something took the path after the unlink, and the loop looks again.
        if (created >= 0 || errno != EEXIST) return Blocking(RegularOnly(created));
    }
    // After four rounds that each find a link again, the caller sees ELOOP.
    errno = ELOOP;
    return {};
}

TFileHandle CreateUnnamedFile(const std::string& folder) {
    if (!UnnamedFilesAvailable()) {
        errno = EOPNOTSUPP;
        return {};
    }
    // O_TMPFILE names the folder, not a file; an empty folder means the current one. On failure
    // errno is left for UnnamedFilesUnsupported.
    return TFileHandle(
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, FileMode));
}

bool NameUnnamedFile(const TFileHandle& file, const std::string& path) {
    // Through the process's own view of the descriptor; without /proc only a privileged process
    // may link a descriptor itself.
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    // AT_SYMLINK_FOLLOW makes linkat link the file that the /proc entry points at, not the entry
    // itself; linkat never replaces, so a taken path fails with EEXIST.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // ENOENT while /proc is there means the target folder is missing, so the second way is not
    // tried.
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return false;
    return ::linkat(file.Get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

void SetUnnamedFilesAvailable(bool available) {
    UnnamedFilesAvailable() = available;
}

bool UnnamedFilesUnsupported(int error) {
    // A kernel without them takes the flag for a folder's; a file system without them refuses it.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

TFileHandle CreateExclusiveFile(const std::string& path) {
    return TFileHandle(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FileMode));
}

std::optional<TFileIdentity> IdentityOf(const TFileHandle& file) {
    // Without a birth time, a file reusing the inode could not be told from the old one, so the
    // identity is refused.
    struct statx status {};
    if (!file.Valid() ||
        ::statx(file.Get(), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &status) != 0 ||
        (status.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    // Coarse clocks give files born within a few milliseconds one birth time; the generation
    // tells them apart where the file system keeps one.
    int generation = 0;
    // Where the ioctl fails, Generation stays 0 and the comparison rests on the other fields.
    if (::ioctl(file.Get(), FS_IOC_GETVERSION, &generation) != 0) generation = 0;
    // makedev joins the statx halves into one dev_t, as stat reports it.
    return TFileIdentity{.Device = makedev(status.stx_dev_major, status.stx_dev_minor),
                         .Inode = status.stx_ino,
                         .Generation = static_cast<uint32_t>(generation),
                         .BornSeconds = status.stx_btime.tv_sec,
                         .BornNanoseconds = status.stx_btime.tv_nsec};
}

std::optional<TFileIdentity> IdentityAt(const std::string& path) {
    struct stat status {};
    // The lstat refuses links and other kinds up front; O_NOFOLLOW and RegularOnly check again
    // because the path may change before the open.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return IdentityOf(
        RegularOnly(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
}

TFileHandle OpenPrivateFile(const std::string& path, bool create) {
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    // Passing true makes RegularOnly also refuse a file with more than one link. O_NONBLOCK stays
    // set, which does not change reads or writes on a regular file.
    return RegularOnly(::open(path.c_str(), flags, FileMode), true);
}

std::string ReadFileStart(const TFileHandle& file, size_t limit) {
    // Reads with pread from offset 0, leaving the file offset alone. EINTR is retried; end of file
    // or an error stops the loop and keeps what was read: limit 4096 over a 100-byte file gives
    // 100 bytes.
    std::string content(limit, '\0');
    size_t done = 0;
    while (done < limit) {
        const ssize_t n =
            ::pread(file.Get(), content.data() + done, limit - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    content.resize(done);
    return content;
}

bool ReplaceFileContent(const TFileHandle& file, const std::string& content) {
    // Truncating first keeps no old tail: 10 old bytes and 4 new would otherwise leave 6 behind.
    return ::ftruncate(file.Get(), 0) == 0 &&
           WriteAll(file.Get(), content.data(), content.size(), 0) == content.size();
}

bool TryLockFile(const TFileHandle& file, uint32_t waitMs) {
    // With waitMs 0 the deadline is already reached, so only one attempt is made.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) return true;
        // EINTR is retried like a held lock; any other error fails at once.
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(LockRetry);
    }
}

bool RemoveUnlockedFile(const std::string& path, const TFileIdentity& identity) {
    const TFileHandle file(
        RegularOnly(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
    // The identity is checked before locking, so another file at the path is never locked.
    // RemoveFileAt then checks the path again, and the lock is released only when the handle
    // closes after the unlink.
    return file.Valid() && IdentityOf(file) == identity && TryLockFile(file) &&
           RemoveFileAt(file, path);
}

bool RemoveFileAt(const TFileHandle& file, const std::string& path) {
    return IsFileAt(file, path) && ::unlink(path.c_str()) == 0;
}

bool PathTaken(const std::string& path) {
    struct stat status {};
    // Any error but ENOENT, EACCES for instance, counts as taken.
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool Replaceable(const std::string& path) {
    struct stat status {};
    // A missing path is replaceable; any other lstat error is not.
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT;
    return S_ISREG(status.st_mode) || S_ISLNK(status.st_mode);
}

bool MoveFileOver(const TFileHandle& file, const std::string& name, const std::string& target) {
    struct stat old {};
    // When nothing is at the target, the checks are skipped and only the rename follows.
    if (::lstat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
            errno = EEXIST;
            return false;
        }
        // The new file is the old one's successor: whoever could read it still can.
        if (S_ISREG(old.st_mode)) ::fchmod(file.Get(), old.st_mode & 07777);
    }
    // rename replaces a link at the target itself, never the file it points at.
    return IsFileAt(file, name) && ::rename(name.c_str(), target.c_str()) == 0;
}

bool IsFileAt(const TFileHandle& file, const std::string& path) {
    struct stat named {};
    struct stat opened {};
    // lstat is used so that a link at the path is compared as itself; device and inode together
    // identify the file.
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(file.Get(), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}
