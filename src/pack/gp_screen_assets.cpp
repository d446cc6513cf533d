/*
 * Opens the sections behind the race and result screens: lightning, finish banner, results,
 * standings, minimap markers and race HUD. Each opener checks the version, the exact size, the tag
 * and the fixed header words before it writes anything, so a refusal leaves its outputs as they
 * were. All but the HUD opener copy the payload into a store supplied by the caller and build a
 * view that points at that store, which must therefore outlive the view. The HUD opener has no
 * store, and its view points straight into the section's bytes. Because sizes are exact, the fixed
 * offsets below can be used without further bounds checks.
 */
#include "pack/gp_screen_assets.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// Converts word by word instead of using memcpy, so the stored values are native integers whatever
// the byte order of the host. The count is in words, not bytes.
void copy_words(uint16_t* out, const uint8_t* in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = orvane_le16(in + 2 * i);
}

// Compares consecutive 32-bit payload words with the values the reader was built for. It does no
// bounds check, so callers test the section size first.
bool words_equal(const uint8_t* p, const uint32_t* expected, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (orvane_le32(p + 4 * i) != expected[i]) return false;
    return true;
}

// The limit itself is accepted: with a limit of 7, bytes 0 to 7 pass and 8 fails.
bool bytes_at_most(const uint8_t* p, uint32_t count, uint8_t limit) {
    for (uint32_t i = 0; i < count; ++i)
        if (p[i] > limit) return false;
    return true;
}

// Reads `count` 16-bit sizes; both bounds are inclusive, and one size outside them refuses the
// whole table.
bool pattern_sizes_ok(const uint8_t* p, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t size = orvane_le16(p + 2 * i);
        if (size < ORVANE_GP_RESULTS_PATTERN_MIN_SIZE || size > ORVANE_GP_RESULTS_PATTERN_MAX_SIZE) return false;
    }
    return true;
}

// --- Lightning ---
constexpr uint64_t LIGHTNING_HEADER = 16;
constexpr uint64_t LIGHTNING_SIZE = LIGHTNING_HEADER + ORVANE_LIGHTNING_TILE_BYTES;  // 2,064

// --- Finish banner ---
constexpr uint64_t BANNER_HEADER = 32;
// Each offset is the previous one plus the size of the region before it, so a changed tile, colour
// or entry count moves the rest; the assertion below then stops the build until the layout is
// looked at again.
constexpr uint64_t BANNER_PALETTE = BANNER_HEADER + ORVANE_GP_BANNER_TILE_BYTES;    // 2,080
constexpr uint64_t BANNER_ENTRIES = BANNER_PALETTE + 2 * ORVANE_GP_BANNER_COLOURS;  // 2,176
constexpr uint64_t BANNER_SIZE = BANNER_ENTRIES + ORVANE_GP_BANNER_ENTRY_BYTES;     // 2,192
constexpr uint16_t BANNER_HEIGHT = 160;
constexpr uint16_t BANNER_CENTRE_COLUMN = 120;
constexpr uint16_t BANNER_FINAL_WORD = 63;
static_assert(BANNER_SIZE == 2192);

