/*
 * Serialises a ceremony art section with predictable contents, so that parsed results can be
 * compared with known colours and indices. ceremony_payload writes the header, the length-prefixed
 * pictures and, for version 4, the stage block; the pack entry wraps that result. The offset
 * helpers and the header's constants restate the layout instead of measuring it, so a change to
 * any field's size or order must be made in both places.
 */
#include "support/ceremony_payloads.h"

#include "support/effect_payloads.h"
#include "support/le_bytes.h"

namespace {

void append_image(ceremony_bytes& out, const ceremony_bytes& image) {
    le_append32(out, static_cast<uint32_t>(image.size()));
    out.insert(out.end(), image.begin(), image.end());
}

}  // namespace

uint32_t ceremony_payload_colour(uint32_t image) {
    // Because 37 is odd, the red byte alone differs across 256 successive indices. Image 0 gives
    // 0xFF0B07C8.
    return 0xFF000000u | ((image * 37u + 11u) & 0xFFu) << 16 | ((image * 91u + 7u) & 0xFFu) << 8 | (image * 5u + 200u) % 256u;
}

// Up to the end of the tracks the block takes 16 + 230 + 16 + 96 + 8 + 4 + 128 = 498 bytes, and
// each frame adds two halfwords, so with 4 frames the tail begins at byte 514.
size_t ceremony_payload_tail_at(size_t stage_at) { return stage_at + 498 + 4 * CEREMONY_PAYLOAD_FRAMES; }
// The tail fields before the flags take 8 + 48 + 36 + 4 + 64 + 28 + 98 + 64 + 64 = 414 bytes.
size_t ceremony_payload_flags_at(size_t stage_at) { return ceremony_payload_tail_at(stage_at) + 414; }

ceremony_bytes ceremony_payload(const ceremony_payload_spec& spec, size_t* stage_at) {
    ceremony_bytes out;
    const char* magic = spec.version == 4 ? "GPC4" : "GPC3";
    out.insert(out.end(), magic, magic + 4);
    for (uint32_t w : {43u, 30u, 40u, 20u, 0xFF102040u, 0xFF306020u, 0xFFC0A060u}) le_append32(out, w);
    for (uint32_t i = 0; i < 43; ++i) {
        const uint16_t side = i >= 33 ? 8 : 4;
        append_image(out, effect_direct_image_filled(i == 0 ? spec.first_width : side, side,
                                                     ceremony_payload_colour(i)));
    }
    if (stage_at) *stage_at = 0;
    if (spec.version != 4) return out;
    if (stage_at) *stage_at = out.size();
    const uint32_t n = spec.extra + (spec.big_extra ? 1 : 0);
    // Wraps over the small extra images only, so the big one is never named here. Version 4 needs
    // spec.extra of at least 1 for the modulo; with 8 extras, k = 9 gives image 44.
    const auto extra = [&](uint32_t k) { return 43 + k % spec.extra; };
    out.insert(out.end(), {'C', 'E', 'R', '1'});
    le_append32(out, spec.stage);
    le_append32(out, n);
    le_append32(out, CEREMONY_PAYLOAD_FRAMES);
    for (uint32_t k = 0; k < 5 * 23; ++k) le_append16(out, extra(k));
    for (uint32_t k = 0; k < 8; ++k) le_append16(out, extra(k + 1));
    for (uint32_t k = 0; k < 48; ++k) le_append16(out, extra(k + 2));
    le_append16(out, 0xBEEF);  // not used
    le_append16(out, extra(3));
    le_append16(out, 0x1234);  // not used
    le_append16(out, 0x5678);
    out.push_back(spec.trophy_delay_1);
    out.push_back(30);
    out.push_back(40);
    out.push_back(0);
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t w : {16 + 24 * i, 120u, i, 0u, CEREMONY_PAYLOAD_FRAMES, i % 4, 3u, 0u}) le_append16(out, w);
    for (uint32_t f = 0; f < CEREMONY_PAYLOAD_FRAMES; ++f) {
        le_append16(out, extra(f));
        le_append16(out, 5 + f);
    }
    // The tail block.
    for (uint32_t k = 0; k < 3; ++k) le_append16(out, extra(k + 4));
    le_append16(out, 0);
    for (uint32_t k = 0; k < 24; ++k) le_append16(out, extra(k + 5));
    const int32_t spots[3][3] = {{0, -16, 8}, {-24, -8, 4}, {24, -4, 2}};
    // Scales to 16.16 with negatives in two's complement: -16 is stored as 0xFFF00000.
    for (const auto& s : spots)
        for (int32_t v : s) le_append32(out, static_cast<uint32_t>(v * 65536));
    le_append16(out, extra(6));
    le_append16(out, extra(7));
    for (uint32_t k = 0; k < 16; ++k) {
        le_append16(out, 40 + 10 * k);
        le_append16(out, 20);
    }
    for (uint32_t k = 0; k < 7; ++k) {
        le_append16(out, 60 + 16 * k);
        le_append16(out, 24);
    }
    for (uint32_t k = 0; k < 5 + 12 + 8 + 10 + 10 + 3 + 1; ++k) le_append16(out, extra(k));
    for (uint32_t k = 0; k < 32; ++k) le_append16(out, 0xFFFF);  // not used
    for (uint32_t k = 0; k < 16; ++k) le_append16(out, 0x001F);
    for (uint32_t k = 0; k < 16; ++k) le_append16(out, 0x7C00);
    // One byte for each of the n images, the big one included; the picture data follows directly,
    // without padding.
    for (uint32_t k = 0; k < n; ++k) out.push_back(k % 2);
    for (uint32_t k = 0; k < spec.extra; ++k)
        append_image(out, effect_direct_image_filled(8, 8, ceremony_payload_colour(43 + k)));
    if (spec.big_extra) append_image(out, effect_direct_image_filled(512, 512, 0xFF808080u, -512, -512));
    return out;
}

raw_pack_entry ceremony_pack_entry(const ceremony_payload_spec& spec) {
    raw_pack_entry e;
    e.kind = 24;
    e.content_id = 1;
    e.version = spec.version;
    e.payload = ceremony_payload(spec);
    return e;
}
