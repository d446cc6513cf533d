/*
 * Turns packed 2D race graphics into one block of small ARGB images that 3D races show as icons
 * and billboards. Opening or redrawing first probes for the three needed sections, then unpacks
 * them into a temporary work area and draws icons, item boxes, shells and banana in that order
 * into consecutive parts of the store. Drawing helpers report failure through a return value, and
 * the two entry points turn the resulting fault string into the message. The lookups at the end
 * only pick an image record by index, so they need art whose drawing has succeeded.
 */
#include "render3d/item_art.h"

#include <new>

#include "base/message.h"
#include "frame/software_frame.h"
#include "pack/asset_pack_kind.h"
#include "pack/effect_art.h"
#include "pack/hud_layout.h"
#include "pack/item_box_asset.h"
#include "pack/item_table.h"
#include "present2d/item_sprites.h"
#include "race_view/gp_item_hud.h"
#include "render3d/sprite_quad.h"

namespace {

constexpr uint32_t k_first_code = ORVANE_ITEM_CODE_FIRST;
constexpr uint32_t k_key = 0x01000000u;  // never drawn by the 2D routines
constexpr uint32_t k_effect_entries = 5;
constexpr uint32_t k_effect_list_bytes = 160;
// Compared for equality on opening, because the shell loop reads the sprite attributes at fixed
// offsets without a bounds check of its own.
constexpr uint64_t k_effect_sprite_bytes = 304;
constexpr const char* k_bad_payload = "invalid HUD/box/effect payload or source cell bounds";

// The readers' copy targets, freed once the images are drawn.
struct work_area {
    orvane_hud_store hud;
    uint8_t box_tiles[ORVANE_ITEM_BOX_TILE_BYTES];
    uint16_t box_palette[ORVANE_ITEM_BOX_COLOURS];
    orvane_race_particle_slot effects;
};

// A blank code still keeps its 16 x 16 slot, so the slot of a code remains its distance from the
// first code.
bool is_blank_code(uint32_t code) {
    const orvane_item_row* row = orvane_item_row_of(code);
    return row == nullptr || row->icon < 0;
}

// The first row with a billboard owns its picture; later rows borrow it only in the scene.
const orvane_item_row* billboard_owner(uint8_t billboard) {
    // Scans in ascending code order, so among rows sharing a billboard the lowest code wins; null
    // means no row uses it.
    for (uint32_t code = ORVANE_ITEM_CODE_FIRST; code <= ORVANE_ITEM_CODE_LAST; ++code)
        if (orvane_item_row_of(code)->billboard == billboard) return orvane_item_row_of(code);
    return nullptr;
}

// One 8 x 8 tile of an icon from its item window map entry; 0 when it leaves its source.
int draw_icon_tile(const orvane_hud_asset& hud, const orvane_hud_item_graphic& graphic, uint16_t entry,
                   uint32_t* icon, uint32_t left, uint32_t top) {
    // The low ten bits pick the tile. Tiles 0x70 to 0x73 are placeholders for the item's own four
    // tiles of 32 bytes, so block 2 with tile 0x71 reads at 128 * 2 + 32 = 288; other numbers
    // index the shared tiles directly.
    const uint32_t tile = entry & 0x3FF;
    const uint8_t* bytes;
    if (tile >= 0x70 && tile <= 0x73) {
        const uint64_t at = 128ull * graphic.art_block + 32ull * (tile - 0x70);
        if (at + 32 > hud.item_art_bytes) return 0;
        bytes = hud.item_art + at;
    } else {
        if (32ull * tile + 32 > hud.tile_bytes) return 0;
        bytes = hud.tiles + 32ull * tile;
    }
    // The top four bits of the palette word select a bank of 16 colours counted from 10: 0xC000
    // gives 16 * (12 - 10) = 32. Words below 0xA000 use bank 0, which also keeps the unsigned
    // subtraction from wrapping.
    const uint32_t w = graphic.palette_word;
    const uint32_t bank = w >= 0xA000 ? 16 * ((w >> 12) - 10) : 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Bits 0x400 and 0x800 mirror the tile horizontally and vertically by reversing the
            // source position, while the destination still advances in order.
            const uint32_t sx = (entry & 0x400) ? 7 - x : x, sy = (entry & 0x800) ? 7 - y : y;
            // Four bits per pixel, four bytes per row, with the left pixel of each pair in the low
            // nibble. Source x 5, y 2 is therefore the high nibble of byte 2 * 4 + 2 = 10.
            const uint8_t byte = bytes[sy * 4 + sx / 2];
            const uint32_t nibble = (sx & 1) ? byte >> 4 : byte & 15;
            uint32_t colour = 0;
            // Nibble 0 is transparent in whichever bank is selected, so it is tested before the
            // bank is added and needs no palette entry.
            if (nibble != 0) {
                const uint32_t index = bank + nibble;
                if (index >= hud.colour_count) return 0;
                colour = orvane_native_image_colour(hud.palette[index]);
            }
            icon[(top + y) * 16 + left + x] = colour;
        }
    return 1;
}

