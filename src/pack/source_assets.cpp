/*
 * Turns raw cartridge, course and sky data into decoded maps, tiles and palettes for the rest of
 * the program. The builders check their arguments, the buffer capacities and the source ranges,
 * then decompress or copy into buffers the caller owns; character tiles are the exception and stay
 * in the source file. They return 0 on success and a small nonzero status otherwise, and the
 * meaning of a status depends on the function. A result record is written last, so it is unchanged
 * on failure, while the buffers may already hold part of the data. The compressed sources share
 * one decoder.
 */
#include "pack/source_assets.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

// The handheld's LZ77 as each source module decodes it: one decoder, four sets of failure codes
// and two ways of treating a reference that runs past the declared size.
struct lz77_variant {
    int zero_size;         // declared size 0; 0 means accepted with nothing decoded
    int short_input;       // fewer than 4 bytes
    int bad_type;          // type byte not 0x10
    int too_large;         // declared size above the output limit
    int before_start;      // reference before the output's start
    int past_size;         // reference past the declared size; 0 means cut there
    int input_ends;        // input ends before the declared size is produced
    uint64_t fixed_limit;  // 0: the caller's capacity
};

// Terrain is the lenient variant: it accepts an empty stream and cuts a reference that runs past
// the declared size. The other three refuse both.
constexpr lz77_variant terrain_lz77{0, 2, 2, 3, 5, 0, 4, 0};
constexpr lz77_variant sky_lz77{3, 1, 4, 3, 4, 4, 2, 0};
constexpr lz77_variant tileset_lz77{4, 1, 4, 3, 4, 4, 2, 0};
// The fixed limit is the size of one half of the road map, so a longer stream fails whatever the
// buffer could hold.
constexpr lz77_variant road_lz77{4, 1, 4, 3, 4, 4, 2, 8192};

// Decodes the stream at `offset` into out (at most `capacity` bytes); *produced is the declared
// size on success.
int decode_lz77(const lz77_variant& v, const uint8_t* bytes, uint64_t length, uint64_t offset, uint8_t* out,
                uint64_t capacity, uint64_t* produced) {
    *produced = 0;
    // The order of the two tests matters: the subtraction would wrap if the offset were beyond the
    // length.
    if (offset > length || length - offset < 4) return v.short_input;
    const uint8_t* in = bytes + offset;
    const uint64_t in_size = length - offset;
    if (in[0] != 0x10) return v.bad_type;
    // The header is the type byte and a 24-bit size, low byte first: 10 00 10 00 declares 0x001000
    // = 4096 bytes.
    const uint64_t declared = uint64_t(in[1]) | uint64_t(in[2]) << 8 | uint64_t(in[3]) << 16;
    if (declared == 0) return v.zero_size;
    const uint64_t limit = v.fixed_limit ? (v.fixed_limit < capacity ? v.fixed_limit : capacity) : capacity;
    // This check bounds the writes below, because pos never passes the declared size.
    if (declared > limit) return v.too_large;
    uint64_t at = 4;
    uint64_t pos = 0;
    while (pos < declared) {
        if (at >= in_size) return v.input_ends;
        const uint8_t flags = in[at++];
        // One flag byte governs up to eight items, highest bit first: 0 is a literal byte, 1 a
        // two-byte reference. Decoding stops as soon as the declared size is reached, so leftover
        // flag bits and later input are ignored.
        for (int bit = 7; bit >= 0 && pos < declared; --bit) {
            if (!(flags & (1u << bit))) {
                if (at >= in_size) return v.input_ends;
                out[pos++] = in[at++];
                continue;
            }
            if (in_size - at < 2) return v.input_ends;
            // The high nibble gives a length of 3 to 18, the other 12 bits a distance of 1 to
            // 4096. The bytes 20 03 mean a length of 2 + 3 = 5 and a distance of 3 + 1 = 4.
            uint64_t count = uint64_t(in[at] >> 4) + 3;
            const uint64_t distance = (uint64_t(in[at] & 0x0F) << 8 | in[at + 1]) + 1;
            at += 2;
            // Only bytes already produced can be referenced, so at pos 3 a distance of 4 fails.
            if (distance > pos) return v.before_start;
            if (count > declared - pos) {
                if (v.past_size) return v.past_size;
                count = declared - pos;
            }
            // The copy must go forward byte by byte, because source and target may overlap. With
            // distance 1 and count 5 the last byte is repeated five times; memcpy would not
            // guarantee that.
            for (uint64_t i = 0; i < count; ++i, ++pos) out[pos] = out[pos - distance];
        }
    }
    *produced = declared;
    return 0;
}

