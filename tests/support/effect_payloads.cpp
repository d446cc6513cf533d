/*
 * Composes binary payloads in memory, and pack entries that wrap some of them. Layouts with fixed
 * offsets start as a zero-filled buffer written in place, so untouched bytes stay zero; the others
 * grow by appending, so statement order is the layout. Pictures are the shared building block:
 * image sets are made from them, and scenery and actor art from image sets. Many header counts and
 * lengths are literals or sums kept apart from the loops that write the data, so the two must
 * change together. The only lasting state is one constant table of actor families.
 */
#include "support/effect_payloads.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "support/le_bytes.h"

namespace {

// Copies exactly four characters and no terminator, so the buffer must already reach at + 4.
void put_tag(effect_bytes& p, size_t at, const char* tag) { std::memcpy(p.data() + at, tag, 4); }

void append(effect_bytes& p, const effect_bytes& more) { p.insert(p.end(), more.begin(), more.end()); }

// `size` is the whole payload including the 32-byte header, and it fixes the buffer length that
// callers then fill from byte 32 on. Bytes 20 to 23 stay zero unless an indexed builder writes its
// colour count and base there.
effect_bytes image_header(const char* magic, uint16_t format, uint16_t width, uint16_t height, int16_t ax,
                          int16_t ay, size_t size) {
    effect_bytes b(size, 0);
    std::memcpy(b.data(), magic, 8);
    le_put16(b, 8, 32);
    le_put16(b, 10, format);
    le_put16(b, 12, width);
    le_put16(b, 14, height);
    // The cast keeps the two's complement bits of a negative anchor, so -8 is stored as 0xFFF8.
    le_put16(b, 16, uint16_t(ax));
    le_put16(b, 18, uint16_t(ay));
    le_put32(b, 24, 32);
    le_put32(b, 28, uint32_t(size));
    return b;
}

// The 8,192 effect tile bytes and the 80 colours that every particle section carries.
void append_effect_art(effect_bytes& p) {
    // These two loops add 8192 + 160 = 8,352 bytes. particle_header states both counts as
    // literals, so a change here must be made there too.
    for (uint32_t i = 0; i < 8192; ++i) p.push_back(uint8_t(i & 0xFF));
    for (uint32_t c = 0; c < 80; ++c) le_append16(p, 0x100 + c);
}

// Each sprite is a square 8x8 at (-4, -4) whose tile and bank are the art's own first ones (tile
// 256 + i, bank 3), so every list of the kit draws.
void append_cell_list(effect_bytes& p, uint16_t cells) {
    // A list takes 2 + 6 * cells bytes, a size the callers work out for themselves in their
    // offsets and lengths. Zero cells leaves just this count.
    le_append16(p, cells);
    for (uint32_t i = 0; i < cells; ++i) {
        le_append16(p, 0x00FC);
        le_append16(p, 0x01FC);
        // The mask keeps the tile between 256 and 511, so cell 256 starts again at tile 256.
        le_append16(p, 0x3100 + (i & 0xFF));
    }
}

// The tag and seven words make 32 bytes. `entries` and `cell_bytes` are taken on trust from the
// caller, which must then append that many 8-byte entries, the art, and exactly that much cell
// data.
effect_bytes particle_header(uint32_t entries, uint32_t cell_bytes) {
    effect_bytes p;
    p.insert(p.end(), {'F', 'X', 'C', '1'});
    // 256 and 3 are the same first tile and bank that the sprite word 0x3100 encodes in
    // append_cell_list.
    for (uint32_t word : {8192u, 80u, entries, 256u, 3u, cell_bytes, 0u}) le_append32(p, word);
    return p;
}

}  // namespace

effect_bytes effect_indexed_image(uint16_t width, uint16_t height, int16_t anchor_x, int16_t anchor_y,
                                  uint16_t colours) {
    const size_t pixels = size_t(width) * height;
    // A 16 x 16 picture with 2 colours takes 32 + 256 + 4 = 292 bytes, with its palette starting
    // at 288. One byte per pixel comes first, then two bytes per colour.
    effect_bytes b = image_header("TOVAIMG2", 2, width, height, anchor_x, anchor_y, 32 + pixels + 2 * colours);
    le_put16(b, 20, colours);
    le_put16(b, 22, 0);
    // Index 1 names the second colour, so `colours` must be at least 2 for the pixels to point
    // inside the palette.
    for (size_t i = 0; i < pixels; ++i) b[32 + i] = 1;
    for (uint32_t c = 0; c < colours; ++c) le_put16(b, 32 + pixels + 2 * c, 0x0421 * (c + 1));
    return b;
}