// Wraps a key-filled picture as a 2D frame for a drawing routine; then the key becomes
// transparent and everything drawn opaque.
template <typename Draw>
int draw_keyed(uint32_t* pixels, uint32_t width, uint32_t height, Draw draw) {
    // The key has alpha 1, so it differs from both 0 and opaque black. A black pixel drawn as 0
    // becomes 0xFF000000 and stays visible, while untouched pixels become 0. If the draw fails,
    // the conversion is skipped and key values can remain in the picture.
    const size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i) pixels[i] = k_key;
    orvane_software_frame frame{};
    if (!orvane_software_frame_init(&frame, pixels, width, height) || !draw(&frame)) return 0;
    for (size_t i = 0; i < n; ++i) pixels[i] = pixels[i] == k_key ? 0u : (pixels[i] | 0xFF000000u);
    return 1;
}

// Images are square here, and the anchor is the pixel at which the drawing routine is told to
// place the sprite, so callers must pass the same position to both.
orvane_native_image image_at(uint32_t* pixels, uint32_t side, int32_t anchor_x, int32_t anchor_y) {
    orvane_native_image image = orvane_sprite_argb_image(pixels, side, side);
    image.anchor_x = static_cast<int16_t>(anchor_x);
    image.anchor_y = static_cast<int16_t>(anchor_y);
    return image;
}