// Comparing the offset first avoids a wrap in the subtraction, and no sum is formed that could
// overflow. A count of 0 accepts an offset equal to the size.
bool inside(uint64_t offset, uint64_t count, uint64_t size) { return offset <= size && size - offset >= count; }

// The count is in colours, not bytes. Callers check 2 * count source bytes and the room in out
// beforehand.
void copy_colours(const uint8_t* source, uint64_t count, uint16_t* out) {
    for (uint64_t i = 0; i < count; ++i) out[i] = orvane_le16(source + 2 * i);
}

}  // namespace

int orvane_terrain_asset_build(const orvane_track_asset* course, uint8_t* map, uint64_t capacity,
                               orvane_terrain_asset* out) {
    if (!course || !course->bytes || !map || !out) return 1;
    const uint8_t* blob = course->bytes;
    const uint64_t size = course->size;
    // The highest header byte read is 215, the end of the word at 212. A zero in either dimension
    // byte would give an empty map.
    if (size <= 215 || blob[4] == 0 || blob[5] == 0) return 2;
    const uint32_t map_offset = orvane_le32(blob + 212);
    if (!inside(map_offset, 4, size)) return 2;
    // The dimension bytes count units of 128, so 2 and 2 give a map of 256 x 256.
    const uint64_t width = uint64_t(blob[4]) * 128;
    const uint64_t height = uint64_t(blob[5]) * 128;
    // These values describe a map held in one stream; the split branch below changes the part
    // fields, and both branches fill in decoded_size.
    orvane_terrain_asset result{map, width, width, height, 0, map_offset, 0, 1};
    // Bit 2 marks a split map: map_offset then leads to sixteen two-byte offsets, one per part of
    // 4096 bytes, and not to a stream.
    if (blob[3] & 2) {
        if (!inside(map_offset, 32, size)) return 2;
        // The sixteen parts make 65536 bytes, which is the most a split map can cover: 256 x 256
        // fits, 384 x 256 = 98304 does not.
        if (capacity < 65536 || width * height > 65536) return 3;
        // Clearing first gives absent parts, and the rest of parts that decode to fewer than 4096
        // bytes, a defined value of 0.
        std::memset(map, 0, 65536);
        for (uint32_t part = 0; part < 16; ++part) {
            const uint16_t relative = orvane_le16(blob + map_offset + 2 * part);
            if (relative == 0) continue;
            // Part offsets count from the offset table, not from the start of the course data.
            const uint64_t at = uint64_t(map_offset) + relative;
            if (at >= size) return 2;
            uint64_t produced = 0;
            int status = decode_lz77(terrain_lz77, blob, size, at, map + 4096u * part, 4096, &produced);
            if (status != 0) return status;
        }
        result.decoded_size = 65536;
        result.split = 1;
        result.part_count = 16;
    } else {
        uint64_t produced = 0;
        int status = decode_lz77(terrain_lz77, blob, size, map_offset, map, capacity, &produced);
        if (status != 0) return status;
        // A single stream may be longer than the map but not shorter, since width * height bytes
        // are expected to be readable.
        if (produced < width * height) return 5;
        result.decoded_size = produced;
    }
    *out = result;
    return 0;
}