effect_bytes effect_direct_image(uint16_t width, uint16_t height, int16_t anchor_x, int16_t anchor_y) {
    return effect_direct_image_filled(width, height, 0xFF102030u, anchor_x, anchor_y);
}

effect_bytes effect_direct_image_filled(uint16_t width, uint16_t height, uint32_t argb, int16_t anchor_x,
                                        int16_t anchor_y) {
    const size_t pixels = size_t(width) * height;
    // Direct pixels take four bytes each and no palette follows, so a 2 x 2 picture is 32 + 16 =
    // 48 bytes.
    effect_bytes b = image_header("TOVAIMG1", 1, width, height, anchor_x, anchor_y, 32 + 4 * pixels);
    for (size_t i = 0; i < pixels; ++i) le_put32(b, 32 + 4 * i, argb);
    return b;
}

effect_bytes effect_indexed_image_filled(uint16_t width, uint16_t height, uint8_t index,
                                         const std::vector<uint16_t>& palette, int16_t anchor_x, int16_t anchor_y) {
    const size_t pixels = size_t(width) * height;
    effect_bytes b =
        image_header("TOVAIMG2", 2, width, height, anchor_x, anchor_y, 32 + pixels + 2 * palette.size());
    // The palette length sets both this count and the buffer size. `index` is written as given, so
    // it must be below that length to name a stored colour.
    le_put16(b, 20, uint16_t(palette.size()));
    le_put16(b, 22, 0);
    for (size_t i = 0; i < pixels; ++i) b[32 + i] = index;
    for (size_t c = 0; c < palette.size(); ++c) le_put16(b, 32 + pixels + 2 * c, palette[c]);
    return b;
}

// Frames take 8 bytes each after a 32-byte header. Frames {5, 3} and {6, 4} give 48 bytes and a
// tick total of 7; an empty list gives the bare header with count and total 0.
effect_bytes effect_animation(const std::vector<effect_animation_frame>& frames, bool loops) {
    const size_t size = 32 + 8 * frames.size();
    effect_bytes b(size, 0);
    std::memcpy(b.data(), "TOVAANI1", 8);
    le_put16(b, 8, 32);
    le_put16(b, 10, 1);
    le_put16(b, 12, uint16_t(frames.size()));
    le_put16(b, 14, loops ? 1 : 0);
    uint32_t total = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        le_put32(b, 32 + 8 * i, frames[i].image_id);
        le_put32(b, 32 + 8 * i + 4, frames[i].ticks);
        total += frames[i].ticks;
    }
    // The total is known only after the frame loop, so this field is filled in afterwards. The 32
    // written next is the offset where the frames begin.
    le_put32(b, 16, total);
    le_put32(b, 20, 32);
    le_put32(b, 24, uint32_t(size));
    return b;
}

// For side 16 each picture is 8 + 292 = 300 bytes, so a set is 1,200. Integer division rounds the
// anchor towards zero: side 7 gives -3.
effect_bytes effect_image_set(uint16_t side) {
    effect_bytes p;
    for (uint32_t kind = 0; kind < 4; ++kind) {
        const effect_bytes image = effect_indexed_image(side, side, int16_t(-(side / 2)), int16_t(-(side / 2)));
        le_append32(p, kind);
        le_append32(p, uint32_t(image.size()));
        append(p, image);
    }
    return p;
}