// Returns null on success or a string literal naming the fault, which nobody has to free. A fault
// can leave some images drawn and the rest unwritten.
const char* draw_all(const orvane_asset_pack* pack, work_area* work, orvane_mesh_item_art* art) {
    orvane_asset_pack_section hud_section{}, box_section{}, effect_section{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_HUD_LAYOUT, 1, &hud_section) != ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_ITEM_BOX_ART, 1, &box_section) != ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_RACE_EFFECT_ART, 1, &effect_section) != ORVANE_ASSET_PACK_OK)
        return "missing global HUD/box/effect graphics ID1";
    // The readers unpack into buffers inside the work area, so it has to stay alive until the last
    // image is drawn.
    const orvane_hud_buffers buffers = orvane_hud_store_buffers(&work->hud);
    orvane_hud_asset hud{};
    orvane_item_box_asset box{};
    orvane_race_particle_asset effects{};
    // The exact size checks matter as much as the opens: later code indexes the item window map
    // and the sprite attributes with constants. The tests run left to right, so each asset's sizes
    // are read only after it has opened.
    if (!orvane_hud_asset_open(&hud_section, &buffers, &hud) || hud.item_art_bytes != ORVANE_HUD_ITEM_ART_BYTES ||
        hud.item_frame_count != ORVANE_HUD_ITEM_FRAME_WORDS || hud.item_graphic_count != ORVANE_HUD_ITEM_GRAPHIC_WORDS ||
        !orvane_item_box_asset_open(&box_section, work->box_tiles, sizeof work->box_tiles, work->box_palette,
                                    ORVANE_ITEM_BOX_COLOURS, &box) ||
        !orvane_race_particle_asset_open(&effect_section, &work->effects, k_effect_entries, k_effect_list_bytes,
                                         &effects) ||
        effects.cell_bytes != k_effect_sprite_bytes)
        return k_bad_payload;
    orvane_item_art sprites{};
    sprites.tiles = effects.tiles;
    sprites.tile_bytes = effects.tile_bytes;
    sprites.palette = effects.palette;
    sprites.colour_count = effects.colour_count;
    sprites.attributes = effects.cells;
    sprites.attribute_bytes = effects.cell_bytes;
    sprites.base_tile = effects.base_tile;
    sprites.base_bank = effects.base_bank;

    // A single cursor hands out the store. The order and sizes of the steps below must match the
    // layout constants in the header, or images would overlap or run past the end.
    uint32_t* next = art->store;
    for (uint32_t i = 0; i < ORVANE_ITEM_ART_ICONS; ++i) {
        uint32_t* icon = next;
        next += 16 * 16;
        art->images[i] = image_at(icon, 16, 8, 8);
        // Needed for blank codes, which skip the drawing and must come out fully transparent since
        // the block arrives unzeroed. Other icons have all 256 pixels overwritten by their four
        // tiles.
        for (uint32_t p = 0; p < 256; ++p) icon[p] = 0;
        if (is_blank_code(k_first_code + i)) continue;
        orvane_hud_item_graphic graphic{};
        if (!orvane_hud_gp_item_graphic(&hud, k_first_code + i, &graphic)) return k_bad_payload;
        // The centre 2 x 2 tiles of the 4 x 4 item window.
        const uint32_t entries[4] = {5, 6, 9, 10};
        // Bit 0 of t is the column and bit 1 the row: t = 2 takes window entry 9 and lands at left
        // 0, top 8.
        for (uint32_t t = 0; t < 4; ++t)
            if (!draw_icon_tile(hud, graphic, hud.item_frame[entries[t]], icon, 8 * (t & 1), 8 * (t >> 1)))
                return k_bad_payload;
    }
    for (uint32_t k = 0; k < ORVANE_ITEM_ART_BOX_FRAMES; ++k) {
        uint32_t* pixels = next;
        next += 32 * 32;
        art->images[ORVANE_ITEM_ART_BOX_FIRST + k] = image_at(pixels, 32, 16, 30);
        if (!draw_keyed(pixels, 32, 32, [&](orvane_software_frame* f) { return orvane_item_box_render(&box, f, 16, 30, k); }))
            return k_bad_payload;
    }
    using shell_render = int (*)(const orvane_item_art*, orvane_software_frame*, int32_t, int32_t, uint32_t, uint32_t);
    // The order must match the billboard values green, red, Nettik, because the actor lookup
    // derives the family by subtraction.
    const shell_render shells[ORVANE_ITEM_ART_SHELL_FAMILIES] = {orvane_green_shell_render, orvane_red_shell_render,
                                                                 orvane_nettik_shell_render};
    for (uint32_t kind = 0; kind < ORVANE_ITEM_ART_SHELL_FAMILIES; ++kind)
        for (uint32_t f = 0; f < ORVANE_ITEM_ART_SHELL_FRAMES; ++f) {
            uint32_t* pixels = next;
            next += 16 * 16;
            const uint32_t image = ORVANE_ITEM_ART_SHELL_FRAMES * kind + f;
            // The attribute byte is signed and negated to give the row: 0xF8 is -8 and yields 8.
            // Red frame 2 is image 8 and reads offset 162 + 64 = 226; the last image, 17, reads
            // 298, still inside the 304 bytes checked above.
            const int32_t row = -static_cast<int8_t>(sprites.attributes[162 + 8 * image]);
            art->images[ORVANE_ITEM_ART_SHELL_FIRST + image] = image_at(pixels, 16, 8, row);
            if (!draw_keyed(pixels, 16, 16, [&](orvane_software_frame* frame) { return shells[kind](&sprites, frame, 8, row, f, 256); }))
                return k_bad_payload;
        }
    // The banana takes the final 256 pixels of the store, so the cursor is not advanced again.
    uint32_t* banana = next;
    art->images[ORVANE_ITEM_ART_BANANA] = image_at(banana, 16, 8, 13);
    if (!draw_keyed(banana, 16, 16, [&](orvane_software_frame* frame) { return orvane_banana_render(&sprites, frame, 8, 13, 256); }))
        return k_bad_payload;
    return nullptr;
}

}  // namespace

namespace {

// The section probe that lets a pack without the art fail before anything is allocated.
const char* missing_sections(const orvane_asset_pack* pack) {
    // Only the status of each lookup counts, so one probe is reused; the drawing looks the
    // sections up again to get their contents.
    orvane_asset_pack_section probe{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_HUD_LAYOUT, 1, &probe) != ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_ITEM_BOX_ART, 1, &probe) != ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_RACE_EFFECT_ART, 1, &probe) != ORVANE_ASSET_PACK_OK)
        return "missing global HUD/box/effect graphics ID1";
    return nullptr;
}

// Draws into storage the caller owns; the readers' copies live only for the drawing.
const char* draw_into(const orvane_asset_pack* pack, orvane_mesh_item_art* art) {
    work_area* work = new (std::nothrow) work_area;
    const char* fault = work ? draw_all(pack, work, art) : "allocation failed";
    // Deleting null is harmless, so the failed allocation needs no separate path.
    delete work;
    return fault;
}

}  // namespace