// Fills 16384 tile bytes from four compressed blocks and 48 colours from the course data.
// Capacities are checked before the flag and the offsets, so a short buffer is reported as 3 even
// for a course without a tileset.
int orvane_track_tileset_asset_build(const orvane_track_asset* course, uint8_t* tiles, uint64_t tile_capacity,
                                     uint16_t* palette, uint64_t palette_capacity, orvane_track_tileset_asset* out) {
    if (!course || !course->bytes || !out) return 1;
    const uint8_t* blob = course->bytes;
    const uint64_t size = course->size;
    // The last header word needed, the palette offset, occupies bytes 132 to 135.
    if (size <= 135) return 2;
    if (!tiles || !palette || tile_capacity < 16384 || palette_capacity < 48) return 3;
    // Bit 1 has to be set for a course that carries its own tileset.
    if (!(blob[3] & 1)) return 5;
    const uint32_t table = orvane_le32(blob + 128);
    const uint32_t colours = orvane_le32(blob + 132);
    if (!inside(table, 8, size) || !inside(colours, 96, size)) return 2;
    for (uint32_t block = 0; block < 4; ++block) {
        // Block offsets count from the table itself. An offset of 0 is not treated as an absent
        // block, unlike in the terrain map.
        const uint64_t at = uint64_t(table) + orvane_le16(blob + table + 2 * block);
        uint64_t produced = 0;
        // The capacity passed is all the room left, so a block of more than 4096 bytes may decode
        // into its neighbour's space; the size test then rejects it with 4.
        int status = decode_lz77(tileset_lz77, blob, size, at, tiles + 4096u * block, tile_capacity - 4096u * block,
                                 &produced);
        if (status != 0) return status;
        if (produced != 4096) return 4;
    }
    copy_colours(blob + colours, 48, palette);
    *out = {tiles, 16384, palette, 48, table, colours, blob[3], 4};
    return 0;
}

int orvane_track_tileset_asset_load_common(const uint8_t* cartridge, uint64_t size, uint32_t offset, uint8_t* tiles,
                                           uint64_t capacity) {
    if (!cartridge) return 1;
    if (!tiles || capacity < 16384) return 3;
    uint64_t produced = 0;
    // The common tiles fill the last 2048 bytes of the 16384, from 14336 on. The course builder
    // writes that range with its fourth block, so this call has to come after it.
    int status = decode_lz77(tileset_lz77, cartridge, size, offset, tiles + 14336, 2048, &produced);
    if (status != 0) return status;
    return produced == 2048 ? 0 : 4;
}

int orvane_road_palette_load_fixed(const uint8_t* cartridge, uint64_t size, uint32_t offset, uint16_t* colours,
                                   uint64_t capacity) {
    if (!cartridge) return 1;
    if (!colours || capacity < 16) return 3;
    // Sixteen two-byte colours take 32 bytes.
    if (!inside(offset, 32, size)) return 2;
    copy_colours(cartridge + offset, 16, colours);
    return 0;
}

int orvane_road_map_asset_build_course(const orvane_track_asset* course, uint8_t* map, uint64_t capacity,
                                       orvane_road_map_source_asset* out) {
    if (!course || !course->bytes || !map || !out) return 1;
    orvane_terrain_asset terrain{};
    int status = orvane_terrain_asset_build(course, map, capacity, &terrain);
    // Only the status for too little room keeps its number; other terrain failures become 4 for
    // callers of the road map.
    if (status != 0) return status == 3 ? 3 : 4;
    // The terrain offset is relative to the course data, and start_offset moves it to the base
    // that start_offset itself uses. For a split map the second offset skips the part table of 16
    // * 2 = 32 bytes.
    const uint32_t first = course->start_offset + terrain.map_offset;
    *out = {map, terrain.width * terrain.height, terrain.width, terrain.height, first,
            terrain.split ? first + 32u : first};
    return 0;
}

int orvane_road_map_asset_build(const uint8_t* cartridge, uint64_t size, uint32_t first_offset,
                                uint32_t second_offset, uint8_t* map, uint64_t capacity,
                                orvane_road_map_source_asset* out) {
    if (!cartridge || !out) return 1;
    if (!map || capacity < 16384) return 3;
    const uint32_t offsets[2] = {first_offset, second_offset};
    // The map is two separate streams of 8192 bytes each, placed one after the other: 2 * 8192 =
    // 128 * 128. Both must decode to exactly that size.
    for (int half = 0; half < 2; ++half) {
        uint64_t produced = 0;
        int status = decode_lz77(road_lz77, cartridge, size, offsets[half], map + 8192 * half, 8192, &produced);
        if (status != 0) return status;
        if (produced != 8192) return 4;
    }
    *out = {map, 16384, 128, 128, first_offset, second_offset};
    return 0;
}