effect_bytes effect_particle_payload(const std::vector<effect_particle_list>& lists) {
    // The header comes first and needs the total cell data length, so the sizes are summed in a
    // pass of their own before anything is written.
    uint32_t cell_bytes = 0;
    for (const effect_particle_list& list : lists) cell_bytes += 2u + 6u * list.cells;
    effect_bytes p = particle_header(uint32_t(lists.size()), cell_bytes);
    uint32_t offset = 0;
    for (const effect_particle_list& list : lists) {
        // Offsets count from the start of the cell data, not of the payload. Lists of 1, 1 and 26
        // cells take 8, 8 and 158 bytes, so their offsets are 0, 8 and 16. The length field is 16
        // bits wide, which holds lists of up to 10,922 cells.
        le_append32(p, offset);
        le_append16(p, 2u + 6u * list.cells);
        le_append16(p, list.duration);
        offset += 2u + 6u * list.cells;
    }
    append_effect_art(p);
    // The lists must be appended in the same order as the entries above, because each stored
    // offset assumes it.
    for (const effect_particle_list& list : lists) append_cell_list(p, list.cells);
    return p;
}

std::vector<effect_particle_list> effect_particle_lists(uint32_t content_id) {
    using lists = std::vector<effect_particle_list>;
    switch (content_id) {
        // Parentheses select the count constructor: this is twelve copies of {7, 1}, not a list of
        // two elements.
        case 2: return lists(12, {7, 1});
        case 3: {
            lists l(6, {1, 2});
            // The last list has no cells but still lasts its ticks and still fills two bytes, so
            // id 3 has 6 * 8 + 2 = 50 bytes of cell data.
            l.push_back({0, 2});
            return l;
        }
        case 5: return lists(2, {1, 1});
        case 7: return {{1, 1}, {1, 1}, {26, 1}};
        case 8:
        case 13: return {{1, 1}};
        case 6:
        case 9:
        case 10:
        case 11:
        case 12:
        case 16: return lists(3, {1, 1});
        case 14: return {{1, 3}, {1, 3}};
        case 15: return {{2, 5}};
        default:
            // Id 17 gets one list and id 22 gets six. effect_impact_effect_payload holds the
            // matching tick lengths, so the two must change together. Other ids, 1 and 4 among
            // them, get an empty vector.
            if (content_id >= 17 && content_id <= 22) return lists(content_id - 16, {1, 1});
            return {};
    }
}

effect_bytes effect_particle_id1_payload() {
    // The 304 bytes are 160 of lists (8 + 8 + 8 + 62 + 74) and 144 of sprite records (18 * 8). No
    // entry points into the records.
    effect_bytes p = particle_header(5, 304);
    const uint32_t entries[5][3] = {{0, 8, 2}, {8, 8, 3}, {16, 8, 4}, {24, 62, 4}, {86, 74, 2}};
    for (const auto& e : entries) {
        le_append32(p, e[0]);
        le_append16(p, e[1]);
        le_append16(p, e[2]);
    }
    append_effect_art(p);
    // These cell counts must reproduce the lengths typed in the table above: 10 cells give 62
    // bytes and 12 give 74.
    for (uint16_t cells : {1, 1, 1, 10, 12}) append_cell_list(p, cells);
    for (uint32_t r = 0; r < 18; ++r) {
        le_append16(p, 1);
        p.insert(p.end(), {0, 0, 0, 0x40});
        le_append16(p, 0x3100 + r);
    }
    return p;
}

std::vector<raw_pack_entry> effect_particle_entries() {
    std::vector<raw_pack_entry> entries;
    raw_pack_entry first{};
    first.kind = ORVANE_KIND_RACE_EFFECT_ART;
    first.content_id = 1;
    first.version = 2;
    first.payload = effect_particle_id1_payload();
    entries.push_back(first);
    for (uint32_t id = 2; id <= 22; ++id) {
        raw_pack_entry e{};
        e.kind = ORVANE_KIND_RACE_EFFECT_ART;
        e.content_id = id;
        // Id 4 is a picture and not a particle section, so it takes another builder. The version
        // is left as the empty entry has it; only id 1 sets its own.
        e.payload = id == 4 ? effect_indexed_image(16, 16, -8, -8) : effect_particle_payload(effect_particle_lists(id));
        entries.push_back(e);
    }
    return entries;
}

