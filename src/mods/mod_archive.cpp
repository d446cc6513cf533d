/*
 * Opens a ZIP archive held in memory, checks its directory before handing it out, and decodes
 * entries on demand. Opening from a path reads the file and passes the block to the in-memory
 * open, which finds the end record, walks the central directory into an entry table and then
 * settles which folder holds the manifest. Validating and reading rely on the offsets and sizes
 * checked at that point and decode straight from the block. The archive record owns both the block
 * and the table until it is freed.
 */
#include "mods/mod_archive.h"

#include <cstdlib>
#include <cstring>

#include "base/file_read.h"
#include "base/message.h"
#include "base/zip_reader.h"
#include "mods/mod_id.h"

namespace {

constexpr char kManifest[] = "mod.json";

void say(char* error, const char* format, const char* a = nullptr, const char* b = nullptr)
    __attribute__((format(printf, 2, 0)));

void say(char* error, const char* format, const char* a, const char* b) {
    tova_message(error, ORVANE_MOD_ARCHIVE_MESSAGE_SIZE, format, a, b);
}

// Not empty, not absolute, only printable ASCII without ':' and '\', and no empty, "." or ".."
// component; a trailing "/" marks a folder and is checked without it.
bool name_safe(const char* name) {
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '/') --length;
    if (length == 0 || name[0] == '/') return false;
    size_t component = 0;
    // Running to i == length lets the last component close through the same branch as a slash
    // does. For "a//b" the slash at index 1 closes "a" and sets component to 2, then the slash at
    // index 2 gives n = 0 and the name is refused.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || name[i] == '/') {
            size_t n = i - component;
            if (n == 0) return false;
            if (name[component] == '.' && (n == 1 || (n == 2 && name[component + 1] == '.'))) return false;
            component = i + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c >= 0x7F || c == ':' || c == '\\') return false;
    }
    return true;
}

// Exact, case-sensitive match. Duplicates are refused at open, so at most one entry can match; the
// pointer leads into the entry table and is valid until the archive is freed.
const orvane_mod_archive_entry* find(const orvane_mod_archive* archive, const char* name) {
    for (uint32_t i = 0; i < archive->entry_count; ++i)
        if (std::strcmp(archive->entries[i].name, name) == 0) return &archive->entries[i];
    return nullptr;
}