// --- Results: payload offsets of every region ---
constexpr uint64_t R_HEADER = 64;
constexpr uint64_t R_TILES = 64;
constexpr uint64_t R_PALETTE = 16448;
constexpr uint64_t R_DIGITS = 16960;
constexpr uint64_t R_SCORE_LAYOUTS = 17000;
// The sizes come directly before the pieces they belong to, 8 bytes and then 128. The lap pieces
// further down are laid out the same way.
constexpr uint64_t R_TIME_PIECE_SIZES = 17032;
constexpr uint64_t R_TIME_PIECES = 17040;
constexpr uint64_t R_MAIN_MAP = 17168;
constexpr uint64_t R_MENU_TILES = 19216;
constexpr uint64_t R_MENU_PALETTE = 35600;
constexpr uint64_t R_MENU_MAP_TOP = 36112;
constexpr uint64_t R_MENU_MAP_BOTTOM = 37392;
constexpr uint64_t R_NAME_PLATES = 38160;
constexpr uint64_t R_RECORD_BLOCK = 38520;
constexpr uint64_t R_RECORD_TABLE = 40568;
constexpr uint64_t R_HIGHLIGHT = 40588;
constexpr uint64_t R_PULSE_BASE = 40620;
constexpr uint64_t R_PULSE_WEIGHTS = 40652;
constexpr uint64_t R_RANK_TILES = 40780;
constexpr uint64_t R_RANK_PALETTE = 43596;
constexpr uint64_t R_LAP_PIECE_SIZES = 43628;
constexpr uint64_t R_LAP_PIECES = 43640;
constexpr uint64_t R_BOARD_MAP = 43832;
// Version 7 ends at this offset. The identities and the menu options exist only in version 8, so
// nothing from here on may be read before the version is known.
constexpr uint64_t R_RECORD_IDENTITIES = 45880;
constexpr uint64_t R_MENU_OPTIONS = 45888;
static_assert(R_PALETTE == R_TILES + ORVANE_GP_RESULTS_TILE_BYTES);
static_assert(R_MENU_TILES == R_MAIN_MAP + 2 * ORVANE_GP_RESULTS_MAP_WORDS);
static_assert(R_NAME_PLATES == R_MENU_MAP_BOTTOM + 2 * ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS);
static_assert(R_RANK_PALETTE == R_RANK_TILES + ORVANE_GP_RESULTS_RANK_TILE_BYTES);
static_assert(R_RECORD_IDENTITIES == ORVANE_GP_RESULTS_V7_SIZE);
static_assert(R_MENU_OPTIONS + ORVANE_GP_RESULTS_MENU_OPTIONS == ORVANE_GP_RESULTS_V8_SIZE);
// Fifteen words of 4 bytes follow the 4-byte tag and fill the 64-byte header exactly. They must
// match one by one, so a payload with other dimensions is refused rather than adapted to.
constexpr uint32_t RESULTS_HEADER_WORDS[15] = {16384, 256, 20, 2, 4, 1024, 640, 384, 20, 2048, 10, 16, 16, 64, 8};

// --- Standings ---
constexpr uint64_t S_HEADER = 32;
// The regions are chained: 32 + 12288 = 12320, + 512 = 12832, + 2048 = 14880, + 288 = 15168, + 18
// = 15186.
constexpr uint64_t S_PALETTE = S_HEADER + ORVANE_GP_STANDINGS_TILE_BYTES;      // 12,320
constexpr uint64_t S_MAP = S_PALETTE + 2 * ORVANE_GP_STANDINGS_COLOURS;        // 12,832
constexpr uint64_t S_NAME_PLATES = S_MAP + 2 * ORVANE_GP_STANDINGS_MAP_WORDS;  // 14,880
constexpr uint32_t S_NAME_PLATE_TOTAL = ORVANE_GP_STANDINGS_NAME_PLATES * ORVANE_GP_STANDINGS_NAME_PLATE_WORDS;
constexpr uint64_t S_FOOTER = S_NAME_PLATES + 2 * S_NAME_PLATE_TOTAL;         // 15,168
constexpr uint64_t S_SIZE = S_FOOTER + 2 * ORVANE_GP_STANDINGS_FOOTER_WORDS;  // 15,186
static_assert(S_SIZE == 15186);
// These cover bytes 4 to 23 of the header. The words at 24 and 28 differ from section to section
// and are read separately.
constexpr uint32_t STANDINGS_HEADER_WORDS[5] = {0x3000, 256, 1024, 8, 18};

// --- Minimap markers ---
constexpr uint64_t M_HEADER = 16;
// The last region, whose length depends on the version, so there is no fixed total size for this
// section.
constexpr uint64_t M_PALETTE = M_HEADER + ORVANE_GP_MARKER_TILE_BYTES;  // 80
constexpr uint32_t MARKER_FINAL_WORD = 280;

