/*
 * Picks one file out of a ZIP archive held in memory and unpacks it into a new heap buffer. The
 * directory is walked once: the first file whose name matches an extension wins, and a lone file
 * of any name is the fallback. The chosen entry's sizes, local header and encryption flag are
 * checked before memory is allocated and decoding starts. The output pointers are cleared on entry
 * and set only after a successful decode, so a failing call hands nothing over.
 */
#include "import/rom_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "base/payload_bytes.h"
#include "base/zip_reader.h"

namespace {

// ASCII letters compare without regard to case: bit 0x20 is cleared on both sides.
bool name_has_extension(const tova_zip_entry& e, const char* extension, uint64_t length) {
    // An empty piece, as in ";;" or an empty list, matches nothing; the second test keeps the tail
    // pointer inside the name.
    if (length == 0 || length > e.name_length) return false;
    const uint8_t* tail = e.name + (e.name_length - length);
    // 'V' (0x56) and 'v' (0x76) both become 0x56, so "GAME.VHX" matches ".vhx".
    for (uint64_t i = 0; i < length; i++)
        if ((tail[i] & ~0x20u) != (uint8_t(extension[i]) & ~0x20u)) return false;
    return true;
}

bool name_matches(const tova_zip_entry& e, const char* extensions) {
    const char* p = extensions;
    while (*p != '\0') {
        const char* end = std::strchr(p, ';');
        uint64_t length = end ? uint64_t(end - p) : std::strlen(p);
        if (name_has_extension(e, p, length)) return true;
        // No further separator means this was the last piece. After a trailing ';' the loop
        // condition ends the walk instead.
        if (end == nullptr) break;
        p = end + 1;
    }
    return false;
}

// One walk over the directory. An entry that does not fit ends the walk quietly; the
// entries before it still count.
bool choose_entry(const uint8_t* archive, uint64_t size, uint64_t directory, uint32_t count,
                  const char* extensions, tova_zip_entry* chosen) {
    tova_zip_entry first_file{};
    uint32_t files = 0;
    uint64_t pos = directory;
    for (uint32_t i = 0; i < count; i++) {
        tova_zip_entry e;
        if (!tova_zip_central_entry(archive, size, &pos, &e)) break;
        // Skipped before counting, so a folder holding a single file still qualifies for the
        // fallback.
        if (e.name_length > 0 && e.name[e.name_length - 1] == '/') continue;  // a folder
        if (files++ == 0) first_file = e;
        if (name_matches(e, extensions)) {
            *chosen = e;
            return true;
        }
    }
    // With several files and no match the choice would be arbitrary, so only a single file is
    // accepted.
    if (files == 1) {
        *chosen = first_file;
        return true;
    }
    return false;
}

}  // namespace

bool tova_rom_zip_detect(const uint8_t* bytes, size_t size) {
    // The size test comes first, so fewer than four bytes are never read.
    return bytes != nullptr && size >= 4 && orvane_le32(bytes) == TOVA_ZIP_LOCAL_SIGNATURE;
}

int tova_rom_zip_extract(const uint8_t* archive, size_t archive_size, const char* extensions, uint64_t limit,
                         uint8_t** out, size_t* out_size, char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    if (out != nullptr) *out = nullptr;
    if (out_size != nullptr) *out_size = 0;
    if (out == nullptr || out_size == nullptr) return 0;
    if (extensions == nullptr) extensions = "";
    // A null archive is treated as empty, whatever size was passed.
    const uint64_t size = archive != nullptr ? uint64_t(archive_size) : 0;

    // The last end record within reach, whatever its comment length says: dumps are taken as
    // they come.
    tova_zip_end end;
    if (!tova_zip_find_end(archive, size, false, &end)) {
        tova_message(message, message_size, "the zip archive is damaged (no directory)");
        return 0;
    }
    uint32_t count = end.total_entries;
    uint64_t directory = end.directory_offset;
    tova_zip_entry e;
    if (count == 0 || directory > size || !choose_entry(archive, size, directory, count, extensions, &e)) {
        tova_message(message, message_size, "the zip archive has no %s file", extensions);
        return 0;
    }

    // Checked before the allocation, so the size stated in the archive cannot ask for more than
    // `limit` bytes; an empty entry is refused too.
    if (e.uncompressed_size == 0 || e.uncompressed_size > limit) {
        tova_message(message, message_size, "the ROM in the zip archive has an unexpected size");
        return 0;
    }
    tova_zip_local local;
    tova_zip_local_status at = tova_zip_local_header(archive, size, e.local_offset, &local);
    if (at == TOVA_ZIP_LOCAL_NO_HEADER) {
        tova_message(message, message_size, "the zip archive is damaged");
        return 0;
    }
    // The status is tested first because data_offset counts only when it is OK. Comparing with the
    // remainder avoids an overflowing sum: with size 1000 and data at 900, a compressed size of
    // 101 is refused. Flag bit 0 marks an encrypted entry.
    if (at != TOVA_ZIP_LOCAL_OK || e.compressed_size > size - local.data_offset || (e.flags & 1u) != 0) {
        tova_message(message, message_size, "the zip archive is damaged or encrypted");
        return 0;
    }
    const size_t length = size_t(e.uncompressed_size);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(length));
    if (bytes == nullptr) {
        tova_message(message, message_size, "out of memory");
        return 0;
    }
    // The output is exactly the stated size, so an entry that would inflate past it fails
    // before a byte is written out of bounds.
    tova_zip_decode_status decoded =
        tova_zip_decode(archive + local.data_offset, e.compressed_size, e.method, e.crc, bytes, length);
    // The buffer has not been handed out yet, so it is freed here and *out stays null.
    if (decoded != TOVA_ZIP_DECODE_OK) {
        std::free(bytes);
        if (decoded == TOVA_ZIP_DECODE_UNSUPPORTED_METHOD)
            tova_message(message, message_size, "the zip archive uses an unsupported compression");
        else
            tova_message(message, message_size, "the zip archive is damaged");
        return 0;
    }
    *out = bytes;
    *out_size = length;
    return 1;
}
