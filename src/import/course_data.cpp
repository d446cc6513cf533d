// Where a course's data lies in the cartridge and the working set its payloads share: the
// header table, the course directory, blocks followed through one reference, the start grid,
// the checkpoint raster, the terrain, the road tiles with their dynamic aliases and the
// resolved object classes. Offsets derived from cartridge values are formed in 64 bits and
// checked before use, so a hostile value can never wrap into a valid-looking range.
#include <cstdint>
#include <cstring>

#include "import/course_convert.h"
#include "import/import_engine.h"

namespace {

// ---- Cartridge offsets ----

constexpr uint64_t kHeaderTable = 0xE7FEC;  // 52 pointers to course headers
// Valid header indexes run from 0 to 51; source_course tests the index it derives against this
// count before using it.
constexpr uint32_t kHeaderCount = 52;
constexpr uint64_t kDirectory = 0x258000;
constexpr uint64_t kDirectoryBytes = 0xB0000;
constexpr uint32_t kDirectoryCount = 49;
// The smallest offset a directory entry may hold: the 49 words of the table fill the first 196
// bytes, so no block can start inside them.
constexpr uint64_t kDirectoryTableBytes = 4 * kDirectoryCount;  // 196
constexpr uint64_t kGridHeadings = 0xE745C;                     // u16 per grid rank
constexpr uint64_t kShadeTiles = 0x76C1C;                       // LZ77 of road tiles 224 to 255
// Indexed with the whole class byte, bit 7 included: class byte 0x81 reads its word at 0xF0E08 + 4
// * 0x81 = 0xF100C.
constexpr uint64_t kClassTableHigh = 0xF0E08;                   // class bytes with bit 7 set
constexpr uint64_t kClassTableLate = 0xF1008;                   // header indexes 29 and up
// Class tables of header indexes 4 to 28.
constexpr uint64_t kClassTables[25] = {0xF1054, 0xF1060, 0xF1088, 0xF10A0, 0xF1118, 0xF1130, 0xF1154,
                                       0xF10A0, 0xF1174, 0xF1188, 0xF11A0, 0xF10A0, 0xF11C0, 0xF11D8,
                                       0xF1204, 0xF1228, 0xF125C, 0xF11EC, 0xF10A0, 0xF126C, 0xF1008,
                                       0xF10A0, 0xF1154, 0xF1008, 0xF1054};

// Header words.
constexpr uint64_t kHeaderDirectory = 0;
constexpr uint64_t kHeaderSky = 4;
constexpr uint64_t kHeaderTheme = 8;

// Block fields.
constexpr uint64_t kBlockRoadStorage = 1;
constexpr uint64_t kBlockFlags = 3;
constexpr uint64_t kBlockWidth = 4;
constexpr uint64_t kBlockHeight = 5;
constexpr uint64_t kBlockRoadReference = 48;
constexpr uint64_t kBlockRoadTiles = 128;
constexpr uint64_t kBlockRoadPalette = 132;
constexpr uint64_t kBlockMaterial = 136;
constexpr uint64_t kBlockObjects = 140;
constexpr uint64_t kBlockStarts = 152;
// The end of the u32 at kBlockStarts (152 + 4): a shorter block cannot hold the pointer to its
// start list.
constexpr uint64_t kBlockGridMinimum = 156;
constexpr uint64_t kBlockDirectional = 202;
constexpr uint64_t kBlockCheckpoints = 204;
constexpr uint64_t kBlockTerrain = 212;
constexpr uint8_t kFlagRoadSplit = 1;
constexpr uint8_t kFlagTerrainSplit = 2;

constexpr uint64_t kRoadTileBytes = 16384;
// Tile 224 times 64 bytes per tile is 0x3800; the 2,048 shade bytes from there end exactly at
// kRoadTileBytes.
constexpr uint64_t kShadeBegin = 0x3800;
constexpr uint64_t kShadeBytes = 2048;
// Sixteen chunks of 4,096 bytes give 65,536 cells, the size of a 256 x 256 tile map.
constexpr uint32_t kTerrainChunks = 16;
constexpr uint32_t kTerrainChunkBytes = 4096;
constexpr uint32_t kRoadChunks = 4;
constexpr uint32_t kRoadChunkBytes = 4096;
constexpr uint32_t kCheckpointEntryBytes = 12;
// The sixteen tile numbers 208 to 223 are handed out as aliases; they end just below the shade
// tiles, which start at 224.
constexpr uint32_t kFirstAlias = 208;
constexpr uint32_t kLastAlias = 223;
constexpr uint64_t kTileBytes = 64;

constexpr int64_t kOffsetLimit = int64_t{1} << 31;

// Kinds whose tile under them gets a dynamic alias.
constexpr uint32_t kAliasKinds[] = {4, 5, 6, 8, 9, 10, 12, 14, 134, 152};
// Kinds the conversion knows: kind 1, the course actors and the static scenery.
constexpr uint32_t kKnownKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 128, 129,
                                    130, 132, 133, 134, 135, 138, 140, 141, 142, 143, 144, 146, 151, 152, 154,
                                    155, 156, 160, 161, 162, 163};

