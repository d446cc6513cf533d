#include "support/hud_payloads.h"

#include <cstring>
#include <iterator>
#include <stdexcept>

#include "support/le_bytes.h"

namespace {

void put_tag(hud_bytes& p, size_t at, const char* tag) { std::memcpy(p.data() + at, tag, std::strlen(tag)); }

void fill_bytes(hud_bytes& p, size_t at, size_t count, uint32_t base) {
    for (size_t i = 0; i < count; ++i) p[at + i] = static_cast<uint8_t>((i + base) & 0xFF);
}

void fill_words(hud_bytes& p, size_t at, size_t count, uint32_t base) {
    for (size_t i = 0; i < count; ++i) le_put16(p, at + 2 * i, (base + i) & 0xFFFF);
}

}  // namespace

orvane_asset_pack_section hud_section(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload) {
    orvane_asset_pack_section s{};
    s.kind = kind;
    s.content_id = content_id;
    s.version = version;
    s.flags = 3;
    s.entry_word = 1;
    s.data = payload.empty() ? nullptr : payload.data();
    s.size = payload.size();
    return s;
}

raw_pack_entry hud_entry(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.flags = 3;
    e.payload = payload;
    return e;
}

hud_bytes hud_layout_payload(const hud_layout_spec& spec) {
    const bool hud2 = std::strcmp(spec.tag, "HUD2") == 0;
    const size_t header = hud2 ? 44 : 36;
    const bool byte_region[10] = {true, false, false, true, false, false, false, true, false, false};
    uint32_t counts[10];
    for (int r = 0; r < 9; ++r) counts[r] = spec.counts[r];
    if (!hud2) counts[7] = counts[8] = 0;  // "HUD1" has no item art or item frame
    counts[9] = hud2 && spec.version == 2 ? 17 : 0;
    size_t size = header;
    for (int r = 0; r < 10; ++r) size += byte_region[r] ? counts[r] : 2 * counts[r];
    hud_bytes p(size, 0);
    put_tag(p, 0, spec.tag);
    for (int r = 0; r < 7; ++r) le_put32(p, 4 + 4 * r, counts[r]);
    if (hud2) {
        le_put32(p, 32, counts[7]);
        le_put32(p, 36, counts[8]);
        if (spec.version == 2) le_put32(p, 40, spec.item_graphic_word);
    }
    size_t at = header;
    for (uint32_t r = 0; r < 10; ++r) {
        for (uint32_t i = 0; i < counts[r]; ++i) {
            if (byte_region[r]) {
                p[at + i] = static_cast<uint8_t>((i + 16 * r) & 0xFF);
            } else if (r == 9) {
                le_put16(p, at + 2 * i, 0x1000 * (10 + i % 6));
            } else {
                le_put16(p, at + 2 * i, 0x1000 * r + i);
            }
        }
        at += byte_region[r] ? counts[r] : 2 * counts[r];
    }
    return p;
}

orvane_hud_buffers hud_buffers_of(hud_buffer_store& s) {
    orvane_hud_buffers b{};
    b.tiles = {s.tiles, sizeof s.tiles};
    b.palette = {s.palette, std::size(s.palette)};
    b.digits = {s.digits, std::size(s.digits)};
    b.hundredths = {s.hundredths, sizeof s.hundredths};
    b.lap_label = {s.lap_label, std::size(s.lap_label)};
    b.lap_separator = {s.lap_separator, std::size(s.lap_separator)};
    b.clock_label = {s.clock_label, std::size(s.clock_label)};
    b.item_art = {s.item_art, sizeof s.item_art};
    b.item_frame = {s.item_frame, std::size(s.item_frame)};
    b.item_graphics = {s.item_graphics, std::size(s.item_graphics)};
    return b;
}

hud_bytes hud_lightning_payload() {
    hud_bytes p(2064, 0);
    put_tag(p, 0, "LXF1");
    le_put32(p, 4, 2048);
    le_put32(p, 8, 4);
    le_put32(p, 12, 416);
    for (size_t i = 0; i < 2048; ++i) p[16 + i] = static_cast<uint8_t>((3 * i) & 0xFF);
    return p;
}

hud_bytes hud_finish_banner_payload() {
    hud_bytes p(2192, 0);
    put_tag(p, 0, "GFB1");
    const uint32_t header[6] = {2048, 48, 16, 160, 120, 63};
    for (int i = 0; i < 6; ++i) le_put32(p, 4 + 4 * i, header[i]);
    fill_bytes(p, 32, 2048, 0);
    fill_words(p, 2080, 48, 0x100);
    for (size_t i = 0; i < 16; ++i) p[2176 + i] = static_cast<uint8_t>(0xE0 + i);
    return p;
}

