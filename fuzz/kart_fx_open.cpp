// Arbitrary bytes as the race particle cells of the spark and flame (ids 1 and 2) and as an
// effect set with two materials: the kart effect art and the effect set either open or fail with
// one message, and never read outside their sections.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "render3d/kart_fx_art.h"
#include "support/le_bytes.h"

namespace {

// Being volatile, it forces the final store to happen, so the compiler can't discard the reads
// summed into it.
volatile uint32_t g_sink;

// Random bytes rarely meet the exact-size rules: with selector bits the size words are repaired.
void repair(std::vector<uint8_t>& p, uint32_t kind, uint8_t selector) {
    // The size words written below end at byte 28, so a part of 32 bytes or more has room for
    // them; shorter ones go through unchanged.
    if (p.size() < 32) return;
    if (kind == ORVANE_KIND_RACE_EFFECT_ART && (selector & 0x80)) {
        // Byte 12 is read before it is overwritten. A value of 14 gives 3 entries, and the fixed
        // part is then 32 + 24 + 8192 + 160 = 8408 bytes.
        const uint32_t entries = (p[12] % 12) + 1;
        const uint64_t fixed = 32 + 8ull * entries + 8192 + 160;
        if (p.size() < fixed + 2) p.resize(fixed + 2, 0);
        le_put32(p, 4, 8192);
        le_put32(p, 8, 80);
        le_put32(p, 12, entries);
        le_put32(p, 16, 256);
        le_put32(p, 20, 3);
        // The resize above guarantees at least 2 bytes here, so the subtraction can't wrap. With
        // 8408 fixed bytes, a part of 9000 is cut to 8936, keeping 528.
        const uint64_t cells = p.size() - fixed > 528 ? 528 : p.size() - fixed;
        p.resize(fixed + cells);
        le_put32(p, 24, static_cast<uint32_t>(cells));
    }
    // The length word counts what follows the first 16 bytes: 84 for a part of 100.
    if (kind == ORVANE_KIND_MATERIAL_3D && (selector & 0x40)) le_put32(p, 12, static_cast<uint32_t>(p.size() - 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    constexpr int kParts = 5;
    const uint32_t kinds[kParts] = {ORVANE_KIND_RACE_EFFECT_ART, ORVANE_KIND_RACE_EFFECT_ART, ORVANE_KIND_EFFECT_SET,
                                    ORVANE_KIND_MATERIAL_3D, ORVANE_KIND_MATERIAL_3D};
    const uint32_t ids[kParts] = {1, 2, 7, 1, 2};
    std::vector<uint8_t> parts[kParts];
    orvane_asset_pack_section sections[kParts]{};
    const size_t body = size - 1;
    for (int i = 0; i < kParts; ++i) {
        // Neighbouring parts share a boundary, so no byte is lost or used twice: a body of 12
        // splits at 0, 2, 4, 7, 9 and 12. A tiny body leaves some parts empty.
        const size_t from = body * i / kParts, to = body * (i + 1) / kParts;
        parts[i].assign(data + 1 + from, data + 1 + to);
        repair(parts[i], kinds[i], selector);
        sections[i].kind = kinds[i];
        sections[i].content_id = ids[i];
        sections[i].version = (i == 0 && (selector & 1)) ? 2 : 1;
        sections[i].flags = 3;
        // Sections point into the vectors, so repair, which may reallocate, has to come first.
        sections[i].data = parts[i].empty() ? nullptr : parts[i].data();
        sections[i].size = parts[i].size();
    }
    orvane_asset_pack pack{};
    pack.sections = sections;
    pack.section_count = kParts;

    char message[160];
    orvane_mesh_kart_fx_art* art = nullptr;
    // The marker proves that a successful open cleared the message itself.
    message[0] = 'x';
    const int art_ok = orvane_mesh_kart_fx_art_open(&pack, &art, message, sizeof message);
    if (art_ok != (art != nullptr) || (art_ok ? message[0] != '\0' : std::strncmp(message, "3D kart FX ", 11) != 0))
        __builtin_trap();
    uint32_t acc = 0;
    for (uint32_t e = 0; e < 2; ++e) {
        // After a failed open art is null and still passed in, so the count has to be zero for the
        // loop below not to dereference it.
        const uint32_t frames = orvane_mesh_kart_fx_art_frame_count(art, e);
        if (frames > ORVANE_KART_FX_MAX_FRAMES) __builtin_trap();
        for (uint32_t f = 0; f < frames; ++f) {
            const orvane_native_image& t = art->effects[e].frames[f].material.texture;
            // This must precede the pixel loop, which divides by the width.
            if (t.width == 0 || t.width > 256 || t.height == 0 || t.height > 256) __builtin_trap();
            for (uint32_t i = 0; i < uint32_t(t.width) * t.height; ++i) acc += orvane_native_image_pixel(&t, i % t.width, i / t.width);
        }
        // The steps run from 0 to 1023 inclusive, and an age without a frame adds nothing.
        for (uint32_t age = 0; age < 1024; age += 3) acc += orvane_mesh_kart_fx_art_frame(art, e, uint16_t(age)) != nullptr;
    }
    // Closing waits until the textures, which belong to art, have been read.
    orvane_mesh_kart_fx_art_close(art);

    orvane_mesh_fx_set* set = nullptr;
    message[0] = 'x';
    const int set_ok = orvane_mesh_fx_set_open(&pack, 7, &set, message, sizeof message);
    if (set_ok != (set != nullptr) || (set_ok ? message[0] != '\0' : std::strncmp(message, "3D effect set ", 14) != 0))
        __builtin_trap();
    // As with the art, the set is queried and closed even when its open failed and left it null.
    for (uint32_t s = 0; s < 8; ++s)
        if (const orvane_mesh_fx_style* style = orvane_mesh_fx_set_style(set, s)) acc += style->frame_count;
    orvane_mesh_shadow shadow{};
    acc += orvane_mesh_fx_set_shadow(set, selector, 0, &shadow);
    orvane_mesh_fx_set_close(set);
    g_sink = acc;
    return 0;
}
