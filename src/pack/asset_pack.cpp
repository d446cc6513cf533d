/*
 * Opens a pack held in memory and looks up its sections without copying payloads. Opening checks
 * the header, the directory and both digests in that order, each step relying on the bounds proved
 * before it, and fills the pack record once all have passed. Lookups then trust those bounds and
 * decode directory entries on demand. A pack that carries a section array is answered from that
 * array instead, so callers treat both forms alike.
 */
#include "pack/asset_pack.h"

#include <cstring>

#include "base/sha.h"
#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

constexpr uint8_t kMagic[8] = {'T', 'O', 'V', 'A', 'P', 'A', 'C', 'K'};
constexpr uint32_t kEndianMarker = 0x12345678u;

// One directory entry as stored.
struct entry_fields {
    // The fields add up to the 40 bytes of a stored entry; read_entry takes them from fixed
    // offsets, so reordering members here also means reordering its initialiser.
    uint32_t kind, content_id, version, flags;
    uint64_t offset, size;
    uint32_t entry_word, reserved;
};

entry_fields read_entry(const uint8_t* e) {
    return {orvane_le32(e), orvane_le32(e + 4), orvane_le32(e + 8), orvane_le32(e + 12),
            orvane_le64(e + 16), orvane_le64(e + 24), orvane_le32(e + 32), orvane_le32(e + 36)};
}

// Does no range check: callers keep index below section_count. The 64-bit factor keeps the product
// from being computed in 32 bits.
const uint8_t* entry_at(const orvane_asset_pack* pack, uint32_t index) {
    return pack->bytes + pack->directory_offset + uint64_t(ORVANE_ASSET_PACK_ENTRY_SIZE) * index;
}

// The section borrows its data from the pack bytes, which must outlive it.
void section_from_entry(const orvane_asset_pack* pack, const uint8_t* e, orvane_asset_pack_section* out) {
    const entry_fields f = read_entry(e);
    out->kind = f.kind;
    out->content_id = f.content_id;
    out->version = f.version;
    out->flags = f.flags;
    out->entry_word = f.entry_word;
    out->data = pack->bytes + f.offset;
    out->size = f.size;
}

// An opened pack with zero sections still counts as usable, because its bytes are set.
bool usable(const orvane_asset_pack* pack) { return pack->bytes != nullptr || pack->sections != nullptr; }

// Highest accepted version per kind; every kind from 1 to the last accepts version 1.
constexpr struct {
    uint32_t kind, max_version;
} kExtraVersions[] = {
    {3, 2},
    {4, 4},
    {6, 16},
    {9, 2},
    {10, 4},
    {12, 2},
    {13, 8},
    {16, 2},
    {19, 2},
    {22, 9},
    {24, 4},
    {28, 4},
    {29, 2},
    {33, 36},
    {35, 2},
    {36, 27},
    {37, 2},
    {38, 3},
    {39, 2},
    {41, 2},
    {59, 3},
    {68, 3},
    {69, 2},
    {70, 2},
    {92, 3},
    {98, 2},
    {102, 2},
    {112, 2},
    {113, 2},
    {114, 3},
};

// Whether a required section of this kind and version is understood by this program.
int known_section(uint32_t kind, uint32_t version) {
    // The kind limit applies before the table, so a new kind needs ORVANE_ASSET_PACK_LAST_KIND
    // raised as well as any row for versions above 1.
    if (kind == 0 || kind > ORVANE_ASSET_PACK_LAST_KIND || version == 0) return 0;
    if (version == 1) return 1;
    // The first row for a kind decides, so a kind belongs in the table once. Kind 3 is listed with
    // 2, so version 3 is refused; a kind without a row stops at version 1.
    for (const auto& k : kExtraVersions)
        if (k.kind == kind) return version <= k.max_version ? 1 : 0;
    return 0;
}