// The central directory walk with every rule of a mod archive. Fills archive->entries.
bool read_directory(orvane_mod_archive* archive, const tova_zip_end& end, char* error) {
    const uint8_t* bytes = archive->bytes;
    const uint64_t directory = end.directory_offset;
    const uint64_t directory_end = directory + end.directory_size;
    uint64_t pos = directory;
    uint64_t total = 0;
    for (uint32_t i = 0; i < archive->entry_count; ++i) {
        tova_zip_entry e;
        if (!tova_zip_central_entry(bytes, directory_end, &pos, &e)) {
            say(error, "corrupt zip central directory");
            return false;
        }
        if (e.flags & 1u) {
            say(error, "encrypted zip entries are not supported");
            return false;
        }
        if (e.method != 0 && e.method != 8) {
            say(error, "zip entries must be stored or deflated");
            return false;
        }
        if (e.name_length == 0 || e.name_length > 255) {
            say(error, "zip entry name empty or too long");
            return false;
        }
        // An inner NUL would end the C string early: the 9 bytes "a.txt", NUL, "bad" would be
        // checked, compared and looked up as just "a.txt".
        if (std::memchr(e.name, '\0', e.name_length) != nullptr) {
            say(error, "zip entry name contains NUL");
            return false;
        }
        orvane_mod_archive_entry& entry = archive->entries[i];
        std::memcpy(entry.name, e.name, e.name_length);
        entry.name[e.name_length] = '\0';
        if (!name_safe(entry.name)) {
            // The name is the archive's own: shown with its control bytes escaped, on one line.
            char shown[121];
            tova_escape_controls(entry.name, shown, sizeof shown);
            say(error, "zip entry %s: unsafe path", shown);
            return false;
        }
        // All ones in a 32-bit size is ZIP's sign that the real value sits in a zip64 field. It is
        // tested before the size cap so that the message names the cause.
        if (e.compressed_size == 0xFFFFFFFFu || e.uncompressed_size == 0xFFFFFFFFu) {
            say(error, "zip64 archives are not supported");
            return false;
        }
        if (e.uncompressed_size > ORVANE_MOD_ARCHIVE_MAX_ENTRY_BYTES ||
            (e.method == 0 && e.compressed_size != e.uncompressed_size)) {
            say(error, "zip entry %.120s: size exceeds 64 MiB or is inconsistent", entry.name);
            return false;
        }
        // The 64-bit sum cannot wrap, as 256 entries of 64 MiB come to 16 GiB. Five entries of
        // full size make exactly 320 MiB and pass; one more byte fails.
        total += e.uncompressed_size;
        if (total > ORVANE_MOD_ARCHIVE_MAX_TOTAL_BYTES) {
            say(error, "zip expands past the 320 MiB total cap");
            return false;
        }
        // Comparing all pairs stays cheap: 256 entries need at most 32640 comparisons. Without it,
        // find would silently return the first of two entries with the same name.
        for (uint32_t j = 0; j < i; ++j) {
            if (std::strcmp(archive->entries[j].name, entry.name) == 0) {
                say(error, "zip entry %.120s: duplicate name", entry.name);
                return false;
            }
        }
        // The local header, its name and the data must all lie before the central directory.
        tova_zip_local local;
        tova_zip_local_status at = tova_zip_local_header(bytes, directory, e.local_offset, &local);
        // Fields first: a header that disagrees is a mismatch even when it also runs too far.
        if (at == TOVA_ZIP_LOCAL_NO_HEADER || local.name_length != e.name_length || local.method != e.method ||
            local.flags != e.flags) {
            say(error, "zip entry %.120s: local header mismatch", entry.name);
            return false;
        }
        if (at == TOVA_ZIP_LOCAL_OUT_OF_RANGE) {
            say(error, "zip entry %.120s: local header out of range", entry.name);
            return false;
        }
        if (!tova_zip_local_agrees(local, e)) {
            say(error, "zip entry %.120s: local header mismatch", entry.name);
            return false;
        }
        // The range check above must come first, or the subtraction could wrap. With the directory
        // at 1000 and the data at 900, a compressed size of 100 passes and 101 fails.
        if (e.compressed_size > directory - local.data_offset) {
            say(error, "zip entry %.120s: data out of range", entry.name);
            return false;
        }
        // CRC and sizes come from the central directory. Only data_offset needs the local header,
        // because the extra field there can have a length of its own.
        entry.crc = e.crc;
        entry.compressed_size = e.compressed_size;
        entry.uncompressed_size = e.uncompressed_size;
        entry.local_offset = e.local_offset;
        entry.data_offset = local.data_offset;
        entry.method = e.method;
    }
    return true;
}

// Where mod.json sits: the root, the expected id's folder, or the one one-level folder.
bool locate_root(orvane_mod_archive* archive, const char* expected_id, char* error) {
    if (find(archive, kManifest) != nullptr) return true;
    if (expected_id != nullptr) {
        size_t length = std::strlen(expected_id);
        // The longest id looked up has 69 bytes: with "/mod.json" and the terminator it fills 79
        // of the 80 bytes in nested. A longer one is treated like a folder that was not found.
        if (length < 70) {
            char nested[80];
            std::memcpy(nested, expected_id, length);
            std::memcpy(nested + length, "/mod.json", sizeof "/mod.json");
            if (find(archive, nested) != nullptr) {
                std::memcpy(archive->root_id, expected_id, length + 1);
                std::memcpy(archive->root_prefix, expected_id, length);
                archive->root_prefix[length] = '/';
                archive->root_prefix[length + 1] = '\0';
            }
        }
        // Without the folder the archive still opens; reading mod.json then reports it missing.
        return true;
    }
    const orvane_mod_archive_entry* found = nullptr;
    size_t found_length = 0;
    for (uint32_t i = 0; i < archive->entry_count; ++i) {
        const char* name = archive->entries[i].name;
        const char* slash = std::strchr(name, '/');
        // Only the first slash counts, so "a/b/mod.json" leaves "b/mod.json" to compare and is
        // passed over.
        if (slash == nullptr || std::strcmp(slash + 1, kManifest) != 0) continue;
        size_t length = static_cast<size_t>(slash - name);
        char folder[64];
        if (length > 63) {
            say(error, "nested manifest folder is not a valid mod ID");
            return false;
        }
        std::memcpy(folder, name, length);
        folder[length] = '\0';
        // An invalid folder name beside a manifest refuses the whole archive; the search does not
        // go on to another folder.
        if (!orvane_mod_id_valid(folder)) {
            say(error, "nested manifest folder is not a valid mod ID");
            return false;
        }
        if (found != nullptr) {
            say(error, "multiple nested mod manifests");
            return false;
        }
        found = &archive->entries[i];
        found_length = length;
    }
    if (found == nullptr) {
        say(error, "no root or one-level mod manifest");
        return false;
    }
    // For "foo/mod.json" found_length is 3, which gives root_id "foo" and root_prefix "foo/". At
    // most 63 bytes reach this point, so both fit their 80-byte fields.
    std::memcpy(archive->root_id, found->name, found_length);
    archive->root_id[found_length] = '\0';
    std::memcpy(archive->root_prefix, found->name, found_length + 1);  // with the "/"
    archive->root_prefix[found_length + 1] = '\0';
    return true;
}