int orvane_sky_asset_build(const uint8_t* sky_file, uint64_t size, uint32_t sky_index,
                           const orvane_sky_source_buffers* buffers, orvane_sky_source_asset* out) {
    if (!sky_file || !out) return 1;
    // The file opens with a table of four-byte record offsets. The index is widened first, so a
    // huge one cannot wrap and pass the test.
    if (uint64_t(sky_index) * 4 + 4 > size) return 2;
    const uint32_t record = orvane_le32(sky_file + 4ull * sky_index);
    if (!inside(record, 24, size)) return 2;
    // Buffers are checked after the index and record, so a bad index yields 2 even without
    // buffers. map_b needs room for 4096 bytes also for the kind that uses only 2048.
    if (!buffers || !buffers->tiles || !buffers->palette || !buffers->map_a || !buffers->map_b || !buffers->map_c ||
        buffers->tile_capacity < 10240 || buffers->palette_capacity < 63 || buffers->map_a_capacity < 2048 ||
        buffers->map_b_capacity < 4096 || buffers->map_c_capacity < 2048)
        return 3;
    const uint8_t* r = sky_file + record;
    const uint8_t kind = r[0];
    const uint8_t flags = r[1];
    // Both low flag bits must be set, and only two kinds have a known layout here.
    if ((kind != 64 && kind != 2) || (flags & 3) != 3) return 5;
    // The five words at 4 to 20 are offsets from the start of the record, not of the file.
    const uint64_t table = uint64_t(record) + orvane_le32(r + 4);
    const uint64_t map_a = uint64_t(record) + orvane_le32(r + 8);
    const uint64_t map_b = uint64_t(record) + orvane_le32(r + 12);
    const uint64_t map_c = uint64_t(record) + orvane_le32(r + 16);
    const uint64_t colours = uint64_t(record) + orvane_le32(r + 20);
    // Maps are only required to start within the file, as their compressed length is unknown here;
    // the decoder checks the rest. The table needs five two-byte entries and the palette 63 * 2 =
    // 126 bytes.
    if (!inside(table, 10, size) || !inside(map_a, 0, size) || !inside(map_b, 0, size) || !inside(map_c, 0, size) ||
        !inside(colours, 126, size))
        return 2;
    for (uint32_t block = 0; block < 5; ++block) {
        uint64_t produced = 0;
        // Block offsets count from the table. The five blocks of 2048 bytes make up the 10240 tile
        // bytes.
        const uint64_t at = table + orvane_le16(sky_file + table + 2 * block);
        int status = decode_lz77(sky_lz77, sky_file, size, at, buffers->tiles + 2048u * block,
                                 buffers->tile_capacity - 2048u * block, &produced);
        if (status != 0) return status;
        if (produced != 2048) return 4;
    }
    // Kind 64 has a second map twice as long; its reported height doubles with it, from 32 to 64.
    const uint64_t map_b_size = kind == 64 ? 4096 : 2048;
    struct {
        uint64_t at;
        uint8_t* buffer;
        uint64_t capacity;
        uint64_t size;
    } maps[3] = {{map_a, buffers->map_a, buffers->map_a_capacity, 2048},
                 {map_b, buffers->map_b, buffers->map_b_capacity, map_b_size},
                 {map_c, buffers->map_c, buffers->map_c_capacity, 2048}};
    for (const auto& m : maps) {
        uint64_t produced = 0;
        int status = decode_lz77(sky_lz77, sky_file, size, m.at, m.buffer, m.capacity, &produced);
        if (status != 0) return status;
        // A stream that decodes cleanly but to another size is refused, so the sizes reported
        // below hold exactly.
        if (produced != m.size) return 4;
    }
    copy_colours(sky_file + colours, 63, buffers->palette);
    orvane_sky_source_asset s{};
    s.tiles = buffers->tiles;
    s.tile_count = 10240;
    s.palette = buffers->palette;
    s.colour_count = 63;
    s.map_a = buffers->map_a;
    s.map_a_count = 2048;
    s.map_b = buffers->map_b;
    s.map_b_count = map_b_size;
    s.map_c = buffers->map_c;
    s.map_c_count = 2048;
    s.map_a_edge = 32;
    s.map_b_height = kind == 64 ? 64 : 32;
    s.map_c_edge = 32;
    s.tile_edge = 32;
    s.kind = kind;
    s.flags = flags;
    s.word = orvane_le16(r + 2);
    s.record_offset = record;
    s.sky_index = sky_index;
    s.palette_bytes = 96;
    *out = s;
    return 0;
}