// --- Race HUD ---
constexpr uint64_t H_HEADER = 16;
constexpr uint64_t H_PORTRAIT_PAGES = 16;
constexpr uint64_t H_TILES = 24;
constexpr uint64_t H_MINIMAP = 1048;
constexpr uint64_t H_RANK_STRIPS = 3096;
constexpr uint64_t H_BLOCK_64 = 3616;
// Version 2 ends here, at 3680. In the same way version 3 ends where the finish frames start, at
// 4170, and version 4 where the variant word starts, at 4554.
constexpr uint64_t H_TRANSITION_STRIPS = 3680;
constexpr uint64_t H_BLOCK_16 = 4096;
constexpr uint64_t H_BLOCK_32 = 4112;
constexpr uint64_t H_BLOCKS_6 = 4144;
constexpr uint64_t H_BLOCK_8 = 4162;
constexpr uint64_t H_FINISH_FRAMES = 4170;
constexpr uint64_t H_FINISH_PATTERNS = 4458;
constexpr uint64_t H_VARIANT = 4554;
// Indexed directly by the version. Entries 0 and 1 only pad the array, and the range check on the
// version must come before the lookup.
constexpr uint64_t RACE_HUD_SIZES[6] = {0, 0, 3680, 4170, 4554, 4558};  // by version
constexpr uint32_t RACE_HUD_WORD_8 = 5;
constexpr uint32_t RACE_HUD_WORD_12 = 52;
constexpr uint16_t FINISH_FRAME_LEAD = 4;
constexpr uint16_t FINISH_PATTERN_LEAD = 2;

}  // namespace

// Copies the lightning tiles into the store and describes them in the view. The section's kind is
// not tested here, so the tag is what ties the payload to this reader.
int lightning_effect(const orvane_asset_pack_section* section, orvane_lightning_effect_store* store,
                     orvane_lightning_effect_asset* view) {
    if (!section || !section->data || !store || !view) return 0;
    // The tag and header words lie in the first 16 bytes, so this much must be present before they
    // are read; the exact size follows with the tag.
    if (section->version != 1 || section->size < LIGHTNING_HEADER) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "LXF1") || section->size != LIGHTNING_SIZE) return 0;
    if (orvane_le32(p + 4) != ORVANE_LIGHTNING_TILE_BYTES || orvane_le32(p + 8) != ORVANE_LIGHTNING_FRAMES ||
        orvane_le32(p + 12) != ORVANE_LIGHTNING_BASE_TILE)
        return 0;
    std::memcpy(store->tiles, p + LIGHTNING_HEADER, ORVANE_LIGHTNING_TILE_BYTES);
    // Built aside and assigned in one step, so the view never holds a half-filled record. The
    // counts can come from the constants because the header words were just found equal to them.
    orvane_lightning_effect_asset built{};
    built.tiles = store->tiles;
    built.tile_bytes = ORVANE_LIGHTNING_TILE_BYTES;
    built.frame_count = ORVANE_LIGHTNING_FRAMES;
    built.base_tile = ORVANE_LIGHTNING_BASE_TILE;
    *view = built;
    return 1;
}

// Copies tiles, palette and entries of the finish banner into the store. The palette is decoded
// into words, while tiles and entries stay raw bytes.
int gp_finish_banner(const orvane_asset_pack_section* section, orvane_gp_finish_banner_store* store,
                     orvane_gp_finish_banner_asset* view) {
    if (!section || !section->data || !store || !view) return 0;
    if (section->version != 1 || section->size < BANNER_HEADER) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "GFB1") || section->size != BANNER_SIZE) return 0;
    // The word at 28 is reserved and not read.
    const uint32_t header[6] = {ORVANE_GP_BANNER_TILE_BYTES, ORVANE_GP_BANNER_COLOURS, ORVANE_GP_BANNER_ENTRY_BYTES,
                                BANNER_HEIGHT, BANNER_CENTRE_COLUMN, BANNER_FINAL_WORD};
    // Six words from offset 4 cover bytes 4 to 27, which leaves only the reserved word at 28
    // unchecked.
    if (!words_equal(p + 4, header, 6)) return 0;
    std::memcpy(store->tiles, p + BANNER_HEADER, ORVANE_GP_BANNER_TILE_BYTES);
    copy_words(store->palette, p + BANNER_PALETTE, ORVANE_GP_BANNER_COLOURS);
    std::memcpy(store->entries, p + BANNER_ENTRIES, ORVANE_GP_BANNER_ENTRY_BYTES);
    orvane_gp_finish_banner_asset built{};
    built.tiles = store->tiles;
    built.tile_bytes = ORVANE_GP_BANNER_TILE_BYTES;
    built.palette = store->palette;
    built.colour_count = ORVANE_GP_BANNER_COLOURS;
    built.entries = store->entries;
    built.entry_bytes = ORVANE_GP_BANNER_ENTRY_BYTES;
    built.height = BANNER_HEIGHT;
    built.centre_column = BANNER_CENTRE_COLUMN;
    built.final_word = BANNER_FINAL_WORD;
    *view = built;
    return 1;
}