// Decodes one entry into a new block of exactly its size (at least one byte allocated).
uint8_t* decode(const orvane_mod_archive* archive, const orvane_mod_archive_entry& entry, const char** reason) {
    // malloc(0) may return null, which would look like running out of memory. Asking for one byte
    // keeps null as the sign of failure when a folder or an empty file is decoded.
    uint8_t* out = static_cast<uint8_t*>(std::malloc(entry.uncompressed_size ? entry.uncompressed_size : 1));
    if (out == nullptr) {
        *reason = "out of memory";
        return nullptr;
    }
    tova_zip_decode_status status = tova_zip_decode(archive->bytes + entry.data_offset, entry.compressed_size,
                                                    entry.method, entry.crc, out, entry.uncompressed_size);
    if (status == TOVA_ZIP_DECODE_OK) return out;
    std::free(out);
    *reason = status == TOVA_ZIP_DECODE_CRC_MISMATCH ? "CRC mismatch" : "corrupt deflate data or size mismatch";
    return nullptr;
}

}  // namespace

orvane_mod_archive* orvane_mod_archive_open_memory(uint8_t* bytes, uint64_t byte_count, const char* expected_id,
                                                   char* error) {
    if (error != nullptr) error[0] = '\0';
    if (bytes == nullptr) {
        say(error, "out of memory");
        return nullptr;
    }
    // The zeroed memory matters: a null entries pointer lets the failure path free a half-built
    // record, and empty root strings stand for a manifest at the root.
    auto* archive = static_cast<orvane_mod_archive*>(std::calloc(1, sizeof(orvane_mod_archive)));
    if (archive == nullptr) {
        std::free(bytes);
        say(error, "out of memory");
        return nullptr;
    }
    // Stored before the checks, so that orvane_mod_archive_free also releases the block on each
    // failure below.
    archive->bytes = bytes;
    archive->byte_count = byte_count;
    bool ok = false;
    tova_zip_end end;
    if (byte_count > ORVANE_MOD_ARCHIVE_MAX_BYTES) {
        say(error, "zip exceeds 96 MiB");
    } else if (byte_count < TOVA_ZIP_END_SIZE) {
        say(error, "not a zip archive");
    } else if (!tova_zip_find_end(bytes, byte_count, true, &end)) {
        say(error, "no zip end-of-directory record");
    } else if (end.disk != 0 || end.directory_disk != 0 || end.disk_entries != end.total_entries) {
        say(error, "multi-disk zip archives are not supported");
    } else if (end.total_entries == 0 || end.total_entries > ORVANE_MOD_ARCHIVE_MAX_ENTRIES) {
        say(error, "zip holds no entries or more than 256");
    } else if (end.directory_offset > end.offset || end.directory_size > end.offset - end.directory_offset) {
        // Testing the offset first keeps the subtraction in the condition from wrapping. With the
        // end record at 1000 and the directory at 900, sizes up to 100 pass.
        say(error, "zip central directory out of range");
    } else {
        archive->entry_count = end.total_entries;
        archive->entries =
            static_cast<orvane_mod_archive_entry*>(std::calloc(archive->entry_count, sizeof(orvane_mod_archive_entry)));
        // locate_root searches the table by name, so it runs only after read_directory has filled
        // and checked it.
        if (archive->entries == nullptr) say(error, "out of memory");
        else ok = read_directory(archive, end, error) && locate_root(archive, expected_id, error);
    }
    if (!ok) {
        orvane_mod_archive_free(archive);
        return nullptr;
    }
    return archive;
}