int orvane_minimap_asset_build(const uint8_t* cartridge, uint64_t size, uint32_t palette_offset, uint16_t* palette,
                               uint64_t palette_capacity, orvane_minimap_source_asset* out) {
    if (!cartridge || !out) return 1;
    if (!palette || palette_capacity < 30) return 3;
    // The range is given in bytes: 30 colours of two bytes each.
    if (!inside(palette_offset, 60, size)) return 2;
    copy_colours(cartridge + palette_offset, 30, palette);
    *out = {palette, 30, 6, 5, palette_offset, nullptr, 0, 0};
    return 0;
}

int orvane_minimap_asset_build_with_tiles(const uint8_t* cartridge, uint64_t size, uint32_t palette_offset,
                                          uint32_t tile_offset, uint16_t* palette, uint64_t palette_capacity,
                                          uint8_t* tiles, uint64_t tile_capacity, orvane_minimap_source_asset* out) {
    if (!cartridge || !out) return 1;
    if (!palette || palette_capacity < 30 || !tiles || tile_capacity < 576) return 3;
    // Both ranges are checked before the first copy, so a bad tile offset leaves the palette
    // buffer untouched as well.
    if (!inside(palette_offset, 60, size) || !inside(tile_offset, 576, size)) return 2;
    copy_colours(cartridge + palette_offset, 30, palette);
    std::memcpy(tiles, cartridge + tile_offset, 576);
    *out = {palette, 30, 6, 5, palette_offset, tiles, 576, tile_offset};
    return 0;
}

namespace {

// A cartridge map: u16 width, u16 height, then width x height u16 entries.
int read_hud_map(const uint8_t* cartridge, uint64_t size, uint32_t offset, uint16_t width, uint16_t height,
                 uint16_t* out, uint64_t capacity) {
    if (!inside(offset, 4, size)) return 2;
    // The size in the data must equal the size the caller expects; otherwise the offset does not
    // lead to the wanted map. A 4 x 4 map takes 4 + 2 * 16 = 36 bytes.
    if (orvane_le16(cartridge + offset) != width || orvane_le16(cartridge + offset + 2) != height ||
        uint64_t(width) * height > capacity)
        return 1;
    const uint64_t count = uint64_t(width) * height;
    if (!inside(uint64_t(offset) + 4, 2 * count, size)) return 2;
    copy_colours(cartridge + offset + 4, count, out);
    return 0;
}

}  // namespace