// The entry rules of one directory entry (status 8 when broken).
bool entry_valid(const entry_fields& f, uint64_t directory_end, uint64_t size) {
    if (f.kind == 0 || f.content_id == 0 || f.size == 0) return false;
    if (f.flags > 3 || f.reserved != 0) return false;
    // The offset is compared with size before the subtraction, which therefore cannot wrap. In a
    // 1000-byte file, a payload at 992 may hold 8 bytes but not 9.
    if (f.offset < directory_end || f.offset > size || f.size > size - f.offset) return false;
    return f.offset % 8 == 0;
}

// With the kind in the high half, keys sort by kind and then by content id, and two entries share
// a key exactly when both match.
uint64_t key_of(const entry_fields& f) { return (uint64_t(f.kind) << 32) | f.content_id; }

// Duplicate and overlap checks of entry i against the earlier entries. Keeping the largest key and
// the largest payload end seen so far lets a sorted, ascending directory pass without comparing pairs.
int check_against_earlier(const uint8_t* dir, uint32_t i, const entry_fields& f, bool may_duplicate,
                          bool may_overlap) {
    // Cannot overflow, since entry_valid has already kept the payload inside the file.
    const uint64_t end = f.offset + f.size;
    for (uint32_t j = 0; j < i; ++j) {
        const entry_fields g = read_entry(dir + uint64_t(ORVANE_ASSET_PACK_ENTRY_SIZE) * j);
        if (may_duplicate && g.kind == f.kind && g.content_id == f.content_id) return ORVANE_ASSET_PACK_DUPLICATE_SECTION;
        // Ranges are half-open, so payloads that touch are accepted: one covering 200 to 303 may
        // be followed by one starting at 304.
        if (may_overlap && f.offset < g.offset + g.size && g.offset < end) return ORVANE_ASSET_PACK_OVERLAPPING_SECTION;
    }
    return ORVANE_ASSET_PACK_OK;
}

int check_directory(const uint8_t* bytes, uint64_t size, uint64_t directory_offset, uint32_t count) {
    const uint8_t* dir = bytes + directory_offset;
    const uint64_t directory_end = directory_offset + uint64_t(ORVANE_ASSET_PACK_ENTRY_SIZE) * count;
    uint64_t max_key = 0;
    uint64_t max_end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const entry_fields f = read_entry(dir + uint64_t(ORVANE_ASSET_PACK_ENTRY_SIZE) * i);
        if (!entry_valid(f, directory_end, size)) return ORVANE_ASSET_PACK_BAD_SECTION;
        // An unknown kind or version is tolerated when the entry is not flagged required, though
        // its bounds, duplicates and overlaps are still checked.
        if ((f.flags & ORVANE_ASSET_PACK_FLAG_REQUIRED) && !known_section(f.kind, f.version))
            return ORVANE_ASSET_PACK_UNKNOWN_REQUIRED_SECTION;
        const uint64_t key = key_of(f);
        const uint64_t end = f.offset + f.size;
        if (i > 0) {
            // A key above the largest so far cannot repeat an earlier one, and an offset at or
            // past the largest end cannot overlap. An entry failing either test costs a scan of
            // the earlier entries, which may still find no conflict.
            const bool may_duplicate = key <= max_key;
            const bool may_overlap = f.offset < max_end;
            if (may_duplicate || may_overlap) {
                const int status = check_against_earlier(dir, i, f, may_duplicate, may_overlap);
                if (status != ORVANE_ASSET_PACK_OK) return status;
            }
        }
        if (i == 0 || key > max_key) max_key = key;
        if (end > max_end) max_end = end;
    }
    return ORVANE_ASSET_PACK_OK;
}