int orvane_mesh_item_art_open(const orvane_asset_pack* pack, orvane_mesh_item_art** art, char* text,
                              size_t text_size) {
    // Clears the text first, so success leaves an empty message.
    tova_message(text, text_size, "%s", "");
    const char* fault = !pack || !art ? "invalid owner/pack" : missing_sections(pack);
    orvane_mesh_item_art* built = nullptr;
    if (!fault) {
        // One block for the images and their pixels, left unzeroed: drawing writes every image
        // record and every pixel of the store before the art is handed out.
        built = new (std::nothrow) orvane_mesh_item_art;
        fault = built ? draw_into(pack, built) : "allocation failed";
    }
    // Everything was built aside from *art, so a failure discards only the new block, which may
    // still be null.
    if (fault) {
        tova_message(text, text_size, "3D item artwork: %s", fault);
        orvane_mesh_item_art_close(built);
        return 0;
    }
    // The old art is released only once the new one is complete, so both exist for a moment. *art
    // must be null or come from an earlier open, and image pointers taken from the old art are
    // invalid afterwards.
    orvane_mesh_item_art_close(*art);
    *art = built;
    return 1;
}

int orvane_mesh_item_art_draw(const orvane_asset_pack* pack, orvane_mesh_item_art* art, char* text,
                              size_t text_size) {
    tova_message(text, text_size, "%s", "");
    const char* fault = !pack || !art ? "invalid owner/pack" : missing_sections(pack);
    if (!fault) {
        // The readers' copies (some 20 KiB) on the stack: a caller that redraws often pays no
        // allocation per drawing.
        work_area work;
        // Draws straight over the existing contents, so unlike opening, a fault here does not
        // preserve the previous pictures.
        fault = draw_all(pack, &work, art);
    }
    if (!fault) return 1;
    tova_message(text, text_size, "3D item artwork: %s", fault);
    return 0;
}

// Frees records and pixels together, as they share one block. Only art allocated by the open
// function belongs here, not storage a caller supplied for redrawing.
void orvane_mesh_item_art_close(orvane_mesh_item_art* art) {
    if (!art) return;
    delete art;
}

const orvane_native_image* orvane_mesh_item_art_hud(const orvane_mesh_item_art* art, uint32_t code) {
    // Null art is folded into the null row case. Slots were filled by code offset but are looked
    // up by the row's icon number, so the item table must keep the two numberings in agreement.
    const orvane_item_row* row = art ? orvane_item_row_of(code) : nullptr;
    if (row == nullptr || row->icon < 0 || row->icon >= static_cast<int>(ORVANE_ITEM_ART_ICONS)) return nullptr;
    return &art->images[row->icon];
}

const orvane_native_image* orvane_mesh_item_art_box(const orvane_mesh_item_art* art, uint32_t frame) {
    // Any frame number is accepted and wraps, so 130 shows frame 2.
    return art ? &art->images[ORVANE_ITEM_ART_BOX_FIRST + frame % ORVANE_ITEM_ART_BOX_FRAMES] : nullptr;
}

const orvane_native_image* orvane_mesh_item_art_actor(const orvane_mesh_item_art* art, uint32_t code,
                                                      uint32_t frame) {
    if (!art) return nullptr;
    const orvane_item_row* row = orvane_item_row_of(code);
    if (row == nullptr) return nullptr;
    switch (row->billboard) {
        case ORVANE_ITEM_BILLBOARD_GREEN_SHELL:
        case ORVANE_ITEM_BILLBOARD_RED_SHELL:
        case ORVANE_ITEM_BILLBOARD_NETTIK_SHELL: {
            // Shell frames do not wrap: 6 and above give null. Nettik frame 4 is 6 * 2 + 4 = 16
            // images after the first shell. Any code whose row has a shell billboard gets the
            // picture, without the owner test used below.
            if (frame >= ORVANE_ITEM_ART_SHELL_FRAMES) return nullptr;
            const uint32_t family = row->billboard - ORVANE_ITEM_BILLBOARD_GREEN_SHELL;
            return &art->images[ORVANE_ITEM_ART_SHELL_FIRST + ORVANE_ITEM_ART_SHELL_FRAMES * family + frame];
        }
        case ORVANE_ITEM_BILLBOARD_BANANA:
            // Comparing row addresses restricts the picture to the first code with this billboard;
            // a later code sharing it gets null.
            return frame == 0 && billboard_owner(row->billboard) == row ? &art->images[ORVANE_ITEM_ART_BANANA]
                                                                        : nullptr;
        case ORVANE_ITEM_BILLBOARD_FANTEL:
            // This billboard has no image of its own and reuses the HUD icon, whose anchor is the
            // centre (8, 8) rather than a point near the bottom.
            return frame == 0 && billboard_owner(row->billboard) == row ? &art->images[row->icon] : nullptr;
        default:
            return nullptr;
    }
}