// Accepts versions 7 and 8, which share one layout up to offset 45880. All checks run first, then
// every region is copied into the store, and finally the view is pointed at the copies.
int gp_results(const orvane_asset_pack_section* section, orvane_gp_results_store* store,
               orvane_gp_results_asset* view) {
    if (!section || !section->data || !store || !view) return 0;
    const uint32_t version = section->version;
    if (version != 7 && version != 8) return 0;
    if (section->size < R_HEADER) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "GPR1")) return 0;
    // The size must belong to the stated version: a version 7 section with the longer version 8
    // payload is refused, and so is the reverse.
    if (section->size != (version == 8 ? ORVANE_GP_RESULTS_V8_SIZE : ORVANE_GP_RESULTS_V7_SIZE)) return 0;
    if (!words_equal(p + 4, RESULTS_HEADER_WORDS, 15)) return 0;
    // The exact size places every region inside the payload; the ranged fields are checked
    // before anything is copied so that a refused payload leaves the store as it was.
    if (!pattern_sizes_ok(p + R_TIME_PIECE_SIZES, ORVANE_GP_RESULTS_TIME_PIECES) ||
        !pattern_sizes_ok(p + R_LAP_PIECE_SIZES, ORVANE_GP_RESULTS_LAP_PIECES))
        return 0;
    // The version test must stay in front, because in a version 7 payload these offsets lie at or
    // past the end.
    if (version == 8 && (!bytes_at_most(p + R_RECORD_IDENTITIES, ORVANE_GP_RESULTS_RECORD_IDENTITIES, 7) ||
                         !bytes_at_most(p + R_MENU_OPTIONS, ORVANE_GP_RESULTS_MENU_OPTIONS, 4)))
        return 0;

    // Nothing can fail from here on, so the store is either filled for this payload or not touched
    // at all.
    orvane_gp_results_store& s = *store;
    std::memcpy(s.tiles, p + R_TILES, sizeof s.tiles);
    copy_words(s.palette, p + R_PALETTE, ORVANE_GP_RESULTS_COLOURS);
    copy_words(s.digit_glyphs, p + R_DIGITS, ORVANE_GP_RESULTS_DIGIT_WORDS);
    // Dividing the size of the whole array by 2 gives its number of 16-bit words, whatever its
    // dimensions. This works only while the member is a real array and not a pointer.
    copy_words(s.score_layouts, p + R_SCORE_LAYOUTS, sizeof s.score_layouts / 2);
    copy_words(s.time_pieces, p + R_TIME_PIECES, sizeof s.time_pieces / 2);
    copy_words(s.time_piece_sizes, p + R_TIME_PIECE_SIZES, ORVANE_GP_RESULTS_TIME_PIECES);
    copy_words(s.main_map, p + R_MAIN_MAP, ORVANE_GP_RESULTS_MAP_WORDS);
    std::memcpy(s.menu_tiles, p + R_MENU_TILES, sizeof s.menu_tiles);
    copy_words(s.menu_palette, p + R_MENU_PALETTE, ORVANE_GP_RESULTS_COLOURS);
    copy_words(s.menu_map_top, p + R_MENU_MAP_TOP, ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS);
    copy_words(s.menu_map_bottom, p + R_MENU_MAP_BOTTOM, ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS);
    copy_words(s.name_plates, p + R_NAME_PLATES, sizeof s.name_plates / 2);
    std::memcpy(s.record_block, p + R_RECORD_BLOCK, sizeof s.record_block);
    copy_words(s.record_table, p + R_RECORD_TABLE, ORVANE_GP_RESULTS_RECORD_TABLE_WORDS);
    copy_words(s.highlight_palette, p + R_HIGHLIGHT, ORVANE_GP_RESULTS_SMALL_PALETTE);
    copy_words(s.pulse_base_palette, p + R_PULSE_BASE, ORVANE_GP_RESULTS_SMALL_PALETTE);
    copy_words(s.pulse_weights, p + R_PULSE_WEIGHTS, ORVANE_GP_RESULTS_PULSE_WEIGHTS);
    std::memcpy(s.rank_tiles, p + R_RANK_TILES, sizeof s.rank_tiles);
    copy_words(s.rank_palette, p + R_RANK_PALETTE, ORVANE_GP_RESULTS_SMALL_PALETTE);
    copy_words(s.lap_pieces, p + R_LAP_PIECES, sizeof s.lap_pieces / 2);
    copy_words(s.lap_piece_sizes, p + R_LAP_PIECE_SIZES, ORVANE_GP_RESULTS_LAP_PIECES);
    copy_words(s.board_map, p + R_BOARD_MAP, ORVANE_GP_RESULTS_MAP_WORDS);
    // With version 7 these two store arrays are not written, so a store that is used again may
    // still hold the values of an earlier version 8 section.
    if (version == 8) {
        std::memcpy(s.record_identities, p + R_RECORD_IDENTITIES, sizeof s.record_identities);
        std::memcpy(s.menu_options, p + R_MENU_OPTIONS, sizeof s.menu_options);
    }

    orvane_gp_results_asset built{};
    built.tiles = s.tiles;
    built.tile_bytes = ORVANE_GP_RESULTS_TILE_BYTES;
    built.palette = s.palette;
    built.colour_count = ORVANE_GP_RESULTS_COLOURS;
    built.digit_glyphs = s.digit_glyphs;
    built.digit_glyph_count = ORVANE_GP_RESULTS_DIGIT_WORDS;
    built.score_layouts = s.score_layouts;
    built.score_layout_count = ORVANE_GP_RESULTS_SCORE_LAYOUTS;
    built.time_pieces = s.time_pieces;
    built.time_piece_sizes = s.time_piece_sizes;
    built.time_piece_count = ORVANE_GP_RESULTS_TIME_PIECES;
    built.main_map = s.main_map;
    built.main_map_count = ORVANE_GP_RESULTS_MAP_WORDS;
    built.menu_tiles = s.menu_tiles;
    built.menu_tile_bytes = ORVANE_GP_RESULTS_TILE_BYTES;
    built.menu_palette = s.menu_palette;
    built.menu_colour_count = ORVANE_GP_RESULTS_COLOURS;
    built.menu_map_top = s.menu_map_top;
    built.menu_map_top_count = ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS;
    built.menu_map_bottom = s.menu_map_bottom;
    built.menu_map_bottom_count = ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS;
    built.name_plates = s.name_plates;
    built.name_plate_count = ORVANE_GP_RESULTS_NAME_PLATES;
    built.record_block = s.record_block;
    built.record_block_bytes = ORVANE_GP_RESULTS_RECORD_BLOCK_BYTES;
    built.record_table = s.record_table;
    built.record_table_count = ORVANE_GP_RESULTS_RECORD_TABLE_WORDS;
    built.highlight_palette = s.highlight_palette;
    built.highlight_colour_count = ORVANE_GP_RESULTS_SMALL_PALETTE;
    built.pulse_base_palette = s.pulse_base_palette;
    built.pulse_base_colour_count = ORVANE_GP_RESULTS_SMALL_PALETTE;
    built.pulse_weights = s.pulse_weights;
    built.pulse_weight_count = ORVANE_GP_RESULTS_PULSE_WEIGHTS;
    built.rank_tiles = s.rank_tiles;
    built.rank_tile_bytes = ORVANE_GP_RESULTS_RANK_TILE_BYTES;
    built.rank_palette = s.rank_palette;
    built.rank_colour_count = ORVANE_GP_RESULTS_SMALL_PALETTE;
    built.lap_pieces = s.lap_pieces;
    built.lap_piece_sizes = s.lap_piece_sizes;
    built.lap_piece_count = ORVANE_GP_RESULTS_LAP_PIECES;
    built.board_map = s.board_map;
    built.board_map_count = ORVANE_GP_RESULTS_MAP_WORDS;
    // Set only for version 8, so that a version 7 view does not lead readers to store arrays this
    // call has not filled.
    if (version == 8) {
        built.menu_options = s.menu_options;
        built.record_identities = s.record_identities;
    }
    *view = built;
    return 1;
}