effect_bytes effect_item_box_payload() {
    effect_bytes p;
    p.insert(p.end(), {'I', 'B', 'X', '1'});
    // The first two words are the byte and colour counts of the loops below. The payload comes to
    // 24 + 4096 + 32 = 4,152 bytes.
    for (uint32_t word : {4096u, 16u, 8u, 32u, 32u}) le_append32(p, word);
    for (uint32_t i = 0; i < 4096; ++i) p.push_back(uint8_t(i & 0xFF));
    for (uint32_t c = 0; c < 16; ++c) le_append16(p, 0x7C00 | c);
    return p;
}

effect_bytes effect_scenery_v1_payload(uint32_t art_length, uint32_t entries) {
    effect_bytes p;
    p.insert(p.end(), {'S', 'C', 'N', '1'});
    for (uint32_t word : {entries, art_length, 16u}) le_append32(p, word);
    // Entries are 4 bytes here, so the defaults give 16 + 8 + 672 + 32 = 728 bytes. The fields are
    // single bytes and wrap once i grows past their range.
    for (uint32_t i = 0; i < entries; ++i) p.insert(p.end(), {2, uint8_t(i), uint8_t(i + 1), uint8_t(10 + i)});
    for (uint32_t i = 0; i < art_length; ++i) p.push_back(uint8_t(i & 0xFF));
    for (uint32_t c = 0; c < 16; ++c) le_append16(p, 0x0200 + c);
    return p;
}

// spec.version shapes the entries but is not written into the payload, so the pack entry that
// carries it must state the same version.
effect_bytes effect_scenery_payload(const effect_scenery_spec& spec) {
    effect_bytes p;
    p.insert(p.end(), {'S', 'C', 'N', '1'});
    for (uint32_t word : {uint32_t(spec.entries.size()), spec.set_count, 0u}) le_append32(p, word);
    for (const effect_scenery_entry& e : spec.entries) {
        le_append32(p, e.x);
        le_append32(p, e.y);
        p.push_back(e.kind);
        p.push_back(e.set_index);
        le_append16(p, spec.version == 2 ? 0 : e.scale);
        // The first fields make 12 bytes, and each of these two steps adds 4, giving 16 for
        // version 3 and 20 for version 4. Later versions extend the earlier entry, so the order
        // must hold.
        if (spec.version >= 3) le_append32(p, e.prop_type);
        if (spec.version >= 4) p.insert(p.end(), {e.object_index, 0, 0, 0});
    }
    for (uint32_t s = 0; s < spec.set_count; ++s) append(p, effect_image_set(spec.image_side));
    return p;
}

effect_bytes effect_actor_art_payload(const char* tag, uint32_t frames, uint16_t side) {
    effect_bytes p(4, 0);
    put_tag(p, 0, tag);
    le_append32(p, frames);
    // The set is built once and repeated, so all frames hold identical pictures. Zero frames
    // leaves just the tag and count.
    const effect_bytes set = effect_image_set(side);
    for (uint32_t f = 0; f < frames; ++f) append(p, set);
    return p;
}

// The position in this table is the family index that effect_actor_art_entry takes, so reordering
// rows changes what callers get. The table is built on first use and the reference stays valid
// afterwards.
const std::vector<effect_actor_family>& effect_actor_families() {
    static const std::vector<effect_actor_family> families = {
        {ORVANE_KIND_LAVA_BUBBLE_ART, "LBA1", 2},
        {ORVANE_KIND_DOLMAR_ART, "DLA1", 1},
        {ORVANE_KIND_CRAB_ART, "CRA1", 4},
        {ORVANE_KIND_SEAGULL_ART, "SGA1", 3},
        {ORVANE_KIND_GULPA_ART, "GLA1", 5},
        {ORVANE_KIND_SNOWMAN_ART, "SNA1", 2},
        {ORVANE_KIND_MOUSE_ART, "MSA1", 2},
        {ORVANE_KIND_THUNDERCLOUD_ART, "TCA1", 72},
        {ORVANE_KIND_FALLING_STAR_ART, "SRA1", 5},
        {ORVANE_KIND_PENGUIN_ART, "PGA1", 6},
        {ORVANE_KIND_FANTEL_ART, "FNA1", 2},
        {ORVANE_KIND_CANNONBALL_ART, "CBA1", 7},
    };
    return families;
}

