// The course actor sections (one rules and one art section per family standing on a course)
// and the Grand Prix opening of a cup course.
#include <cstdint>
#include <cstring>

#include "import/course_convert.h"
#include "import/import_engine.h"

namespace {

constexpr uint64_t kExtendedTiles = 0x66F0C;
constexpr uint64_t kExtendedTileBytes = 16384;
constexpr uint64_t kExtendedPalette = 0x66E4C;
constexpr uint64_t kExtendedPaletteBytes = 160;
constexpr uint64_t kCloudPalettes = 0x76BC0;  // 10 bytes per step
// Includes step 0, which keeps the course colours, so only entries 1 to 8 of kCloudPalettes are
// read.
constexpr uint32_t kCloudSteps = 9;
constexpr uint64_t kObjectPaletteBytes = 96;

// Selects the tiles and palette for a family's images: the course's own, the course's with
// cartridge blocks added, or the course's tiles repeated under a series of palettes.
enum class art_source { scenery,
                        extended,
                        palette_steps };

struct actor_family {
    const char* name;
    // Compared with the upper 16 bits of an object's class word; the variant is the lower 16.
    uint32_t kind;
    uint32_t variant_low, variant_high;  // accepted range, unless `variants` is given
    const uint32_t* variants;
    uint32_t variant_count;
    // The fifth byte holds the literal's terminator; only four are written to the section.
    char rules_tag[5];
    uint32_t rules_kind, rules_version;
    char art_tag[5];
    uint32_t art_kind;
    art_source source;
    uint32_t first_descriptor, descriptor_count, descriptor_step;
    const uint32_t* descriptors;  // when the descriptors are not evenly spaced
};

// The list lengths are repeated by hand as variant_count and descriptor_count in kFamilies and
// must be kept in step.
constexpr uint32_t kCrabVariants[] = {0, 1, 0x8000, 0x8001, 0x8002};
constexpr uint32_t kMouseVariants[] = {0, 1, 0x8001};
constexpr uint32_t kLavaArt[] = {0xEFF08, 0xEFF28};
constexpr uint32_t kCrabArt[] = {0xEFFC8, 0xEFFE8, 0xF0008, 0xF0028};

// Sections are written in the order of this table. A row with a variant list ignores its range,
// and a row with a descriptor list ignores its first address and step, which is why those hold 0.
constexpr actor_family kFamilies[] = {
    {"lava bubble", 130, 0, 12, nullptr, 0, "LVB1", 39, 2, "LBA1", 40, art_source::scenery, 0, 2, 0, kLavaArt},
    {"Dolmar", 129, 0, 11, nullptr, 0, "DLM1", 41, 2, "DLA1", 42, art_source::scenery, 0xEFEE8, 1, 0x20, nullptr},
    {"crab", 128, 0, 0, kCrabVariants, 5, "CRB1", 43, 1, "CRA1", 44, art_source::scenery, 0, 4, 0, kCrabArt},
    {"seagull", 135, 0, 0, nullptr, 0, "SGL1", 45, 1, "SGA1", 46, art_source::scenery, 0xF0528, 3, 0x20, nullptr},
    {"cannonball", 132, 0, 3, nullptr, 0, "CBL1", 47, 1, "CBA1", 48, art_source::extended, 0xF0048, 7, 0x20, nullptr},
    {"Gulpa Plant", 138, 0, 0, nullptr, 0, "GLP1", 49, 1, "GLA1", 50, art_source::scenery, 0xF0588, 5, 0x20, nullptr},
    {"snowman", 146, 0, 0, nullptr, 0, "SNM1", 51, 1, "SNA1", 52, art_source::scenery, 0xF0668, 2, 0x20, nullptr},
    {"penguin", 156, 0, 1, nullptr, 0, "PGN1", 53, 1, "PGA1", 54, art_source::scenery, 0xF0C08, 6, 0x20, nullptr},
    {"fantel", 141, 0, 1, nullptr, 0, "FAN1", 55, 1, "FNA1", 56, art_source::scenery, 0xF07A8, 2, 0x20, nullptr},
    {"mouse", 142, 0, 0, kMouseVariants, 3, "MUS1", 73, 1, "MSA1", 74, art_source::scenery, 0xF01C8, 2, 0x20, nullptr},
    {"thundercloud", 143, 0, 3, nullptr, 0, "TCD1", 75, 1, "TCA1", 76, art_source::palette_steps, 0xF08E8, 8, 0x20,
     nullptr},
    {"falling star", 151, 0, 5, nullptr, 0, "STR1", 77, 1, "SRA1", 78, art_source::scenery, 0xF0A08, 5, 0x20, nullptr},
};

bool accepts(const actor_family& f, uint32_t variant) {
    // Both ends are included, so a range of 0 to 0 accepts variant 0 alone.
    if (!f.variants) return variant >= f.variant_low && variant <= f.variant_high;
    for (uint32_t i = 0; i < f.variant_count; ++i)
        if (f.variants[i] == variant) return true;
    return false;
}

uint32_t descriptor(const actor_family& f, uint32_t i) {
    // For the seagull, i = 2 gives 0xF0528 + 2 * 0x20 = 0xF0568.
    return f.descriptors ? f.descriptors[i] : f.first_descriptor + f.descriptor_step * i;
}

void put_sets(ri_context* ctx, ri_buffer* out, const actor_family& f, ri_bytes tiles, ri_bytes palette) {
    for (uint32_t i = 0; i < f.descriptor_count; ++i) put_lod_images(ctx, out, descriptor(f, i), tiles, palette, false);
}

ri_buffer* actor_art(ri_context* ctx, const actor_family& f, ri_bytes scenery_tiles, ri_bytes palette) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, f.art_tag, 4);
    // Holds the place of the set count, which is filled in at offset 4 once the source is known.
    ri_u32(ctx, out, 0);
    uint32_t sets = f.descriptor_count;
    if (f.source == art_source::scenery) {
        put_sets(ctx, out, f, scenery_tiles, palette);
    } else if (f.source == art_source::extended) {
        // Works on copies because the course tiles and palette are views that the families after
        // this one use too. The cartridge blocks go behind the course data, so offsets into that
        // data keep their meaning.
        ri_buffer* tiles = ri_buf_copy(ctx, scenery_tiles.data, scenery_tiles.size);
        rc_put_span(ctx, tiles, kExtendedTiles, kExtendedTileBytes);
        ri_buffer* colours = ri_buf_copy(ctx, palette.data, palette.size);
        rc_put_span(ctx, colours, kExtendedPalette, kExtendedPaletteBytes);
        put_sets(ctx, out, f, ri_view(tiles), ri_view(colours));
        ri_buf_free(ctx, tiles);
        ri_buf_free(ctx, colours);
    } else {
        // The thundercloud flashes: step 0 is the course palette, later steps recolour two
        // runs of five colours.
        if (palette.size != kObjectPaletteBytes) ri_fail(ctx, "invalid thundercloud palette");
        ri_buffer* step = ri_buf_copy(ctx, palette.data, palette.size);
        for (uint32_t s = 0; s < kCloudSteps; ++s) {
            // Each step starts again from the course palette, not from the step before it.
            std::memcpy(step->data, palette.data, palette.size);
            if (s > 0) {
                const ri_bytes colours = rc_span(ctx, static_cast<int64_t>(kCloudPalettes) + 10ll * s, 10);
                // With 32-byte banks, byte 34 is colour 1 of bank 1 and byte 66 is colour 1 of
                // bank 2; ten bytes reach colour 5. The size check above guarantees that 66 + 10
                // fits.
                std::memcpy(step->data + 34, colours.data, 10);
                std::memcpy(step->data + 66, colours.data, 10);
            }
            put_sets(ctx, out, f, scenery_tiles, ri_view(step));
        }
        ri_buf_free(ctx, step);
        // Every step writes all descriptors again: 9 * 8 = 72 sets for the thundercloud.
        sets = kCloudSteps * f.descriptor_count;
    }
    ri_set_u32(ctx, out, 4, sets);
    return out;
}