template <size_t N>
bool listed(const uint32_t (&list)[N], uint32_t value) {
    for (uint32_t v : list)
        if (v == value) return true;
    return false;
}

uint64_t header_offset(ri_context* ctx, uint32_t header_index) {
    return ri_pointer(ctx, ctx->source, ctx->source_size, kHeaderTable + 4ull * header_index);
}

// Returns exactly width x height tile bytes in a new buffer that the caller owns, whichever way
// the block stores its terrain.
ri_buffer* read_terrain(ri_context* ctx, const rc_block& block, uint32_t width, uint32_t height) {
    // The block field is relative to the block's start. The sum is formed in 64 bits, so a large
    // field fails in rc_offset instead of wrapping.
    const int64_t at = static_cast<int64_t>(block.begin) + rc_u32(ctx, block.begin + kBlockTerrain);
    const uint64_t terrain = rc_offset(ctx, at);
    ri_buffer* map;
    if (rc_u8(ctx, block.begin + kBlockFlags) & kFlagTerrainSplit) {
        // Starts from zeros because a chunk may be absent or decode to fewer than 4,096 bytes; the
        // cells it leaves out stay tile 0.
        map = ri_buf_zero(ctx, static_cast<uint64_t>(kTerrainChunks) * kTerrainChunkBytes);
        for (uint32_t chunk = 0; chunk < kTerrainChunks; ++chunk) {
            const uint16_t relative = rc_u16(ctx, static_cast<int64_t>(terrain) + 2 * chunk);
            if (relative == 0) continue;
            ri_buffer* decoded = ri_lz77(ctx, ctx->source, ctx->source_size,
                                         rc_offset(ctx, static_cast<int64_t>(terrain) + relative));
            // Must come before the copy: a longer chunk would run into the next chunk's cells, or
            // past the buffer for the last one.
            if (decoded->length > kTerrainChunkBytes) ri_fail(ctx, "course terrain block exceeds destination");
            if (decoded->length) std::memcpy(map->data + uint64_t{chunk} * kTerrainChunkBytes, decoded->data, decoded->length);
            ri_buf_free(ctx, decoded);
        }
    } else {
        map = ri_lz77(ctx, ctx->source, ctx->source_size, terrain);
    }
    const uint64_t cells = uint64_t{width} * height;
    // A split map holds 65,536 bytes, so a course of 256 x 256 tiles just fits and one of 384 x
    // 256 fails here. Surplus decoded bytes are cut off by the resize below.
    if (map->length < cells) ri_fail(ctx, "course terrain is truncated");
    ri_resize(ctx, map, cells);
    return map;
}