hud_bytes hud_gp_results_payload(uint32_t version) {
    hud_bytes p(version == 8 ? 45893 : 45880, 0);
    put_tag(p, 0, "GPR1");
    const uint32_t header[15] = {16384, 256, 20, 2, 4, 1024, 640, 384, 20, 2048, 10, 16, 16, 64, 8};
    for (int i = 0; i < 15; ++i) le_put32(p, 4 + 4 * i, header[i]);
    struct region {
        size_t offset;
        size_t bytes;
        bool words;
    };
    const region regions[] = {
        {64, 16384, false},   {16448, 512, true},  {16960, 40, true},   {17000, 32, true},   {17040, 128, true},
        {17168, 2048, true},  {19216, 16384, false}, {35600, 512, true}, {36112, 1280, true}, {37392, 768, true},
        {38160, 360, true},   {38520, 2048, false}, {40568, 20, true},   {40588, 32, true},   {40620, 32, true},
        {40652, 128, true},   {40780, 2816, false}, {43596, 32, true},   {43640, 192, true},  {43832, 2048, true},
    };
    for (const region& r : regions) {
        if (r.words)
            fill_words(p, r.offset, r.bytes / 2, static_cast<uint32_t>(r.offset / 4));
        else
            fill_bytes(p, r.offset, r.bytes, static_cast<uint32_t>(r.offset));
    }
    const uint16_t time_sizes[4] = {4, 12, 20, 32};
    for (int i = 0; i < 4; ++i) le_put16(p, 17032 + 2 * i, time_sizes[i]);
    const uint16_t lap_sizes[6] = {4, 8, 16, 24, 28, 32};
    for (int i = 0; i < 6; ++i) le_put16(p, 43628 + 2 * i, lap_sizes[i]);
    if (version == 8) {
        for (int i = 0; i < 8; ++i) p[45880 + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 5; ++i) p[45888 + i] = static_cast<uint8_t>(i);
    }
    return p;
}

hud_bytes hud_gp_standings_payload(uint32_t course_id, uint32_t course_position) {
    hud_bytes p(15186, 0);
    put_tag(p, 0, "PGS1");
    const uint32_t header[5] = {0x3000, 256, 1024, 8, 18};
    for (int i = 0; i < 5; ++i) le_put32(p, 4 + 4 * i, header[i]);
    le_put32(p, 24, course_id);
    le_put32(p, 28, course_position);
    for (size_t i = 0; i < 0x3000; ++i) p[32 + i] = static_cast<uint8_t>((i * 5) & 0xFF);
    fill_words(p, 12320, 256, 0x2000);
    fill_words(p, 12832, 1024, 0x3000);
    fill_words(p, 14880, 144, 0x4000);
    fill_words(p, 15168, 9, 0x5000);
    return p;
}

hud_bytes hud_gp_minimap_markers_payload(uint32_t version) {
    const uint32_t colours = version == 2 ? 32 : 16;
    hud_bytes p(80 + 2 * colours, 0);
    put_tag(p, 0, "GMK1");
    le_put32(p, 4, 64);
    le_put32(p, 8, colours);
    le_put32(p, 12, 280);
    fill_bytes(p, 16, 64, 0x40);
    fill_words(p, 80, colours, 0x200);
    return p;
}

hud_bytes hud_gp_race_hud_payload(uint32_t version, uint32_t content_id, uint32_t variant) {
    const size_t sizes[6] = {0, 0, 3680, 4170, 4554, 4558};
    if (version < 2 || version > 5) throw std::invalid_argument("hud_gp_race_hud_payload: version");
    hud_bytes p(sizes[version], 0);
    put_tag(p, 0, "GGH1");
    le_put32(p, 4, content_id);
    le_put32(p, 8, 5);
    le_put32(p, 12, 52);
    for (int i = 0; i < 8; ++i) p[16 + i] = static_cast<uint8_t>(7 - i);
    const size_t blocks_end = version >= 3 ? 4170 : 3680;
    fill_bytes(p, 24, blocks_end - 24, 24);
    if (version >= 4) {
        fill_bytes(p, 4170, 4554 - 4170, 4170);
        for (int i = 0; i < 8; ++i) {
            le_put16(p, 4170 + 36 * i, 4);
            le_put16(p, 4172 + 36 * i, 4);
            le_put16(p, 4458 + 12 * i, 2);
            le_put16(p, 4460 + 12 * i, 2);
        }
    }
    if (version == 5) le_put32(p, 4554, variant);
    return p;
}

std::vector<raw_pack_entry> hud_gp_screen_entries(uint32_t course_id) {
    return {
        hud_entry(20, 1, 1, hud_lightning_payload()),
        hud_entry(21, 1, 1, hud_finish_banner_payload()),
        hud_entry(22, 1, 8, hud_gp_results_payload(8)),
        hud_entry(23, course_id, 1, hud_gp_standings_payload(course_id)),
        hud_entry(29, 1, 2, hud_gp_minimap_markers_payload(2)),
        hud_entry(33, course_id, 5, hud_gp_race_hud_payload(5, course_id)),
    };
}