// Copies the standings screen into the store. Apart from the course id and position, which are
// taken from the header, every number in the view is a constant that the size and header checks
// have confirmed.
int gp_standings(const orvane_asset_pack_section* section, orvane_gp_standings_store* store,
                 orvane_gp_standings_asset* view) {
    if (!section || !section->data || !store || !view) return 0;
    if (section->version != 1 || section->size < S_HEADER) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "PGS1") || section->size != S_SIZE) return 0;
    if (!words_equal(p + 4, STANDINGS_HEADER_WORDS, 5)) return 0;
    std::memcpy(store->tiles, p + S_HEADER, ORVANE_GP_STANDINGS_TILE_BYTES);
    copy_words(store->palette, p + S_PALETTE, ORVANE_GP_STANDINGS_COLOURS);
    copy_words(store->map, p + S_MAP, ORVANE_GP_STANDINGS_MAP_WORDS);
    // The count covers all plates together, plates times words per plate, because they lie back to
    // back in the payload.
    copy_words(store->name_plates, p + S_NAME_PLATES, S_NAME_PLATE_TOTAL);
    copy_words(store->footer, p + S_FOOTER, ORVANE_GP_STANDINGS_FOOTER_WORDS);
    orvane_gp_standings_asset built{};
    built.tiles = store->tiles;
    built.tile_bytes = ORVANE_GP_STANDINGS_TILE_BYTES;
    built.palette = store->palette;
    built.colour_count = ORVANE_GP_STANDINGS_COLOURS;
    built.map = store->map;
    built.map_count = ORVANE_GP_STANDINGS_MAP_WORDS;
    built.name_plates = store->name_plates;
    built.name_plate_count = ORVANE_GP_STANDINGS_NAME_PLATES;
    built.name_plate_words = ORVANE_GP_STANDINGS_NAME_PLATE_WORDS;
    built.footer = store->footer;
    built.footer_count = ORVANE_GP_STANDINGS_FOOTER_WORDS;
    // Read from the payload and not from the store, since the view keeps its own copy of these two
    // values.
    built.course_id = orvane_le32(p + 24);
    built.course_position = p[28];  // only the low byte of the word is used
    *view = built;
    return 1;
}