// Builds the full 16,384-byte tile set in a new buffer. Needs course.offsets and
// course.header_index to be filled already. Each storage form ends at the same size, which the
// shade copy and the alias copies rely on.
ri_buffer* read_road_tiles(ri_context* ctx, const rc_course& course) {
    // The tiles may belong to another course's block, so the storage byte and the split flag are
    // read from `road` below, not from course.block.
    const rc_block road = source_course(ctx, course.offsets, course.header_index, kBlockRoadReference);
    const uint64_t at = rc_offset(ctx, static_cast<int64_t>(road.begin) + rc_u32(ctx, road.begin + kBlockRoadTiles));
    ri_buffer* tiles;
    if (rc_u8(ctx, road.begin + kBlockRoadStorage) == 0) {
        const ri_bytes raw = rc_span(ctx, at, kRoadTileBytes);
        tiles = ri_buf_copy(ctx, raw.data, raw.size);
    } else if (rc_u8(ctx, road.begin + kBlockFlags) & kFlagRoadSplit) {
        tiles = split_lz(ctx, ctx->source, ctx->source_size, at, kRoadChunks, kRoadChunkBytes);
    } else {
        tiles = rc_lz_padded(ctx, ctx->source, ctx->source_size, at, kRoadTileBytes);
    }
    ri_buffer* shade = ri_lz77(ctx, ctx->source, ctx->source_size, kShadeTiles);
    // The copy below takes a fixed 2,048 bytes, so a shorter result would be read past its end.
    if (shade->length != kShadeBytes)
        ri_fail(ctx, "course decompression size at %#llx", static_cast<unsigned long long>(kShadeTiles));
    // Comes after the course's own tiles are loaded, because it replaces whatever they hold in
    // tiles 224 to 255.
    std::memcpy(tiles->data + kShadeBegin, shade->data, kShadeBytes);
    ri_buf_free(ctx, shade);
    return tiles;
}

uint64_t class_table(ri_context* ctx, uint32_t header_index, uint8_t class_byte) {
    // Bit 7 is tested before the header index, so these class bytes resolve for any header, also
    // for indexes 0 to 3 that fail below.
    if (class_byte & 0x80) return kClassTableHigh;
    if (header_index >= 29) return kClassTableLate;
    if (header_index < 4) ri_fail(ctx, "course header %u: object class not recovered", header_index);
    // The table starts at header 4: header 28 takes entry 24, which is 0xF1054, the same table as
    // header 4.
    return kClassTables[header_index - 4];
}

}  // namespace

uint32_t rc_class_word(ri_context* ctx, uint32_t header_index, uint8_t class_byte) {
    // The tables hold one u32 per class byte, and the byte is used unmasked. On header 4, class
    // byte 2 reads 0xF1054 + 8 = 0xF105C.
    return rc_u32(ctx, static_cast<int64_t>(class_table(ctx, header_index, class_byte)) + 4ll * class_byte);
}