// Hashes each flagged entry followed by its payload, in directory order. Reordering flagged
// entries or moving a payload changes the digest even if the contents stay the same. With no
// flagged entries the result is the SHA-256 of empty input.
void deterministic_digest(const uint8_t* bytes, uint64_t directory_offset, uint32_t count, uint8_t out[32]) {
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + directory_offset + uint64_t(ORVANE_ASSET_PACK_ENTRY_SIZE) * i;
        const entry_fields f = read_entry(e);
        if (!(f.flags & ORVANE_ASSET_PACK_FLAG_DETERMINISTIC)) continue;
        tova_hash_update(&s, e, ORVANE_ASSET_PACK_ENTRY_SIZE);
        tova_hash_update(&s, bytes + f.offset, size_t(f.size));
    }
    tova_hash_final(&s, out);
}

// The whole file with its own digest field (offsets 40..71) taken as zeros.
void pack_digest(const uint8_t* bytes, uint64_t size, uint8_t out[32]) {
    static const uint8_t zeros[32] = {};
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    tova_hash_update(&s, bytes, 40);
    tova_hash_update(&s, zeros, 32);
    tova_hash_update(&s, bytes + 72, size_t(size - 72));
    tova_hash_final(&s, out);
}

}  // namespace

// The checks run from cheapest to dearest, and out is written only on success. The pack keeps the
// bytes pointer, so the buffer must outlive it and stay unchanged.
int orvane_asset_pack_open(const uint8_t* bytes, uint64_t size, orvane_asset_pack* out) {
    if (bytes == nullptr || out == nullptr) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
    if (size < ORVANE_ASSET_PACK_HEADER_SIZE) return ORVANE_ASSET_PACK_TOO_SMALL;
    if (std::memcmp(bytes, kMagic, 8) != 0) return ORVANE_ASSET_PACK_BAD_MAGIC;
    if (orvane_le16(bytes + 8) != 1 || orvane_le16(bytes + 10) != ORVANE_ASSET_PACK_HEADER_SIZE)
        return ORVANE_ASSET_PACK_UNSUPPORTED_VERSION;
    if (orvane_le32(bytes + 12) != kEndianMarker) return ORVANE_ASSET_PACK_BAD_ENDIAN_MARKER;
    // The stored size must match exactly, so both truncated files and trailing bytes are refused.
    if (orvane_le64(bytes + 16) != size) return ORVANE_ASSET_PACK_SIZE_MISMATCH;

    const uint32_t count = orvane_le32(bytes + 24);
    const uint32_t entry_size = orvane_le32(bytes + 28);
    const uint64_t directory_offset = orvane_le64(bytes + 32);
    if (count > ORVANE_ASSET_PACK_MAX_SECTIONS || entry_size != ORVANE_ASSET_PACK_ENTRY_SIZE ||
        directory_offset % 8 != 0 || directory_offset < ORVANE_ASSET_PACK_HEADER_SIZE)
        return ORVANE_ASSET_PACK_BAD_SECTION_TABLE;
    // count is at most 4096, so the directory length itself cannot overflow.
    const uint64_t directory_length = uint64_t(ORVANE_ASSET_PACK_ENTRY_SIZE) * count;
    // Testing the offset first keeps the subtraction from wrapping. With size 200 and the
    // directory at 120, two entries fill the remaining 80 bytes and a third is refused.
    if (directory_offset > size || directory_length > size - directory_offset) return ORVANE_ASSET_PACK_BAD_SECTION_TABLE;
    for (size_t i = 104; i < 112; ++i)
        if (bytes[i] != 0) return ORVANE_ASSET_PACK_BAD_SECTION_TABLE;

    // Must come before the digests, because deterministic_digest follows the entry offsets and
    // sizes into the payloads.
    const int status = check_directory(bytes, size, directory_offset, count);
    if (status != ORVANE_ASSET_PACK_OK) return status;

    uint8_t digest[32];
    deterministic_digest(bytes, directory_offset, count, digest);
    // Compared before the whole-file digest, so a changed deterministic section is reported as
    // such rather than as a general mismatch.
    if (std::memcmp(digest, bytes + 72, 32) != 0) return ORVANE_ASSET_PACK_DETERMINISTIC_DIGEST_MISMATCH;
    pack_digest(bytes, size, digest);
    if (std::memcmp(digest, bytes + 40, 32) != 0) return ORVANE_ASSET_PACK_DIGEST_MISMATCH;

    out->bytes = bytes;
    out->size = size;
    out->section_count = count;
    out->directory_offset = directory_offset;
    std::memcpy(out->pack_sha256, bytes + 40, 32);
    std::memcpy(out->deterministic_sha256, bytes + 72, 32);
    // A null array makes the lookups decode entries from the bytes.
    out->sections = nullptr;
    out->handling_mode = 0;
    return ORVANE_ASSET_PACK_OK;
}