hud_bytes hud_records_rules_payload(const std::vector<uint32_t>& frame_counts) {
    size_t size = 76;
    for (uint32_t count : frame_counts) size += 4 + 8 * static_cast<size_t>(count);
    hud_bytes p(size, 0);
    put_tag(p, 0, "RGH1");
    le_put32(p, 4, 1);
    le_put32(p, 8, 6);
    le_put32(p, 12, 0);
    for (uint32_t i = 0; i < 15; ++i) le_put32(p, 16 + 4 * i, 0x23860 + i);
    size_t at = 76;
    for (size_t s = 0; s < frame_counts.size(); ++s) {
        le_put32(p, at, frame_counts[s]);
        at += 4;
        for (uint32_t f = 0; f < frame_counts[s]; ++f) {
            le_put32(p, at, static_cast<uint32_t>(0x23880 + 8 * s + f));
            le_put32(p, at + 4, static_cast<uint32_t>(10 + 8 * s + f));
            at += 8;
        }
    }
    return p;
}

hud_bytes hud_sound_set_payload(const hud_sound_set_spec& spec) {
    const size_t row_size = spec.version == 1 ? 8 : spec.version == 2 ? 12 : 32;
    hud_bytes p(24 + 4 * spec.cues.size() + row_size * spec.rows.size(), 0);
    put_tag(p, 0, "TOVASND1");
    le_put16(p, 8, 24);
    le_put16(p, 10, spec.header_version);
    le_put16(p, 12, static_cast<uint32_t>(spec.cues.size()));
    le_put16(p, 14, static_cast<uint32_t>(spec.rows.size()));
    le_put16(p, 16, static_cast<uint16_t>(spec.parameter_a));
    le_put16(p, 18, spec.parameter_b);
    le_put16(p, 20, spec.parameter_c);
    size_t at = 24;
    for (const hud_sound_cue& cue : spec.cues) {
        le_put16(p, at, static_cast<uint16_t>(cue.id));
        le_put16(p, at + 2, cue.sound);
        at += 4;
    }
    for (const hud_sound_row& row : spec.rows) {
        le_put32(p, at, row.driver_id);
        le_put16(p, at + 4, row.sound_a);
        le_put16(p, at + 6, row.sound_b);
        if (row_size >= 12) {
            le_put16(p, at + 8, row.engine);
            le_put16(p, at + 10, row.zero_word);
        }
        if (row_size == 32)
            for (int e = 0; e < 10; ++e) le_put16(p, at + 12 + 2 * e, row.events[e]);
        at += row_size;
    }
    return p;
}

hud_bytes hud_fx_set_payload(const hud_fx_set_spec& spec) {
    hud_bytes p(48 + 32 * spec.shadows.size() + 16 * spec.styles.size() + 56 * spec.emitters.size(), 0);
    put_tag(p, 0, "FXS1");
    le_put32(p, 4, static_cast<uint32_t>(spec.shadows.size()));
    le_put32(p, 8, static_cast<uint32_t>(spec.styles.size()));
    le_put32(p, 12, static_cast<uint32_t>(spec.emitters.size()));
    for (int c = 0; c < 8; ++c) le_put32(p, 16 + 4 * c, spec.colours[c]);
    size_t at = 48;
    for (const orvane_fx_shadow& s : spec.shadows) {
        const uint32_t words[8] = {s.id,  s.material_id, s.width, s.length, static_cast<uint32_t>(s.offset),
                                   s.size, s.fixed_scale, 0};
        for (int w = 0; w < 8; ++w) le_put32(p, at + 4 * w, words[w]);
        at += 32;
    }
    for (const orvane_fx_style& s : spec.styles) {
        const uint32_t words[4] = {s.style_id, s.material_id, s.frame_count, s.flags};
        for (int w = 0; w < 4; ++w) le_put32(p, at + 4 * w, words[w]);
        at += 16;
    }
    for (const orvane_fx_emitter& e : spec.emitters) {
        const uint32_t words[14] = {e.id,
                                    e.style,
                                    e.period,
                                    e.count,
                                    e.lifetime,
                                    e.size,
                                    static_cast<uint32_t>(e.growth),
                                    static_cast<uint32_t>(e.velocity_x),
                                    static_cast<uint32_t>(e.velocity_y),
                                    static_cast<uint32_t>(e.velocity_z),
                                    e.velocity_jitter,
                                    static_cast<uint32_t>(e.gravity),
                                    e.position_spread,
                                    e.colour};
        for (int w = 0; w < 14; ++w) le_put32(p, at + 4 * w, words[w]);
        at += 56;
    }
    return p;
}