namespace {

// Walks the block's object list, four bytes per entry, and stores one class word for each entry,
// so word n belongs to entry n. assign_aliases depends on that pairing.
void read_objects(ri_context* ctx, rc_course* course) {
    const uint32_t relative = rc_u32(ctx, course->block.begin + kBlockObjects);
    const uint32_t h = course->header_index;
    // Header indexes 0 to 3 and 29 to 31 are refused here, even when the course has no objects,
    // since the test precedes the empty-list return.
    if (!((h >= 4 && h <= 28) || (h >= 32 && h <= 51))) ri_fail(ctx, "course header %u: object class not recovered", h);
    // Created before the early return, so a course without objects still has an empty buffer
    // rather than null.
    course->object_classes = ri_buf(ctx);
    course->object_list = 0;
    course->object_count = 0;
    if (relative == 0) return;
    const int64_t list = static_cast<int64_t>(course->block.begin) + relative;
    for (uint32_t n = 0;; ++n) {
        const int64_t entry = list + 4ll * n;
        const uint8_t class_byte = rc_u8(ctx, entry);
        // The list carries no count; a zero class byte ends it.
        if (class_byte == 0) break;
        const uint32_t word = rc_class_word(ctx, h, class_byte);
        // The kind is the upper half of the class word: 0x00860001 has kind 134. An unknown kind
        // stops the conversion instead of dropping the object.
        if (!listed(kKnownKinds, word >> 16)) ri_fail(ctx, "course object class not recovered: %#x", word);
        ri_u32(ctx, course->object_classes, word);
        course->object_count = n + 1;
    }
    // A list whose first entry is already the terminator is treated like a missing one:
    // object_list stays 0.
    if (course->object_count) course->object_list = rc_offset(ctx, list);
}

// Gives the terrain tile under each aliasing object its own copy among tiles 208 to 223, so
// that the object's cell can be redrawn without touching every other use of the tile.
void assign_aliases(ri_context* ctx, rc_course* course) {
    // Marks the tile numbers handed out during this call, so that a cell already redirected can be
    // told from one that still holds its first tile.
    bool is_alias[256] = {};
    uint32_t next = kFirstAlias;
    for (uint32_t n = 0; n < course->object_count; ++n) {
        const uint32_t word = ri_le32(course->object_classes->data + 4ull * n);
        if (!listed(kAliasKinds, word >> 16)) continue;
        const uint64_t entry = course->object_list + 4ull * n;
        const uint32_t x = rc_u8(ctx, entry + 1);
        const uint32_t y = rc_u8(ctx, entry + 2);
        // The object's position is in tiles and indexes the terrain directly, so it must be
        // checked before the cell is touched.
        if (x >= course->width || y >= course->height) ri_fail(ctx, "course object outside terrain");
        uint8_t& cell = course->terrain->data[uint64_t{y} * course->width + x];
        // Without this skip the alias would itself be aliased, using up another of the sixteen
        // numbers.
        if (is_alias[cell]) continue;  // a second object on an already aliased cell
        const uint8_t tile = cell;
        // Aliases are made per tile number, not per object. With objects on two cells of tile 5,
        // the first copies tile 5 to 208 and both cells become 208, while cells of tile 5 without
        // such an object keep 5.
        if (course->alias[tile] < 0) {
            if (next > kLastAlias) ri_fail(ctx, "course has too many dynamic tile aliases");
            std::memcpy(course->road_tiles->data + kTileBytes * next, course->road_tiles->data + kTileBytes * tile,
                        kTileBytes);
            course->alias[tile] = static_cast<int16_t>(next);
            is_alias[next] = true;
            ++next;
        }
        // `cell` is a reference into the terrain, so this changes the map itself; payloads built
        // from the working set see the alias number.
        cell = static_cast<uint8_t>(course->alias[tile]);
    }
}

}  // namespace

// ---- Bounded readers and writers ----

uint64_t rc_offset(ri_context* ctx, int64_t offset) {
    // The parameter is signed so that a sum that went below zero shows as negative here. The
    // largest offset accepted is 0x7FFFFFFF.
    if (offset < 0 || offset >= kOffsetLimit)
        ri_fail(ctx, "course data range outside source: %lld", static_cast<long long>(offset));
    return static_cast<uint64_t>(offset);
}
uint8_t rc_u8(ri_context* ctx, int64_t offset) {
    return ri_get_u8(ctx, ctx->source, ctx->source_size, rc_offset(ctx, offset));
}
uint16_t rc_u16(ri_context* ctx, int64_t offset) {
    return ri_get_u16(ctx, ctx->source, ctx->source_size, rc_offset(ctx, offset));
}
uint32_t rc_u32(ri_context* ctx, int64_t offset) {
    return ri_get_u32(ctx, ctx->source, ctx->source_size, rc_offset(ctx, offset));
}
ri_bytes rc_span(ri_context* ctx, int64_t offset, int64_t length) {
    const uint64_t at = rc_offset(ctx, offset);
    // Checked before the cast, which would turn -1 into an enormous unsigned length.
    if (length < 0) ri_fail(ctx, "course data range outside source: %lld", static_cast<long long>(length));
    return ri_span(ctx, ctx->source, ctx->source_size, at, static_cast<uint64_t>(length));
}
void rc_put_span(ri_context* ctx, ri_buffer* out, int64_t offset, int64_t length) {
    const ri_bytes b = rc_span(ctx, offset, length);
    ri_put(ctx, out, b.data, b.size);
}
void rc_word(ri_context* ctx, ri_buffer* out, int64_t value) {
    // Values arrive in 64 bits so that a negative or oversized result is caught here instead of
    // being cut to 32 bits.
    if (value < 0 || value > 0xFFFFFFFFll)
        ri_fail(ctx, "struct.pack 'I' value out of range: %lld", static_cast<long long>(value));
    ri_u32(ctx, out, static_cast<uint32_t>(value));
}
void rc_half(ri_context* ctx, ri_buffer* out, int64_t value) {
    // 65,536 fails here; a plain narrowing to 16 bits would have stored 0.
    if (value < 0 || value > 0xFFFF)
        ri_fail(ctx, "struct.pack 'H' value out of range: %lld", static_cast<long long>(value));
    ri_u16(ctx, out, static_cast<uint32_t>(value));
}
void rc_byte(ri_context* ctx, ri_buffer* out, int64_t value) {
    if (value < 0 || value > 0xFF)
        ri_fail(ctx, "struct.pack 'B' value out of range: %lld", static_cast<long long>(value));
    ri_u8(ctx, out, static_cast<uint32_t>(value));
}

