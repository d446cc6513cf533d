/*
 * Saves files by writing a temporary, flushing it and renaming it over the target, so that a
 * failed write does not damage the old file. write_temporary does the first half for each writer;
 * orvane_atomic_write_checked adds the caller's check and the rename, and orvane_atomic_write and
 * orvane_atomic_write_tmp lead into it. orvane_atomic_write_pair renames two temporaries and
 * undoes the first rename if the second fails. orvane_atomic_write_replacing_damaged moves the old
 * file away with orvane_keep_aside before it writes. Several branches choose their result from
 * errno, so no other call may come between a failure and its test.
 */
#include "base/atomic_write.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// write may take fewer bytes than asked, for example 4096 of 10000; the loop then goes on from
// there with the 5904 left.
bool write_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: counted as a failure, since trying again could loop forever.
        if (put == 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Moves the temporary into place only while the target does not exist, atomically.
int rename_no_replace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here, and only they lead
    // on to the hard link. Any other error, EEXIST included, is the final answer, left in errno
    // for the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // File systems without renameat2 flags: a hard link is refused when the target exists.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    // The result of unlink does not matter: the target is in place by now, and at worst the file
    // keeps its old name as well.
    return 0;
}

bool sync_file(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Writes the temporary: created (or truncated), written, flushed to disk and closed; on a
// failure nothing of it remains (an exclusive name found taken is left to its owner).
orvane_atomic_write_status write_temporary(const char* temp_path, const void* bytes, size_t size, unsigned flags) {
    int open_flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    open_flags |= (flags & ORVANE_ATOMIC_WRITE_EXCLUSIVE) ? O_EXCL : O_TRUNC;
    mode_t mode = (flags & ORVANE_ATOMIC_WRITE_PRIVATE) ? 0600 : 0666;
    int fd;
    do {
        fd = ::open(temp_path, open_flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // An existing temporary under exclusive creation belongs to someone else: never remove it.
        return errno == EEXIST && (flags & ORVANE_ATOMIC_WRITE_EXCLUSIVE) ? ORVANE_ATOMIC_WRITE_TEMP_EXISTS
                                                                          : ORVANE_ATOMIC_WRITE_CANNOT_CREATE;
    }

    // The data must be on disk before the rename makes it the target, or a crash could leave
    // an empty or partial file under the target's name.
    bool written = write_all(fd, static_cast<const uint8_t*>(bytes), size) && sync_file(fd);
    // close is not retried on EINTR: the descriptor is released either way on Linux.
    if (::close(fd) != 0) written = false;
    if (!written) {
        ::unlink(temp_path);
        return ORVANE_ATOMIC_WRITE_WRITE_FAILED;
    }
    return ORVANE_ATOMIC_WRITE_OK;
}

bool valid_file(const orvane_atomic_file& f) {
    // Null bytes pass only with size 0, which writes an empty file.
    return f.target && *f.target && f.temp_path && *f.temp_path && (f.bytes || f.size == 0);
}

}  // namespace

orvane_atomic_write_status orvane_atomic_write_checked(const char* target, const char* temp_path,
                                                       const void* bytes, size_t size, unsigned flags,
                                                       int (*before_rename)(void* context), void* context) {
    if (!target || !*target || !temp_path || !*temp_path || (!bytes && size > 0))
        return ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT;
    const orvane_atomic_write_status written = write_temporary(temp_path, bytes, size, flags);
    if (written != ORVANE_ATOMIC_WRITE_OK) return written;
    if (before_rename != nullptr && before_rename(context) == 0) {
        ::unlink(temp_path);
        return ORVANE_ATOMIC_WRITE_CHECK_FAILED;
    }
    if (flags & ORVANE_ATOMIC_WRITE_NO_REPLACE) {
        if (rename_no_replace(temp_path, target) != 0) {
            // errno is read before unlink, which may overwrite it.
            bool taken = errno == EEXIST;
            ::unlink(temp_path);
            return taken ? ORVANE_ATOMIC_WRITE_TARGET_EXISTS : ORVANE_ATOMIC_WRITE_RENAME_FAILED;
        }
        return ORVANE_ATOMIC_WRITE_OK;
    }
    if (::rename(temp_path, target) != 0) {
        ::unlink(temp_path);
        return ORVANE_ATOMIC_WRITE_RENAME_FAILED;
    }
    return ORVANE_ATOMIC_WRITE_OK;
}

orvane_atomic_write_status orvane_atomic_write(const char* target, const char* temp_path,
                                               const void* bytes, size_t size, unsigned flags) {
    return orvane_atomic_write_checked(target, temp_path, bytes, size, flags, nullptr, nullptr);
}

orvane_atomic_write_status orvane_atomic_write_pair(const orvane_atomic_file& first, const orvane_atomic_file& second) {
    if (!valid_file(first) || !valid_file(second)) return ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT;
    // Neither target is touched until both temporaries are on disk, so a full disk is found while
    // there is still nothing to undo.
    orvane_atomic_write_status status = write_temporary(second.temp_path, second.bytes, second.size, 0);
    if (status != ORVANE_ATOMIC_WRITE_OK) return status;
    status = write_temporary(first.temp_path, first.bytes, first.size, 0);
    if (status != ORVANE_ATOMIC_WRITE_OK) {
        ::unlink(second.temp_path);
        return status;
    }
    // The first target's old file stays reachable under a second name until both are in place:
    // a hard link, or where the file system has none, the file itself moved aside.
    const size_t length = std::strlen(first.target);
    auto* previous = static_cast<char*>(std::malloc(length + sizeof ".previous"));
    enum { none,
           linked,
           moved } kept = none;
    // A failed allocation does not return here: it runs on into the cleanup below, which has to
    // remove both temporaries.
    bool ready = previous != nullptr;
    if (ready) {
        std::memcpy(previous, first.target, length);
        std::memcpy(previous + length, ".previous", sizeof ".previous");
        ::unlink(previous);  // one left by a crash
        // ENOENT means that there is no old file to keep: the rename is skipped, kept stays none
        // and ready stays true. With any other link error the file is moved instead, and if that
        // fails too, the pair is given up.
        if (::link(first.target, previous) == 0)
            kept = linked;
        else if (errno != ENOENT && ::rename(first.target, previous) == 0)
            kept = moved;
        else
            ready = errno == ENOENT;
    }
    if (!ready || ::rename(first.temp_path, first.target) != 0) {
        ::unlink(first.temp_path);
        ::unlink(second.temp_path);
        // A linked old file still has the target's name, so only its second name goes. A moved one
        // has lost that name and must be renamed back.
        if (kept == linked) ::unlink(previous);
        if (kept == moved) ::rename(previous, first.target);
        std::free(previous);
        return ORVANE_ATOMIC_WRITE_RENAME_FAILED;
    }
    if (::rename(second.temp_path, second.target) != 0) {
        ::unlink(second.temp_path);
        // The first target already holds the new bytes here. Renaming the old file over it brings
        // the old bytes back; where there was no old file, the new one is removed.
        if (kept != none)
            ::rename(previous, first.target);
        else
            ::unlink(first.target);
        std::free(previous);
        return ORVANE_ATOMIC_WRITE_RENAME_FAILED;
    }
    if (kept != none) ::unlink(previous);
    std::free(previous);
    return ORVANE_ATOMIC_WRITE_OK;
}

orvane_atomic_write_status orvane_atomic_write_tmp(const char* target, const void* bytes, size_t size) {
    if (!target || !*target) return ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT;
    size_t length = std::strlen(target);
    auto* temp = static_cast<char*>(std::malloc(length + sizeof ".tmp"));
    if (!temp) return ORVANE_ATOMIC_WRITE_CANNOT_CREATE;
    std::memcpy(temp, target, length);
    std::memcpy(temp + length, ".tmp", sizeof ".tmp");
    orvane_atomic_write_status status = orvane_atomic_write(target, temp, bytes, size, 0);
    std::free(temp);
    return status;
}

int orvane_keep_aside(const char* from, const char* base, char* kept, size_t kept_size) {
    if (kept != nullptr && kept_size != 0) kept[0] = '\0';
    if (!from || !*from || !base || !*base) return 0;
    const size_t length = std::strlen(base);
    // Room for the longest suffix, as n stops at 99; sizeof also counts the terminating null.
    const size_t capacity = length + sizeof ".bad-99";
    auto* aside = static_cast<char*>(std::malloc(capacity));
    if (!aside) return 0;
    int moved = 0;
    for (unsigned n = 1; n < 100 && !moved; ++n) {
        if (n == 1)
            std::snprintf(aside, capacity, "%s.bad", base);
        else
            std::snprintf(aside, capacity, "%s.bad-%u", base, n);
        if (rename_no_replace(from, aside) == 0) {
            moved = 1;
        } else if (errno == EPERM || errno == EINVAL || errno == ENOSYS) {
            // No atomic form here (a folder cannot be hard-linked): the name is checked first.
            struct stat info {};
            // lstat does not follow symbolic links, so a dangling link also counts as a taken
            // name.
            if (::lstat(aside, &info) == 0) continue;
            if (errno != ENOENT) break;
            if (::rename(from, aside) == 0) moved = 1;
            // The name was free, so if the rename failed, another number would not help.
            break;
        } else if (errno != EEXIST && errno != ENOTEMPTY) {
            // Only a taken name is worth another number; an error such as a missing source would
            // come back for each one.
            break;
        }
    }
    // The name is copied whole or not at all: "a.bad" needs a kept_size of at least 6. A buffer
    // that is too small keeps its empty string, and the result is still 1.
    if (moved && kept != nullptr && kept_size > std::strlen(aside)) std::memcpy(kept, aside, std::strlen(aside) + 1);
    std::free(aside);
    return moved;
}

orvane_atomic_write_status orvane_atomic_write_replacing_damaged(const char* target, const void* bytes, size_t size,
                                                                 int damaged, char* kept, size_t kept_size) {
    if (kept != nullptr && kept_size != 0) kept[0] = '\0';
    if (!target || !*target) return ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT;
    if (!damaged) return orvane_atomic_write_tmp(target, bytes, size);
    // The same size as orvane_keep_aside allocates, so the name it chose always fits. It must not
    // come back empty, because the way back after a failed write depends on it.
    const size_t capacity = std::strlen(target) + sizeof ".bad-99";
    auto* bad = static_cast<char*>(std::malloc(capacity));
    if (!bad) return ORVANE_ATOMIC_WRITE_CANNOT_CREATE;
    if (!orvane_keep_aside(target, target, bad, capacity)) {
        std::free(bad);
        return ORVANE_ATOMIC_WRITE_RENAME_FAILED;
    }
    orvane_atomic_write_status status = orvane_atomic_write_tmp(target, bytes, size);
    if (status != ORVANE_ATOMIC_WRITE_OK) {
        std::rename(bad, target);  // the player's file goes back
    } else if (kept != nullptr && kept_size > std::strlen(bad)) {
        std::memcpy(kept, bad, std::strlen(bad) + 1);
    }
    std::free(bad);
    return status;
}