// Copies the tiles, palette, tables and small maps of the on-screen display out of the cartridge.
// Checks and copies alternate, so after a failure some buffers are already overwritten and only
// out is unchanged.
int orvane_hud_asset_build(const uint8_t* cartridge, uint64_t size, const orvane_hud_source_offsets* offsets,
                           const orvane_hud_source_buffers* buffers, orvane_hud_source_asset* out) {
    if (!cartridge || !offsets || !out) return 1;
    const orvane_hud_source_buffers* b = buffers;
    if (!b || !b->tiles || !b->palette || !b->table20 || !b->table60 || !b->map_first || !b->map_small ||
        !b->map_second || !b->digit_tiles || !b->map_square || !b->selectors || b->tile_capacity < 4096 ||
        b->palette_capacity < 96 || b->table20_capacity < 20 || b->table60_capacity < 60 ||
        b->map_first_capacity < 6 || b->map_small_capacity < 2 || b->map_second_capacity < 6 ||
        b->digit_tile_capacity < 1792 || b->map_square_capacity < 16 || b->selector_capacity < 17)
        return 3;
    const orvane_hud_source_offsets& o = *offsets;
    if (!inside(o.tiles, 4096, size)) return 2;
    std::memcpy(b->tiles, cartridge + o.tiles, 4096);
    // Fourteen blocks of 128 bytes follow one another, 1792 in all, which is the capacity demanded
    // above.
    for (uint32_t block = 0; block < 14; ++block) {
        const uint64_t at = uint64_t(o.digit_tiles) + 128u * block;
        if (!inside(at, 128, size)) return 2;
        std::memcpy(b->digit_tiles + 128u * block, cartridge + at, 128);
    }
    int status = read_hud_map(cartridge, size, o.map_square, 4, 4, b->map_square, b->map_square_capacity);
    if (status != 0) return status;
    // table20 holds twenty two-byte values and so needs 40 bytes, while table60 is copied as 60
    // single bytes.
    if (!inside(o.palette, 192, size) || !inside(o.table20, 40, size) || !inside(o.table60, 60, size)) return 2;
    copy_colours(cartridge + o.palette, 96, b->palette);
    copy_colours(cartridge + o.table20, 20, b->table20);
    std::memcpy(b->table60, cartridge + o.table60, 60);
    // The chain stops at the first map that fails and keeps its status.
    if ((status = read_hud_map(cartridge, size, o.map_first, 3, 2, b->map_first, b->map_first_capacity)) != 0 ||
        (status = read_hud_map(cartridge, size, o.map_small, 1, 2, b->map_small, b->map_small_capacity)) != 0 ||
        (status = read_hud_map(cartridge, size, o.map_second, 3, 2, b->map_second, b->map_second_capacity)) != 0)
        return status;
    if (!inside(o.selectors, 34, size)) return 2;
    for (uint32_t i = 0; i < 17; ++i) {
        const uint16_t selector = orvane_le16(cartridge + o.selectors + 2 * i);
        // Only the top four bits may be set: 0x3000 passes, 0x3001 is refused.
        if (selector & 0x0FFF) return 1;
        b->selectors[i] = selector;
    }
    *out = {b->tiles, 4096, b->palette, 96, b->table20, 20, b->table60, 60,
            b->map_first, 6, b->map_small, 2, b->map_second, 6, b->digit_tiles, 1792,
            b->map_square, 16, b->selectors, 17, o.tiles, o.palette, o.table20,
            o.table60, o.map_first, o.map_small, o.map_second, o.digit_tiles,
            o.map_square};
    return 0;
}

int orvane_character_asset_build(const uint8_t* tile_file, uint64_t tile_size, const uint8_t* palette_file,
                                 uint64_t palette_size, uint32_t character, uint32_t frame, uint16_t* palette,
                                 uint64_t palette_capacity, orvane_character_source_asset* out) {
    if (!tile_file || !palette_file || !out) return 1;
    if (!palette || palette_capacity < 16) return 3;
    // A character has 44 frames of 2048 bytes, and 44 * 2048 = 0x16000. A higher frame number
    // would reach into the next character's tiles.
    if (frame > 43) return 4;
    // Character 2, frame 3 starts at 2 * 90112 + 3 * 2048 = 186368. The factors are widened first,
    // so a large character number fails the range test instead of wrapping.
    const uint64_t frame_offset = uint64_t(character) * 0x16000 + uint64_t(frame) * 2048;
    // Palettes are 512 bytes apart, of which only the first 32 bytes, 16 colours, are read.
    const uint64_t colours = uint64_t(character) * 512;
    if (!inside(frame_offset, 2048, tile_size) || !inside(colours, 32, palette_size)) return 2;
    copy_colours(palette_file + colours, 16, palette);
    // The tiles are not copied: the result points into tile_file, which must outlive it. The
    // colours are copied into the caller's palette.
    const uint8_t* bytes = tile_file + frame_offset;
    *out = {bytes, 2048, palette, 16, 64, 64, character, frame, frame_offset, colours, bytes, 2048, 1};
    return 0;
}