// ---- Directory and blocks ----

void rc_read_directory(ri_context* ctx, rc_directory* out) {
    // Taking the whole 0xB0000-byte region at once makes a source that is too short fail before
    // any entry is read.
    const ri_bytes span = ri_span(ctx, ctx->source, ctx->source_size, kDirectory, kDirectoryBytes);
    uint64_t previous = kDirectoryTableBytes;
    for (uint32_t d = 0; d < kDirectoryCount; ++d) {
        const uint64_t offset = ri_le32(span.data + 4 * d);
        // Offsets may repeat but not go down, so a block's end is never before its begin; two
        // equal offsets make an empty block.
        if (offset < previous || offset > kDirectoryBytes) ri_fail(ctx, "invalid course directory");
        out->offsets[d] = offset;
        previous = offset;
    }
    // The closing entry lets rc_directory_block read number + 1 for the last block too.
    out->offsets[kDirectoryCount] = kDirectoryBytes;
}

// The number must be below 49, which callers check first. Block 48 ends at 0x258000 + 0xB0000 =
// 0x308000.
rc_block rc_directory_block(const rc_directory& directory, uint32_t number) {
    return {kDirectory + directory.offsets[number], kDirectory + directory.offsets[number + 1]};
}

// Follows one reference only: the reference byte of the block it arrives at is not read, so
// references cannot chain or loop.
rc_block source_course(ri_context* ctx, const rc_directory& directory, uint32_t header_index,
                       uint64_t reference_offset) {
    const uint32_t number = rc_u32(ctx, static_cast<int64_t>(header_offset(ctx, header_index)) + kHeaderDirectory);
    if (number >= kDirectoryCount) ri_fail(ctx, "referenced course outside directory");
    const rc_block block = rc_directory_block(directory, number);
    // The byte is a signed distance between header indexes, not directory numbers: 0xFF on header
    // 10 means header 9. Zero means the course's own block.
    const int8_t delta = static_cast<int8_t>(rc_u8(ctx, static_cast<int64_t>(block.begin + reference_offset)));
    if (delta == 0) return block;
    const int64_t other = static_cast<int64_t>(header_index) + delta;
    // Tested before the cast to unsigned and the table read, since a negative distance can lead
    // below index 0.
    if (other < 0 || other >= kHeaderCount) ri_fail(ctx, "course reference outside header table");
    const uint32_t other_number =
        rc_u32(ctx, static_cast<int64_t>(header_offset(ctx, static_cast<uint32_t>(other))) + kHeaderDirectory);
    if (other_number >= kDirectoryCount) ri_fail(ctx, "referenced course outside directory");
    return rc_directory_block(directory, other_number);
}