// GOT1 layout.
constexpr uint64_t kOpeningBytes = 5224;
constexpr uint64_t kHeaderOpening = 48;
constexpr uint64_t kOpeningFrame = 0x9AA4C;
constexpr uint64_t kCupArt = 0xEFD58;
constexpr uint64_t kCupColours = 0xEFD44;
constexpr uint64_t kOpeningLz = 0x76EA8;
constexpr uint64_t kOpeningBlockA = 0x76EB4;
constexpr uint64_t kOpeningBlockB = 0x76F74;

// Unpacks into space that out must already have. The exact size matters: the copy takes size
// bytes, so a shorter result would be read past its end, and a longer one would lose its tail.
void place_lz(ri_context* ctx, ri_buffer* out, uint64_t at, uint64_t source, uint64_t size) {
    ri_buffer* decoded = ri_lz77(ctx, ctx->source, ctx->source_size, source);
    if (decoded->length != size) ri_fail(ctx, "course decompression size at %#llx", static_cast<unsigned long long>(source));
    std::memcpy(out->data + at, decoded->data, size);
    ri_buf_free(ctx, decoded);
}

void place_span(ri_context* ctx, ri_buffer* out, uint64_t at, uint64_t source, uint64_t size) {
    const ri_bytes b = rc_span(ctx, static_cast<int64_t>(source), static_cast<int64_t>(size));
    std::memcpy(out->data + at, b.data, size);
}

}  // namespace

