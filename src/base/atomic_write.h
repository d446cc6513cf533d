// The one way the program saves a file: write a temporary, flush it to disk, rename it over
// the target. A failure at any step removes the temporary and leaves the old target intact.
#pragma once

#include <cstddef>

enum orvane_atomic_write_status : int {
    ORVANE_ATOMIC_WRITE_OK = 0,
    ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT = 1,  // missing or empty path, missing bytes with size > 0
    ORVANE_ATOMIC_WRITE_TEMP_EXISTS = 2,       // exclusive creation found the temporary name taken
    ORVANE_ATOMIC_WRITE_CANNOT_CREATE = 3,     // the temporary could not be created
    ORVANE_ATOMIC_WRITE_WRITE_FAILED = 4,      // write, fsync or close failed
    ORVANE_ATOMIC_WRITE_RENAME_FAILED = 5,     // the temporary could not replace the target
    ORVANE_ATOMIC_WRITE_TARGET_EXISTS = 6,     // NO_REPLACE found the target taken; it stays as it was
    ORVANE_ATOMIC_WRITE_CHECK_FAILED = 7,      // the caller's last check before the rename refused it
};

enum orvane_atomic_write_flags : unsigned {
    ORVANE_ATOMIC_WRITE_EXCLUSIVE = 1u,   // fail with TEMP_EXISTS instead of reusing a temporary name
    ORVANE_ATOMIC_WRITE_PRIVATE = 2u,     // create the file with mode 0600 instead of 0666 & ~umask
    ORVANE_ATOMIC_WRITE_NO_REPLACE = 4u,  // never replace an existing target, even one created meanwhile
};

// Writes `size` bytes to `temp_path` (created or truncated), fsyncs and closes it, and renames
// it over `target`. `temp_path` must be on the same file system as `target`; callers name it
// ("%s.tmp", "%s.install-%u.tmp", ...). With ORVANE_ATOMIC_WRITE_EXCLUSIVE a temporary that
// already exists is left alone (it is someone else's) and TEMP_EXISTS is returned.
orvane_atomic_write_status orvane_atomic_write(const char* target, const char* temp_path,
                                               const void* bytes, size_t size, unsigned flags = 0);

// orvane_atomic_write with a last check of the caller's, run after the temporary is on disk and
// closed and just before the rename: returning 0 removes the temporary, leaves the target as it
// was and gives CHECK_FAILED. Writers that must prove nothing changed on disk meanwhile use it.
orvane_atomic_write_status orvane_atomic_write_checked(const char* target, const char* temp_path,
                                                       const void* bytes, size_t size, unsigned flags,
                                                       int (*before_rename)(void* context), void* context);

// One file of a pair written as one: its target, its temporary name and its bytes.
struct orvane_atomic_file {
    const char* target;
    const char* temp_path;
    const void* bytes;
    size_t size;
};

// Writes two files as one: both temporaries are written and flushed first, then the first is
// renamed over its target and the second over its. When the second rename fails, the first
// target is put back as it was (its old file is kept under "<target>.previous" until both are in
// place; a target that did not exist is removed again). On any failure both targets are as they
// were and no temporary remains.
orvane_atomic_write_status orvane_atomic_write_pair(const orvane_atomic_file& first, const orvane_atomic_file& second);

// orvane_atomic_write through the usual temporary name: the target with ".tmp" appended.
orvane_atomic_write_status orvane_atomic_write_tmp(const char* target, const void* bytes, size_t size);

// Moves the file or folder `from` to the first free name of "<base>.bad", "<base>.bad-2", ...
// ("<base>.bad-99" the last), never replacing anything already there, so a second damaged file
// keeps the first one's copy. 1 when moved, with the name taken in `kept` (when given and large
// enough; it gets "" otherwise); 0 when it stays where it was.
int orvane_keep_aside(const char* from, const char* base, char* kept, size_t kept_size);

// orvane_atomic_write_tmp for a file the player owns. When `damaged` is nonzero (the caller found
// that the file now at `target` does not load), that file is first kept aside under the first
// free "<target>.bad[-n]" (orvane_keep_aside) so it is never lost; when the write then fails it
// is put back. A file that cannot be moved aside gives RENAME_FAILED and writes nothing. The name
// it was kept under goes to `kept` when given ("" when nothing was kept).
orvane_atomic_write_status orvane_atomic_write_replacing_damaged(const char* target, const void* bytes, size_t size,
                                                                 int damaged, char* kept = nullptr,
                                                                 size_t kept_size = 0);