// Works straight from the source with its own range checks, without an rc_directory or a prepared
// course. Slots are filled by grid rank, not in list order, and are complete only when the
// function returns.
uint32_t rc_rom_grid(ri_context* ctx, uint32_t header_index, uint32_t slot_count, rc_grid_slot* slots) {
    if (slot_count != 4 && slot_count != 8) ri_fail(ctx, "source grid supports four or eight slots");
    const uint64_t size = ctx->source_size;
    const uint64_t pointer_at = kHeaderTable + 4ull * header_index;
    if (pointer_at + 4 > size) ri_fail(ctx, "track definition pointer outside ROM");
    const uint32_t pointer = ri_get_u32(ctx, ctx->source, size, pointer_at);
    // The first 8 bytes of the header must lie inside the source. The pointer is widened before
    // the arithmetic so that the sum cannot wrap.
    if (pointer < RI_CARTRIDGE_BASE || uint64_t{pointer} - RI_CARTRIDGE_BASE + 8 > size)
        ri_fail(ctx, "track definition pointer outside ROM");
    const uint64_t header = uint64_t{pointer} - RI_CARTRIDGE_BASE;
    const uint32_t number = ri_get_u32(ctx, ctx->source, size, header + kHeaderDirectory);
    if (number >= kDirectoryCount) ri_fail(ctx, "course outside directory");
    const uint64_t entry = kDirectory + 4ull * number;
    // Eight bytes, because the following entry is read as this block's end.
    if (entry + 8 > size) ri_fail(ctx, "course directory outside ROM");
    const uint64_t begin = kDirectory + ri_get_u32(ctx, ctx->source, size, entry);
    // Block 48 has no following entry in the table, so the end of the directory region closes it.
    const uint64_t end =
        number + 1 == kDirectoryCount ? kDirectory + kDirectoryBytes : kDirectory + ri_get_u32(ctx, ctx->source, size, entry + 4);
    if (end > size || end < begin || end - begin < kBlockGridMinimum) ri_fail(ctx, "course block outside ROM");

    const uint64_t list = begin + ri_get_u32(ctx, ctx->source, size, begin + kBlockStarts);
    const bool directional = ri_get_u8(ctx, ctx->source, size, begin + kBlockDirectional) != 0;
    if (directional && slot_count == 8) ri_fail(ctx, "source directional grid has four player starts");
    bool seen[8] = {};
    // Bit 5 of the index is set for headers 32 to 51 of the table; it changes how x is placed
    // below.
    const bool extra = (header_index & 0x20) != 0;
    // The walk stops at a zero class byte or at the end of the block, so a list without a
    // terminator cannot run into the next course.
    for (uint64_t at = list; at + 4 <= end; at += 4) {
        const uint8_t class_byte = ri_get_u8(ctx, ctx->source, size, at);
        if (class_byte == 0) break;
        // Class bytes 0x81 and up are grid ranks 0 and up; with four slots 0x81 to 0x84 are taken,
        // and 0x85 is skipped like any other entry.
        if (class_byte < 0x81 || class_byte > 0x80 + slot_count) continue;
        const uint32_t rank = class_byte - 0x81u;
        if (seen[rank]) ri_fail(ctx, "duplicate grid rank %u", rank);
        seen[rank] = true;
        const uint32_t x = ri_get_u8(ctx, ctx->source, size, at + 1);
        const uint32_t y = ri_get_u8(ctx, ctx->source, size, at + 2);
        // Tile units become 16.16 pixels: a shift of 19 is 8 pixels per tile times 65,536, and
        // 0x40000 adds 4 pixels to reach the tile's middle. An x of 10 gives 84.0, or 80.0 with
        // `extra`, where x stays on the tile's edge.
        slots[rank].x = extra ? x << 19 : (x << 19) | 0x40000;
        slots[rank].y = (y << 19) | 0x40000;
        slots[rank].heading = directional ? ri_get_u16(ctx, ctx->source, size, kGridHeadings + 2ull * rank) : 0;
    }
    // A missing rank would leave its slot unwritten, so each one must have been found.
    for (uint32_t rank = 0; rank < slot_count; ++rank)
        if (!seen[rank]) ri_fail(ctx, "course grid is incomplete");
    return number;
}

// The result is a new buffer of exactly `size` bytes that the caller owns, so callers may copy
// `size` bytes without checking the length.
ri_buffer* rc_lz_padded(ri_context* ctx, const uint8_t* source, uint64_t source_size, uint64_t offset, uint64_t size) {
    ri_buffer* decoded = ri_lz77(ctx, source, source_size, offset);
    if (decoded->length > size) ri_fail(ctx, "course decompression exceeds destination");
    ri_resize(ctx, decoded, size);
    return decoded;
}