// Handles one palette in version 1 and two consecutive ones in version 2; tiles and header are
// laid out alike in both.
int gp_minimap_markers(const orvane_asset_pack_section* section, orvane_gp_minimap_markers_store* store,
                       orvane_gp_minimap_markers_asset* view) {
    if (!section || !section->data || !store || !view) return 0;
    const uint32_t version = section->version;
    if (version != 1 && version != 2) return 0;
    if (section->size < M_HEADER) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "GMK1")) return 0;
    // The version decides the colour count, which then has to agree with both the section size and
    // the header word. A version 2 section with a single palette therefore fails.
    const uint32_t colours = version == 2 ? 2 * ORVANE_GP_MARKER_PALETTE_COLOURS : ORVANE_GP_MARKER_PALETTE_COLOURS;
    if (section->size != M_PALETTE + 2ull * colours) return 0;
    const uint32_t header[3] = {ORVANE_GP_MARKER_TILE_BYTES, colours, MARKER_FINAL_WORD};
    if (!words_equal(p + 4, header, 3)) return 0;
    std::memcpy(store->tiles, p + M_HEADER, ORVANE_GP_MARKER_TILE_BYTES);
    copy_words(store->palette, p + M_PALETTE, colours);
    orvane_gp_minimap_markers_asset built{};
    built.tiles = store->tiles;
    built.palette_a = store->palette;
    // With version 1 both pointers name the same palette, so readers can use palette_b without
    // asking for the version. With version 2 it starts right after the first palette in the store.
    built.palette_b = version == 2 ? store->palette + ORVANE_GP_MARKER_PALETTE_COLOURS : store->palette;
    *view = built;
    return 1;
}