// Scans the whole object list once per family, so the entries of a rules section keep course
// order. A family with no object on the course gets neither section.
void rc_actor_sections(ri_context* ctx, const rc_course& course, ri_bytes scenery_tiles, ri_bytes palette) {
    for (const actor_family& f : kFamilies) {
        ri_buffer* rules = nullptr;
        uint32_t count = 0;
        for (uint32_t n = 0; n < course.object_count; ++n) {
            const uint32_t word = ri_le32(course.object_classes->data + 4ull * n);
            if ((word >> 16) != f.kind) continue;
            const uint32_t variant = word & 0xFFFF;
            // A known kind with an unlisted variant stops the import instead of being left out.
            if (!accepts(f, variant)) ri_fail(ctx, "unknown %s variant", f.name);
            if (!rules) {
                rules = ri_buf(ctx);
                ri_put(ctx, rules, f.rules_tag, 4);
                ri_u32(ctx, rules, 0);
            }
            const int64_t entry = static_cast<int64_t>(course.object_list) + 4ll * n;
            // The shift leaves the low 19 bits clear, so the OR adds 0x40000. Read as 16.16 fixed
            // point, this is byte * 8 + 4: a byte of 5 gives 0x2C0000, or 44.
            ri_u32(ctx, rules, uint32_t{rc_u8(ctx, entry + 1)} << 19 | 0x40000);
            ri_u32(ctx, rules, uint32_t{rc_u8(ctx, entry + 2)} << 19 | 0x40000);
            ri_u16(ctx, rules, variant);
            ri_u8(ctx, rules, rc_u8(ctx, entry + 3));
            // Stores the object's index in the course list, which counts objects of all kinds, not
            // just this family's.
            rc_byte(ctx, rules, n);
            ++count;
        }
        if (!rules) continue;
        ri_set_u32(ctx, rules, 4, count);
        ri_section(ctx, f.rules_kind, course.content_id, f.rules_version, rules);
        ri_section(ctx, f.art_kind, course.content_id, 1, actor_art(ctx, f, scenery_tiles, palette));
    }
}

// Returns a new 5224-byte payload, or null when the course is in neither cup list, so callers must
// test for null.
ri_buffer* rc_gp_opening_payload(ri_context* ctx, const rc_course& course) {
    int32_t position = rc_cup_position(ctx, RC_GP_CUPS, course.header_index);
    if (position < 0) position = rc_cup_position(ctx, RC_EXTRA_CUPS, course.header_index);
    if (position < 0) return nullptr;
    // Four positions make a cup: position 6 is cup 1 and reads the second pointer of each cup
    // table. Positions from both lists index the same tables.
    const uint64_t cup = static_cast<uint64_t>(position) / 4;
    // The blocks below don't cover the whole buffer; gaps such as bytes 1000 to 1031 stay zero.
    ri_buffer* out = ri_buf_zero(ctx, kOpeningBytes);
    std::memcpy(out->data, "GOT1", 4);
    ri_set_u32(ctx, out, 4, 2560);
    place_span(ctx, out, 40, kOpeningFrame, 192);
    place_lz(ctx, out, 232, ri_pointer(ctx, ctx->source, ctx->source_size, course.header + kHeaderOpening), 768);
    place_lz(ctx, out, 1032, ri_pointer(ctx, ctx->source, ctx->source_size, kCupArt + 4 * cup), 1472);
    place_lz(ctx, out, 2504, kOpeningLz, 32);
    place_span(ctx, out, 2568, kOpeningBlockA, 192);
    place_span(ctx, out, 3720, kOpeningBlockB, 128);
    place_span(ctx, out, 4616, ri_pointer(ctx, ctx->source, ctx->source_size, kCupColours + 4 * cup), 32);
    // Starts at the same source as the block at 40, so its first 192 bytes repeat that block. It
    // ends at 4648 + 576 = 5224, exactly the payload size.
    place_span(ctx, out, 4648, kOpeningFrame, 576);
    return out;
}