orvane_mod_archive* orvane_mod_archive_open(const char* path, const char* expected_id, char* error) {
    if (error != nullptr) error[0] = '\0';
    uint8_t* bytes = nullptr;
    size_t size = 0;
    orvane_file_read_status status = orvane_file_read_bounded(path, ORVANE_MOD_ARCHIVE_MAX_BYTES, &bytes, &size);
    if (status == ORVANE_FILE_READ_TOO_LARGE) {
        say(error, "zip exceeds 96 MiB");
        return nullptr;
    }
    if (status != ORVANE_FILE_READ_OK) {
        say(error, "zip unreadable");
        return nullptr;
    }
    // The block still belongs to this function here, so it is freed by hand. The final call hands
    // it over, and from then on the in-memory open frees it on failure.
    if (size == 0) {
        std::free(bytes);
        say(error, "zip unreadable or empty");
        return nullptr;
    }
    return orvane_mod_archive_open_memory(bytes, size, expected_id, error);
}

void orvane_mod_archive_free(orvane_mod_archive* archive) {
    if (archive == nullptr) return;
    std::free(archive->entries);
    std::free(archive->bytes);
    std::free(archive);
}

int orvane_mod_archive_validate(const orvane_mod_archive* archive, char* error) {
    if (error != nullptr) error[0] = '\0';
    if (archive == nullptr) {
        say(error, "invalid argument");
        return 0;
    }
    // Stops at the first entry that fails. One decoded block is held at a time, so the output
    // takes at most one entry's 64 MiB, not the 320 MiB total.
    for (uint32_t i = 0; i < archive->entry_count; ++i) {
        const char* reason = nullptr;
        uint8_t* bytes = decode(archive, archive->entries[i], &reason);
        if (bytes == nullptr) {
            say(error, "zip entry %.100s: %.70s", archive->entries[i].name, reason);
            return 0;
        }
        std::free(bytes);
    }
    return 1;
}

uint8_t* orvane_mod_archive_read(const orvane_mod_archive* archive, const char* name, uint64_t size_limit,
                                 size_t* out_size, char* error) {
    if (error != nullptr) error[0] = '\0';
    if (out_size != nullptr) *out_size = 0;
    if (archive == nullptr || name == nullptr || out_size == nullptr) {
        say(error, "invalid argument");
        return nullptr;
    }
    const size_t prefix = std::strlen(archive->root_prefix);
    const size_t length = std::strlen(name);
    char full[256];
    const orvane_mod_archive_entry* entry = nullptr;
    // Entry names have at most 255 bytes, so a longer joined name cannot exist and is reported as
    // missing; the same test keeps full from overflowing. With root_prefix "foo/", the name
    // "mod.json" is looked up as "foo/mod.json".
    if (prefix + length <= 255) {
        std::memcpy(full, archive->root_prefix, prefix);
        std::memcpy(full + prefix, name, length + 1);
        entry = find(archive, full);
    }
    if (entry == nullptr) {
        say(error, "missing from zip");
        return nullptr;
    }
    // The size from the directory is tested before decoding, so an entry over the caller's limit
    // costs no allocation. An empty entry is a failure here, though validation can accept it.
    if (entry->uncompressed_size == 0 || entry->uncompressed_size > size_limit) {
        say(error, "empty or over its size limit");
        return nullptr;
    }
    const char* reason = nullptr;
    uint8_t* bytes = decode(archive, *entry, &reason);
    if (bytes == nullptr) {
        say(error, "%s", reason);
        return nullptr;
    }
    *out_size = entry->uncompressed_size;
    return bytes;
}

// The pointer is borrowed from the archive: the caller must not free it or use it after
// orvane_mod_archive_free.
const uint8_t* orvane_mod_archive_bytes(const orvane_mod_archive* archive, uint64_t* out_size) {
    if (out_size != nullptr) *out_size = archive != nullptr ? archive->byte_count : 0;
    return archive != nullptr ? archive->bytes : nullptr;
}

const char* orvane_mod_archive_root(const orvane_mod_archive* archive) {
    return archive != nullptr ? archive->root_id : nullptr;
}
