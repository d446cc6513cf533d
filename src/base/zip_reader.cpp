/*
 * Reads ZIP archives held in memory, from the end record through the directory to the unpacked
 * bytes of an entry. The end record gives the directory's offset, each directory entry gives the
 * offset of its local header, and that header gives the start of the data to decode. The functions
 * keep no state between calls, and the names they return point into the archive, so its bytes must
 * outlive the entries.
 */
#include "base/zip_reader.h"

#include <cstring>

#include "base/crc32.h"
#include "base/inflate.h"
#include "base/payload_bytes.h"

namespace {

constexpr uint64_t kMaxComment = 65535;

}  // namespace

bool tova_zip_find_end(const uint8_t* archive, uint64_t size, bool exact, tova_zip_end* end) {
    if (archive == nullptr || end == nullptr || size < TOVA_ZIP_END_SIZE) return false;
    const uint64_t start = size - TOVA_ZIP_END_SIZE;
    // An archive comment may follow the end record, so the search goes back by its greatest length
    // at most. With a 22-byte record and 100000 bytes, it covers positions 99978 down to 34443.
    const uint64_t stop = start > kMaxComment ? start - kMaxComment : 0;
    for (uint64_t pos = start;; pos--) {
        const uint8_t* p = archive + pos;
        // With exact set, the record's comment must end at the archive's last byte, which passes
        // over most chance signatures inside a comment. Otherwise the signature nearest the end
        // wins.
        if (orvane_le32(p) == TOVA_ZIP_END_SIGNATURE && (!exact || pos + TOVA_ZIP_END_SIZE + orvane_le16(p + 20) == size)) {
            end->offset = pos;
            end->disk = orvane_le16(p + 4);
            end->directory_disk = orvane_le16(p + 6);
            end->disk_entries = orvane_le16(p + 8);
            end->total_entries = orvane_le16(p + 10);
            end->directory_size = orvane_le32(p + 12);
            end->directory_offset = orvane_le32(p + 16);
            return true;
        }
        // Tested before the decrement, because pos is unsigned and would wrap below 0.
        if (pos == stop) return false;
    }
}

// Reads one entry and moves *pos to the next; on failure both *pos and entry stay as they were.
bool tova_zip_central_entry(const uint8_t* archive, uint64_t limit, uint64_t* pos, tova_zip_entry* entry) {
    if (archive == nullptr || pos == nullptr || entry == nullptr) return false;
    const uint64_t at = *pos;
    // The first test keeps the subtraction from wrapping, and subtracting avoids an overflow that
    // adding to a huge offset could cause.
    if (at > limit || limit - at < TOVA_ZIP_CENTRAL_SIZE) return false;
    const uint8_t* p = archive + at;
    if (orvane_le32(p) != TOVA_ZIP_CENTRAL_SIGNATURE) return false;
    const uint16_t name_length = orvane_le16(p + 28);
    const uint64_t next = at + TOVA_ZIP_CENTRAL_SIZE + name_length + orvane_le16(p + 30) + orvane_le16(p + 32);
    if (next > limit) return false;
    entry->flags = orvane_le16(p + 8);
    entry->method = orvane_le16(p + 10);
    entry->crc = orvane_le32(p + 16);
    entry->compressed_size = orvane_le32(p + 20);
    entry->uncompressed_size = orvane_le32(p + 24);
    entry->local_offset = orvane_le32(p + 42);
    // The name has no terminating zero; use it only with name_length.
    entry->name = p + TOVA_ZIP_CENTRAL_SIZE;
    entry->name_length = name_length;
    *pos = next;
    return true;
}

tova_zip_local_status tova_zip_local_header(const uint8_t* archive, uint64_t limit, uint64_t offset,
                                            tova_zip_local* local) {
    if (archive == nullptr || local == nullptr || offset > limit || limit - offset < TOVA_ZIP_LOCAL_SIZE)
        return TOVA_ZIP_LOCAL_NO_HEADER;
    const uint8_t* p = archive + offset;
    if (orvane_le32(p) != TOVA_ZIP_LOCAL_SIGNATURE) return TOVA_ZIP_LOCAL_NO_HEADER;
    local->flags = orvane_le16(p + 6);
    local->method = orvane_le16(p + 8);
    local->name_length = orvane_le16(p + 26);
    local->extra_length = orvane_le16(p + 28);
    local->name = p + TOVA_ZIP_LOCAL_SIZE;
    local->data_offset = offset + TOVA_ZIP_LOCAL_SIZE + local->name_length + local->extra_length;
    // The fields are filled even when the result is out of range, and name may then reach past
    // limit, so check the status before reading through it.
    return local->data_offset > limit ? TOVA_ZIP_LOCAL_OUT_OF_RANGE : TOVA_ZIP_LOCAL_OK;
}

bool tova_zip_local_agrees(const tova_zip_local& local, const tova_zip_entry& entry) {
    // The lengths are compared first, so memcmp reads no more than either name holds.
    return local.name_length == entry.name_length && local.method == entry.method && local.flags == entry.flags &&
           std::memcmp(local.name, entry.name, entry.name_length) == 0;
}

tova_zip_decode_status tova_zip_decode(const uint8_t* data, uint64_t compressed_size, uint16_t method,
                                       uint32_t crc, uint8_t* out, size_t out_size) {
    if (method != 0 && method != 8) return TOVA_ZIP_DECODE_UNSUPPORTED_METHOD;
    if (method == 0) {
        if (compressed_size != out_size) return TOVA_ZIP_DECODE_CORRUPT;
        // An empty entry may come with null pointers, which memcpy must not receive even for zero
        // bytes.
        if (out_size != 0) std::memcpy(out, data, out_size);
    } else {
        // Where size_t has 32 bits, the cast below would silently cut a larger size.
        if (compressed_size > SIZE_MAX) return TOVA_ZIP_DECODE_CORRUPT;
        if (orvane_inflate(data, size_t(compressed_size), out, out_size) != 1) return TOVA_ZIP_DECODE_CORRUPT;
    }
    // The checksum covers the unpacked bytes, so on a mismatch out has already been written.
    return tova_crc32(out, out_size) == crc ? TOVA_ZIP_DECODE_OK : TOVA_ZIP_DECODE_CRC_MISMATCH;
}