ri_buffer* split_lz(ri_context* ctx, const uint8_t* source, uint64_t source_size, uint64_t base, uint32_t chunk_count,
                    uint32_t chunk_size) {
    // Chunks sit at fixed places, i * chunk_size, so an absent chunk leaves its zeros and does not
    // move those after it.
    ri_buffer* out = ri_buf_zero(ctx, uint64_t{chunk_count} * chunk_size);
    for (uint32_t i = 0; i < chunk_count; ++i) {
        // The offsets count from the start of this table, not from its end: chunk 2 reads its u16
        // at base + 4 and its data starts at base plus that value.
        const uint16_t relative = ri_get_u16(ctx, source, source_size, base + 2ull * i);
        if (relative == 0) continue;
        ri_buffer* chunk = rc_lz_padded(ctx, source, source_size, rc_offset(ctx, static_cast<int64_t>(base) + relative),
                                        chunk_size);
        std::memcpy(out->data + uint64_t{i} * chunk_size, chunk->data, chunk_size);
        ri_buf_free(ctx, chunk);
    }
    return out;
}

// ---- Working set ----

ri_buffer* rc_checkpoint_raster(ri_context* ctx, const rc_block& block, uint32_t side) {
    ri_buffer* raster = ri_buf(ctx);
    ri_resize(ctx, raster, uint64_t{side} * side);
    // A side of 0 gives an empty raster, for which there is nothing to fill; rc_prepare_course
    // rejects such a course only after this call.
    if (raster->length) std::memset(raster->data, RC_RASTER_EMPTY, raster->length);
    const int64_t header = static_cast<int64_t>(block.begin) + rc_u32(ctx, block.begin + kBlockCheckpoints);
    const uint32_t count = rc_u8(ctx, header);
    // The entry offset is relative to the checkpoint header, not to the block.
    const int64_t entries = header + rc_u16(ctx, header + 1);
    for (uint32_t k = 0; k < count; ++k) {
        const int64_t e = entries + int64_t{kCheckpointEntryBytes} * k;
        const uint32_t shape = rc_u8(ctx, e);
        if (shape > 4) ri_fail(ctx, "unsupported checkpoint shape %u", shape);
        const int64_t x = rc_u16(ctx, e + 1);
        const int64_t y = rc_u16(ctx, e + 3);
        // Extents are stored less one, so a stored 0 still covers one cell.
        const int64_t length = int64_t{rc_u16(ctx, e + 5)} + 1;
        // Only shape 0, the rectangle, has its own row count. Shapes 1 to 4 are triangles with as
        // many rows as their first row has cells.
        const int64_t rows = shape == 0 ? int64_t{rc_u16(ctx, e + 7)} + 1 : length;
        // The cell holds the checkpoint's number, with bit 7 set on the first and the last. Five
        // checkpoints give 0x80, 1, 2, 3 and 0x84.
        const uint8_t value = static_cast<uint8_t>(k | ((k == 0 || k + 1 == count) ? 0x80 : 0));
        // The triangles grow away from their corner at (x, y): shape 1 right and down, 2 left and
        // down, 3 left and up, 4 right and up.
        const bool upward = shape == 3 || shape == 4;
        const bool leftward = shape == 2 || shape == 3;
        for (int64_t r = 0; r < rows; ++r) {
            // Rows and columns outside the raster on either side are skipped, never wrapped.
            const int64_t row = upward ? y - r : y + r;
            if (row < 0 || row >= side) continue;
            // Each triangle row is one cell shorter than the one before: a length of 3 draws runs
            // of 3, 2 and 1.
            const int64_t run = shape == 0 ? length : length - r;
            for (int64_t i = 0; i < run; ++i) {
                const int64_t column = leftward ? x - i : x + i;
                if (column < 0 || column >= side) continue;
                // Where checkpoints overlap, the one later in the list wins.
                raster->data[static_cast<uint64_t>(row) * side + static_cast<uint64_t>(column)] = value;
            }
        }
    }
    return raster;
}