// Unlike the other openers here it checks the section's kind and copies nothing: the pointers in
// the view lead into the payload, which must outlive it. Versions 2 to 5 are accepted, each
// extending the layout of the one before.
int orvane_gp_race_hud_asset_open(const orvane_asset_pack_section* section, orvane_gp_race_hud_asset* view) {
    if (!section || !section->data || !view || section->kind != ORVANE_KIND_GP_RACE_HUD) return 0;
    const uint32_t version = section->version;
    if (version < 2 || version > 5) return 0;
    if (section->size < H_HEADER) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "GGH1") || section->size != RACE_HUD_SIZES[version]) return 0;
    // The payload repeats its content id, and the two must agree, so a HUD filed under another id
    // is refused.
    if (orvane_le32(p + 4) != section->content_id || orvane_le32(p + 8) != RACE_HUD_WORD_8 ||
        orvane_le32(p + 12) != RACE_HUD_WORD_12)
        return 0;
    if (!bytes_at_most(p + H_PORTRAIT_PAGES, ORVANE_GP_RACE_HUD_PORTRAIT_PAGES, 7)) return 0;
    // The finish regions start at 4170, where a version 3 payload ends, so they may be looked at
    // only from version 4 on.
    if (version >= 4) {
        for (uint32_t i = 0; i < ORVANE_GP_RACE_HUD_FINISH_PORTRAITS; ++i) {
            const uint8_t* frame = p + H_FINISH_FRAMES + ORVANE_GP_RACE_HUD_FINISH_FRAME_BYTES * i;
            const uint8_t* pattern = p + H_FINISH_PATTERNS + ORVANE_GP_RACE_HUD_FINISH_PATTERN_BYTES * i;
            // Each frame record must open with the word 4 twice and each pattern record with the
            // word 2 twice. One mismatch in any portrait refuses the whole section.
            if (orvane_le16(frame) != FINISH_FRAME_LEAD || orvane_le16(frame + 2) != FINISH_FRAME_LEAD) return 0;
            if (orvane_le16(pattern) != FINISH_PATTERN_LEAD || orvane_le16(pattern + 2) != FINISH_PATTERN_LEAD)
                return 0;
        }
    }
    // Versions 2 to 4 carry no variant word and get the default. Version 5 must name 20 or 21.
    uint8_t variant = ORVANE_GP_RACE_HUD_DEFAULT_VARIANT;
    if (version == 5) {
        const uint32_t word = orvane_le32(p + H_VARIANT);
        if (word != 20 && word != 21) return 0;
        // The narrowing loses nothing, as only 20 and 21 get this far.
        variant = static_cast<uint8_t>(word);
    }

    orvane_gp_race_hud_asset built{};
    built.content_id = section->content_id;
    built.hud_variant = variant;
    built.portrait_pages = p + H_PORTRAIT_PAGES;
    built.hud_tiles = p + H_TILES;
    built.minimap_image = p + H_MINIMAP;
    built.rank_strips = p + H_RANK_STRIPS;
    built.block_64 = p + H_BLOCK_64;
    // The pointers are set only for regions the version contains. In a version 2 payload of 3680
    // bytes the transition strips would begin exactly at the end.
    if (version >= 3) {
        built.rank_transition_strips = p + H_TRANSITION_STRIPS;
        built.block_16 = p + H_BLOCK_16;
        built.block_32 = p + H_BLOCK_32;
        built.blocks_6 = p + H_BLOCKS_6;
        built.block_8 = p + H_BLOCK_8;
    }
    // Version 3 views are not given these two pointers, so readers have to allow for finish art
    // that is not there.
    if (version >= 4) {
        built.finish_frames = p + H_FINISH_FRAMES;
        built.finish_patterns = p + H_FINISH_PATTERNS;
    }
    *view = built;
    return 1;
}