raw_pack_entry effect_actor_art_entry(uint32_t family, uint32_t course_id) {
    // at() throws std::out_of_range for an index of 12 or more.
    const effect_actor_family& f = effect_actor_families().at(family);
    raw_pack_entry e{};
    e.kind = f.art_kind;
    e.content_id = course_id;
    // Small pictures keep the 72-frame thundercloud art quick to build and check.
    e.payload = effect_actor_art_payload(f.tag, f.frames, 8);
    return e;
}

effect_bytes effect_gp_opening_payload() {
    // The parts fill the buffer exactly: tiles from 8, map from 2568, colours from 4616 and
    // variant bytes from 4648 to 5224. Changing one length moves each later offset.
    effect_bytes p(5224, 0);
    put_tag(p, 0, "GOT1");
    le_put32(p, 4, 2560);
    for (uint32_t i = 0; i < 2560; ++i) p[8 + i] = uint8_t(i & 0xFF);
    // The shift binds tighter than the OR, so entry 81 is 1 | 1 << 10 = 0x0401.
    for (uint32_t i = 0; i < 1024; ++i) le_put16(p, 2568 + 2 * i, (i % 80) | (i & 3) << 10);
    for (uint32_t c = 0; c < 16; ++c) le_put16(p, 4616 + 2 * c, 0x1000 + c);
    for (uint32_t i = 0; i < 576; ++i) p[4648 + i] = uint8_t(0xC0 | (i & 0x3F));
    return p;
}

effect_bytes effect_character_view_payload() {
    effect_bytes p(8, 0);
    put_tag(p, 0, "DVR1");
    // Both tables below have 15 entries, making 38 bytes in all; the second runs from 18 down to
    // 4.
    le_put32(p, 4, 15);
    for (uint8_t i = 0; i < 15; ++i) p.push_back(i);
    for (uint8_t i = 0; i < 15; ++i) p.push_back(uint8_t(18 - i));
    return p;
}

std::vector<std::vector<effect_finish_row>> effect_finish_default_schedules() {
    std::vector<std::vector<effect_finish_row>> schedules;
    // The first two rows name the following row in `next`, while 255 lies outside the three rows.
    // The cast is needed because k + 20 is an int, which braces will not narrow to uint8_t.
    for (uint8_t k = 0; k < 8; ++k) schedules.push_back({{k, 4, 1}, {uint8_t(k + 20), 6, 2}, {33, 0, 255}});
    return schedules;
}

effect_bytes effect_finish_payload(const effect_finish_spec& spec) {
    effect_bytes p(20, 0);
    put_tag(p, 0, "FIN1");
    le_put32(p, 4, 8);
    le_put16(p, 8, spec.value_a);
    le_put16(p, 10, spec.value_b);
    le_put16(p, 12, spec.value_c);
    le_put16(p, 14, spec.value_d);
    p[16] = spec.value_e;
    for (const auto& schedule : spec.schedules) {
        // Each schedule carries its own row count, so lengths may differ. The default spec gives
        // 20 + 8 * (4 + 3 * 4) = 148 bytes.
        le_append32(p, uint32_t(schedule.size()));
        for (const effect_finish_row& row : schedule) p.insert(p.end(), {row.art_frame, row.duration, row.next, row.zero});
    }
    return p;
}

effect_bytes effect_weather_payload(const effect_weather_spec& spec) {
    effect_bytes p(48, 0);
    put_tag(p, 0, "WTH1");
    le_put32(p, 4, 1);
    p[8] = spec.enabled;
    p[9] = spec.particles;
    std::memcpy(p.data() + 12, spec.choices, 16);
    // The disabled form stops here with its flag, particle count and choices already written, but
    // with the picture sizes left at zero.
    if (!spec.enabled) return p;
    // The header has three size slots, so this loop stops at three, while the next one appends
    // each picture given. The defaults are 100, 100 and 352 bytes, for a payload of 600.
    for (size_t i = 0; i < spec.pictures.size() && i < 3; ++i)
        le_put32(p, 28 + 4 * i, uint32_t(spec.pictures[i].size()));
    for (const effect_bytes& picture : spec.pictures) append(p, picture);
    return p;
}