// The steps build on each other: offsets and block come first, terrain and road tiles next, then
// the object classes, and the aliases last, as they alter both terrain and road tiles.
void rc_prepare_course(ri_context* ctx, uint32_t header_index, int64_t content_id, rc_course* out) {
    *out = rc_course{};
    // The reset above leaves zeros, and 0 would count as an assigned alias in assign_aliases,
    // which tests for a negative value.
    for (int16_t& a : out->alias) a = -1;
    out->header_index = header_index;
    out->header = header_offset(ctx, header_index);
    rc_read_directory(ctx, &out->offsets);
    out->directory = rc_u32(ctx, static_cast<int64_t>(out->header) + kHeaderDirectory);
    if (out->directory >= kDirectoryCount) ri_fail(ctx, "course %u outside directory", out->directory);
    const int64_t id = content_id == -1 ? int64_t{out->directory} : content_id;
    if (id < 0 || id > 0xFFFFFFFFll) ri_fail(ctx, "struct.pack 'I' value out of range: %lld", static_cast<long long>(id));
    out->content_id = static_cast<uint32_t>(id);
    out->block = rc_directory_block(out->offsets, out->directory);
    out->sky_index = rc_u32(ctx, static_cast<int64_t>(out->header) + kHeaderSky);
    out->theme = rc_u32(ctx, static_cast<int64_t>(out->header) + kHeaderTheme);

    // A width byte of 2 gives 256 tiles and 128 raster cells, so one raster cell spans two tiles.
    // The raster is square and takes its side from the width alone.
    const uint32_t width_units = rc_u8(ctx, out->block.begin + kBlockWidth);
    out->width = width_units * RC_TERRAIN_UNIT;
    out->height = rc_u8(ctx, out->block.begin + kBlockHeight) * RC_TERRAIN_UNIT;
    out->raster_side = width_units * RC_RASTER_UNIT;
    out->raster = rc_checkpoint_raster(ctx, out->block, out->raster_side);
    if (out->width == 0 || out->height == 0) ri_fail(ctx, "empty course terrain dimensions");
    out->terrain = read_terrain(ctx, out->block, out->width, out->height);
    out->road_tiles = read_road_tiles(ctx, *out);
    read_objects(ctx, out);
    assign_aliases(ctx, out);
    // This span and road_palette are not among the buffers that rc_release_course frees.
    out->material = rc_span(ctx, static_cast<int64_t>(out->block.begin) + rc_u32(ctx, out->block.begin + kBlockMaterial), 256);
    out->road_palette =
        rc_span(ctx, static_cast<int64_t>(out->block.begin) + rc_u32(ctx, out->block.begin + kBlockRoadPalette), 96);
}

// Clears the four pointers after freeing, so the course keeps none to freed memory; its plain
// values remain readable.
void rc_release_course(ri_context* ctx, rc_course* course) {
    ri_buf_free(ctx, course->object_classes);
    ri_buf_free(ctx, course->road_tiles);
    ri_buf_free(ctx, course->terrain);
    ri_buf_free(ctx, course->raster);
    course->object_classes = course->road_tiles = course->terrain = course->raster = nullptr;
}

// Writes the tag and sixteen words, 68 bytes in all; the position of each word is its meaning, so
// the order must not change.
ri_buffer* rc_course_record(ri_context* ctx, uint32_t content_id, uint32_t kind_value) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "CRS1", 4);
    rc_word(ctx, out, content_id);
    rc_word(ctx, out, kind_value);
    // The seven payloads are all referred to by the course's own content id, so each has to be
    // registered under that same id.
    for (int i = 0; i < 7; ++i) rc_word(ctx, out, content_id);  // RUL1 RUT1 WLD1 MAT1 RAD1 SKY1 MIN1
    rc_word(ctx, out, 1);                                       // HUD layout
    rc_word(ctx, out, 1);                                       // collision
    for (int i = 0; i < 5; ++i) rc_word(ctx, out, 0);
    return out;
}