int orvane_asset_pack_section_known(uint32_t kind, uint32_t version) { return known_section(kind, version); }

// Scans linearly and returns the first match; out keeps its old contents when nothing is found.
// Zero is refused for kind and content id, matching the entry rules.
int orvane_asset_pack_find_section(const orvane_asset_pack* pack, uint32_t kind, uint32_t content_id,
                                   orvane_asset_pack_section* out) {
    if (pack == nullptr || out == nullptr || kind == 0 || content_id == 0 || !usable(pack))
        return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
    // The array takes precedence even if bytes are also set.
    if (pack->sections != nullptr) {
        for (uint32_t i = 0; i < pack->section_count; ++i) {
            const orvane_asset_pack_section& s = pack->sections[i];
            if (s.kind == kind && s.content_id == content_id) {
                *out = s;
                return ORVANE_ASSET_PACK_OK;
            }
        }
        return ORVANE_ASSET_PACK_NOT_FOUND;
    }
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        const uint8_t* e = entry_at(pack, i);
        if (orvane_le32(e) == kind && orvane_le32(e + 4) == content_id) {
            section_from_entry(pack, e, out);
            return ORVANE_ASSET_PACK_OK;
        }
    }
    return ORVANE_ASSET_PACK_NOT_FOUND;
}

// Indexes follow directory or array order, so counting up from 0 until NOT_FOUND visits the
// sections in turn.
int orvane_asset_pack_section_at(const orvane_asset_pack* pack, uint32_t index, orvane_asset_pack_section* out) {
    if (pack == nullptr || out == nullptr || !usable(pack)) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
    if (index >= pack->section_count) return ORVANE_ASSET_PACK_NOT_FOUND;
    if (pack->sections != nullptr)
        *out = pack->sections[index];
    else
        section_from_entry(pack, entry_at(pack, index), out);
    return ORVANE_ASSET_PACK_OK;
}

const char* orvane_asset_pack_status_name(int code) {
    // Indexed by status value, so the order must follow orvane_asset_pack_status; a new status
    // needs its name at the same position.
    static const char* const names[] = {
        "ok",
        "invalid_argument",
        "too_small",
        "bad_magic",
        "unsupported_version",
        "bad_endian_marker",
        "size_mismatch",
        "bad_section_table",
        "bad_section",
        "overlapping_section",
        "duplicate_section",
        "unknown_required_section",
        "digest_mismatch",
        "deterministic_digest_mismatch",
        "not_found",
        "insufficient_capacity",
    };
    if (code < 0 || code >= int(sizeof names / sizeof names[0])) return "invalid_status";
    return names[code];
}

// Hashes the buffers as one joined message, so where the splits fall does not affect the result. A
// null buffers or lengths array gives the digest of empty input.
void orvane_asset_pack_sha256(const uint8_t* const* buffers, const uint64_t* lengths, size_t count, uint8_t out[32]) {
    if (out == nullptr) return;
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    // Zero-length buffers are skipped, so their pointers are not passed on.
    for (size_t i = 0; buffers != nullptr && lengths != nullptr && i < count; ++i)
        if (lengths[i] != 0) tova_hash_update(&s, buffers[i], size_t(lengths[i]));
    tova_hash_final(&s, out);
}
