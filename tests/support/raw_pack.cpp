/*
 * Builds a pack image in memory as a 112-byte header, a directory of 40-byte entries and the
 * payloads, then computes two SHA-256 digests over the result. Forced fields change what is
 * stored, while the layout keeps to positions it can write. The digest step reads the directory
 * back from the finished image, so it follows the stored count and directory offset, and it can be
 * run again after a test edits bytes.
 */
#include "support/raw_pack.h"

#include <algorithm>
#include <cstring>

#include "base/sha.h"
#include "base/payload_bytes.h"
#include "support/le_bytes.h"

namespace {

constexpr uint64_t kHeaderSize = 112;
// Four 32-bit words, the 64-bit offset and size, then two more 32-bit words: 16 + 16 + 8 = 40.
constexpr uint64_t kEntrySize = 40;
// Forced offsets beyond this are stored but their payload bytes are not written.
constexpr uint64_t kMaxWritableEnd = uint64_t{1} << 32;

// Rounds up to a multiple of 8: 112 stays 112, and 113 becomes 120.
uint64_t align8(uint64_t v) { return (v + 7) & ~uint64_t{7}; }

void ensure_size(std::vector<uint8_t>& b, uint64_t size) {
    if (b.size() < size) b.resize(size, 0);
}

// Digests over the image as stored. Directory entries and payload ranges that fall outside the
// image are clipped, so this works on malformed images too (their digests only need to exist).
void store_digests(std::vector<uint8_t>& image) {
    if (image.size() < kHeaderSize) return;
    const uint64_t size = image.size();
    const uint64_t count = orvane_le32(image.data() + 24);
    const uint64_t dir = orvane_le64(image.data() + 32);

    tova_hash_state det;
    tova_hash_init(&det, TOVA_HASH_SHA256);
    for (uint64_t i = 0; i < count; ++i) {
        // Dividing the space left, rather than multiplying the index, keeps a huge stored offset
        // from overflowing. It also ends the loop early when the stored count is far larger than
        // the image can hold.
        if (dir > size || (size - dir) / kEntrySize <= i) break;
        const uint64_t at = dir + kEntrySize * i;
        if (at + kEntrySize > size) break;
        // Only entries with flag bit 2 enter the first digest, each as its directory bytes
        // followed by its payload. The default flags of 3 include that bit.
        if ((orvane_le32(image.data() + at + 12) & 2u) == 0) continue;
        tova_hash_update(&det, image.data() + at, kEntrySize);
        const uint64_t off = orvane_le64(image.data() + at + 16);
        const uint64_t len = orvane_le64(image.data() + at + 24);
        if (off < size) tova_hash_update(&det, image.data() + off, std::min(len, size - off));
    }
    // This digest must be in place before the next one is taken, because the second covers the
    // whole image, bytes 72 to 103 included.
    tova_hash_final(&det, image.data() + 72);

    // The second digest is taken with its own 32 bytes zeroed, so running this again on an
    // unchanged image gives the same result whatever was stored there before.
    std::memset(image.data() + 40, 0, 32);
    uint8_t pack[32];
    tova_sha256(image.data(), image.size(), pack);
    std::memcpy(image.data() + 40, pack, 32);
}

}  // namespace

std::vector<uint8_t> raw_pack_write(const std::vector<raw_pack_entry>& entries, const raw_pack_options& options) {
    const uint64_t stored_dir = options.directory_offset.value_or(kHeaderSize);
    // A forced directory offset inside the header still gets its entries written after the header.
    const uint64_t dir_at = stored_dir >= kHeaderSize && stored_dir < kMaxWritableEnd ? stored_dir : kHeaderSize;
    const uint64_t dir_end = dir_at + kEntrySize * entries.size();

    std::vector<uint8_t> image(dir_end, 0);
    static const char kMagic[8] = {'T', 'O', 'V', 'A', 'P', 'A', 'C', 'K'};
    std::memcpy(image.data(), kMagic, 8);
    if (!options.magic_ok) image[7] = 'X';

    // Payloads: directory order, each at the first multiple of 8 at or after the previous end.
    uint64_t cursor = dir_end;
    // Kept apart from the write positions, since a forced offset goes into the directory even when
    // its payload is not written.
    std::vector<uint64_t> stored_offsets(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const raw_pack_entry& e = entries[i];
        const uint64_t len = e.payload.size();
        uint64_t at;
        if (e.offset) {
            at = *e.offset;
            stored_offsets[i] = at;
            // Comparing len with the room left avoids the overflow that at + len could hit.
            // Skipping leaves both the image and the cursor as they were.
            if (at < dir_end || at > kMaxWritableEnd || len > kMaxWritableEnd - at) continue;
        } else {
            // With two entries the directory ends at 112 + 80 = 192. A 5-byte payload goes there,
            // and the next one starts at 200 with zeros in between.
            at = align8(cursor);
            stored_offsets[i] = at;
        }
        ensure_size(image, at + len);
        if (len) std::memcpy(image.data() + at, e.payload.data(), len);
        // A forced offset may lie below payloads already written, so the cursor must not move back
        // or the next unforced payload would overwrite them.
        cursor = std::max(cursor, at + len);
    }
    image.resize(std::max<uint64_t>(image.size(), cursor) + options.trailing_bytes, 0);

    le_put16(image, 8, options.format_version.value_or(1));
    le_put16(image, 10, options.header_size.value_or(uint16_t(kHeaderSize)));
    le_put32(image, 12, options.marker.value_or(0x12345678u));
    // Read after the final resize, so the default size counts the trailing bytes too.
    le_put64(image, 16, options.file_size.value_or(image.size()));
    le_put32(image, 24, options.section_count.value_or(uint32_t(entries.size())));
    le_put32(image, 28, options.entry_size.value_or(uint32_t(kEntrySize)));
    le_put64(image, 32, stored_dir);
    le_put64(image, 104, options.reserved.value_or(0));

    for (size_t i = 0; i < entries.size(); ++i) {
        const raw_pack_entry& e = entries[i];
        const uint64_t at = dir_at + kEntrySize * i;
        le_put32(image, at + 0, e.kind);
        le_put32(image, at + 4, e.content_id);
        le_put32(image, at + 8, e.version);
        le_put32(image, at + 12, e.flags);
        le_put64(image, at + 16, stored_offsets[i]);
        le_put64(image, at + 24, e.size.value_or(e.payload.size()));
        le_put32(image, at + 32, e.entry_word);
        le_put32(image, at + 36, e.reserved);
    }

    // Has to come last, because the digests cover the header and directory fields stored above.
    if (options.compute_digests) store_digests(image);
    return image;
}

void raw_pack_fix_digests(std::vector<uint8_t>& image) { store_digests(image); }

// Finds the directory through the offset stored in the header. The value returned is the stored
// one and is not checked against the image size, so a forced offset comes back unchanged.
uint64_t raw_pack_payload_offset(const std::vector<uint8_t>& image, uint32_t index) {
    if (image.size() < kHeaderSize) return UINT64_MAX;
    const uint64_t dir = orvane_le64(image.data() + 32);
    if (dir > image.size() || (image.size() - dir) / kEntrySize <= index) return UINT64_MAX;
    return orvane_le64(image.data() + dir + kEntrySize * index + 16);
}