effect_bytes effect_recovery_fx_payload() {
    effect_bytes p(8, 0);
    put_tag(p, 0, "RFX1");
    le_put32(p, 4, 3);
    const int8_t values[12] = {3, 5, 127, -16, -8, 0, 4, 8, 12, 16, 1, -1};
    // Negative steps are stored as two's complement bytes, so -16 becomes 0xF0.
    for (int8_t v : values) p.push_back(uint8_t(v));
    le_append32(p, 0);
    return p;
}

effect_bytes effect_surface_trail_payload() {
    effect_bytes p(8, 0);
    put_tag(p, 0, "TRL1");
    le_put32(p, 4, 256);
    // Parentheses make 256 entries of value 1, one for each possible byte index.
    effect_bytes table(256, 1);
    table[84] = 2;
    table[88] = 5;
    table[90] = 3;
    table[92] = 4;
    append(p, table);
    p.insert(p.end(), {9, 19, 9, 19, 9, 19, 5, 11, 5, 11, 80, 80, 92, 0, 0, 0});
    return p;
}

effect_bytes effect_coin_effect_payload() {
    effect_bytes p(4, 0);
    put_tag(p, 0, "CFX1");
    // These are the lengths of the arrays that follow: nine motions and nine speeds, three
    // volumes, four sequence lengths.
    for (uint32_t word : {9u, 3u, 4u}) le_append32(p, word);
    for (int32_t i = 0; i < 9; ++i) le_append32(p, uint32_t(8 * i - 32));
    for (uint32_t i = 0; i < 9; ++i) le_append32(p, 0x10000u * (i + 1));
    for (uint32_t v : {256u, 128u, 64u}) le_append16(p, v);
    // The lengths equal the sum of duration + 1 over the lists of ids 3, 14, 15 and 16, so they
    // must follow any change in effect_particle_lists. Id 14, for example, is 4 + 4 = 8.
    for (uint32_t v : {21u, 8u, 6u, 6u}) le_append16(p, v);
    // Two zero bytes bring the payload from 102 to 104, a multiple of four.
    le_append16(p, 0);
    return p;
}

effect_bytes effect_impact_effect_payload() {
    effect_bytes p(4, 0);
    put_tag(p, 0, "IFX1");
    le_append32(p, 6);
    // Id 17 + j has j + 1 lists of duration 1, each counting 2 ticks, which gives 2 to 12.
    for (uint32_t v : {2u, 4u, 6u, 8u, 10u, 12u}) le_append16(p, v);
    return p;
}

effect_bytes effect_surface_sounds_payload(uint32_t version, uint8_t ground) {
    effect_bytes p(version == 1 ? 56 : 60, 0);
    put_tag(p, 0, "SRF1");
    p[4] = uint8_t(version);
    p[6] = 16;
    // Byte 56 exists only in the 60-byte form; in version 1 it would lie just past the end.
    if (version != 1) p[56] = ground;
    return p;
}

std::vector<raw_pack_entry> effect_track_entries(uint32_t course_id) {
    auto entry = [](uint32_t kind, uint32_t id, uint32_t version, effect_bytes payload) {
        raw_pack_entry e{};
        e.kind = kind;
        e.content_id = id;
        e.version = version;
        e.payload = std::move(payload);
        return e;
    };
    return {
        entry(ORVANE_KIND_SURFACE_SOUNDS, course_id, 2, effect_surface_sounds_payload()),
        entry(ORVANE_KIND_CHARACTER_VIEW, 1, 1, effect_character_view_payload()),
        entry(ORVANE_KIND_FINISH_ASSET, 1, 1, effect_finish_payload()),
        entry(ORVANE_KIND_WEATHER, course_id, 1, effect_weather_payload()),
        entry(ORVANE_KIND_RECOVERY_EFFECT, 1, 1, effect_recovery_fx_payload()),
        entry(ORVANE_KIND_SURFACE_TRAIL, 1, 1, effect_surface_trail_payload()),
        entry(ORVANE_KIND_COIN_EFFECT, 1, 1, effect_coin_effect_payload()),
        entry(ORVANE_KIND_IMPACT_EFFECT, 1, 1, effect_impact_effect_payload()),
    };
}
