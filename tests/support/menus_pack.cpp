#include "support/menus_pack.h"


#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "base/atomic_write.h"
#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"
#include "pack/effect_art.h"
#include "support/audio_payloads.h"
#include "support/ceremony_payloads.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/fixture_pack.h"
#include "support/hud_payloads.h"
#include "support/le_bytes.h"
#include "support/synthetic_course.h"
#include "support/synthetic_course_track.h"

namespace {

raw_pack_entry section(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version = 1) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

std::vector<uint8_t> tagged(const char* tag) { return std::vector<uint8_t>(tag, tag + 4); }

// ---- menu art ----

// Pictures larger than this are indexed (one byte a pixel) to keep the pack small.
constexpr uint32_t kDirectPixelLimit = 1024;

uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// Picture n gets colour n of a sequence without repeats: multiplying by an odd number is a
// bijection modulo 2^24 (direct) and 2^15 (indexed), and n >= 1 never maps to black.
struct art_writer {
    std::vector<menus_pack_art> art;
    std::vector<raw_pack_entry> entries;
    uint32_t pictures = 0;
    uint32_t next_frame = MENUS_PACK_FRAME_IMAGE_BASE;

    void picture(uint32_t id, uint16_t w, uint16_t h, int16_t ax = 0, int16_t ay = 0, bool indexed = false) {
        const uint32_t n = ++pictures;
        menus_pack_art a{id, 0, w, h, ax, ay, 0};
        if (!indexed && uint32_t(w) * h <= kDirectPixelLimit) {
            a.colour = 0xFF000000u | ((n * 0x9E3779B1u) & 0xFFFFFFu);
            entries.push_back(section(ORVANE_KIND_NATIVE_IMAGE, id, effect_direct_image_filled(w, h, a.colour, ax, ay)));
        } else {
            const uint16_t bgr = uint16_t((n * 0x2F1Bu) & 0x7FFFu);
            a.colour = 0xFF000000u | (expand5(bgr & 31u) << 16) | (expand5((bgr >> 5) & 31u) << 8) |
                       expand5((bgr >> 10) & 31u);
            entries.push_back(section(ORVANE_KIND_NATIVE_IMAGE, id, effect_indexed_image_filled(w, h, 1, {0, bgr}, ax, ay)));
        }
        art.push_back(a);
    }

    // Two frames of four ticks, each a picture of its own.
    void animation(uint32_t id, bool loops, uint16_t w, uint16_t h, int16_t ax, int16_t ay) {
        const uint32_t first = next_frame;
        next_frame += 2;
        art.push_back({id, 1, 0, 0, 0, 0, 0});
        entries.push_back(section(ORVANE_KIND_NATIVE_IMAGE, id, effect_animation({{first, 4}, {first + 1, 4}}, loops)));
        picture(first, w, h, ax, ay);
        picture(first + 1, w, h, ax, ay);
    }

    const std::vector<uint8_t>& payload_of(uint32_t id) const {
        for (const raw_pack_entry& e : entries)
            if (e.kind == ORVANE_KIND_NATIVE_IMAGE && e.content_id == id) return e.payload;
        std::abort();  // a heading strip is always written before the motion section hashes it
    }
};

constexpr uint32_t kHeadingStrips[4] = {0x21001, 0x22000, 0x23010, 0x23011};
constexpr uint32_t kHeadingLetters[4] = {3, 4, 5, 6};
constexpr uint32_t kLetterBase = 0x29000;  // letter i of heading q: + 32q + i

void menu_art(art_writer& w) {
    // Text, panels, notices and chrome.
    w.picture(0x26080, 768, 16);  // font strip: 96 cells of 8 x 16
    w.picture(0x26081, 24, 24);   // window frame: nine 8 x 8 tiles
    w.picture(0x21000, 240, 160);
    for (uint32_t id = 0x26000; id <= 0x26003; ++id) w.picture(id, 24, 16);  // players tabs
    for (uint32_t id = 0x26010; id <= 0x26015; ++id) w.picture(id, 24, 16);  // mode tabs
    for (uint32_t id = 0x26020; id <= 0x26022; ++id) w.picture(id, 24, 16);  // class tabs
    w.picture(0x26030, 24, 16);
    for (uint32_t id = 0x26040; id <= 0x26047; ++id) w.picture(id, 24, 16);   // driver tabs
    for (uint32_t id = 0x26050; id <= 0x26053; ++id) w.picture(id, 176, 16);  // banners
    w.picture(0x26060, 32, 16);
    w.picture(0x26071, 160, 64);
    w.picture(0x26075, 160, 80);
    w.picture(0x26072, 160, 96);
    w.picture(0x26061, 8, 8);
    w.picture(0x26062, 8, 8);

    // Headings (strips and letters) and the race countdown.
    for (uint32_t q = 0; q < 4; ++q) {
        w.picture(kHeadingStrips[q], uint16_t(8 * kHeadingLetters[q]), 16);
        for (uint32_t i = 0; i < kHeadingLetters[q]; ++i) w.picture(kLetterBase + 32 * q + i, 8, 16);
    }
    for (uint32_t i = 0; i <= 6; ++i) w.picture(0x27000 + i, 32, 24);

    // Background layers: patterns 256 wide, rotating textures 256 x 256. Cup 0's pattern holds
    // all seven variants (1792 high); the other cups show that one variant suffices (256 high).
    w.picture(0x21002, 256, 256);
    w.picture(0x21003, 256, 256);
    w.picture(0x21004, 32, 32, -16, -16);
    w.picture(0x21005, 8, 8, -4, -4);
    w.picture(0x21006, 256, 256);
    for (uint32_t cup = 0; cup < 5; ++cup) w.picture(0x23000 + cup, 256, cup == 0 ? 1792 : 256);
    for (uint32_t cup = 0; cup < 5; ++cup) w.picture(0x23020 + cup, 256, 256);

    // Mode, class and Time Trial menu items and the players pictures.
    for (uint32_t id = 0x21100; id <= 0x21104; ++id) w.picture(id, 48, 16, -24, -8);
    for (uint32_t id = 0x21200; id <= 0x21202; ++id) w.picture(id, 48, 16, -24, -8);
    for (uint32_t id = 0x21300; id <= 0x21301; ++id) w.picture(id, 48, 16, -24, -8);
    for (uint32_t id = 0x21400; id <= 0x21403; ++id) w.picture(id, 32, 32, -16, -16);

    // Title: frames 240 x 160, entries, chrome strips (16 cells) and entry strips (4 cells).
    w.picture(1, 240, 160);
    for (uint32_t a = 1; a <= 4; ++a) w.picture(0x20300 + a, 240, 160);
    for (uint32_t a = 0; a <= 4; ++a) w.picture(0x20500 + a, 240, 160);
    for (uint32_t a = 0; a <= 4; ++a) w.picture(0x20400 + a, 240, 160);
    for (uint32_t a = 1; a <= 7; ++a) w.picture(0x20600 + a, 32, 24);
    w.picture(0x20700, 32, 16);
    w.picture(0x20701, 32, 32);
    for (uint32_t i = 0; i <= 2; ++i) w.picture(0x20000 + i, 64, 16, -32, -8);
    for (uint32_t i = 0; i <= 2; ++i) w.picture(0x20100 + i, 64, 16, -32, -8);
    for (uint32_t i = 0; i <= 2; ++i) w.picture(0x20810 + i, 64, 4 * 16, -32, -8);
    for (uint32_t n = 0; n <= 3; ++n) w.picture(0x20800 + n, 32, 16 * 8, -16, -4);
    for (uint32_t n = 0; n <= 3; ++n) w.picture(0x20200 + n, 32, 8, -16, -4);
    for (uint32_t v = 0; v <= 2; ++v) {
        w.picture(0x20900 + 2 * v, 256, v == 2 ? 2048 : 256);  // sky strip (eight frames for variant 2)
        w.picture(0x20901 + 2 * v, 256, 512);                  // overlay band
    }

    // Character select: stock slots 0..8, roster drivers, cursors and markers.
    for (uint32_t s = 0; s < 9; ++s) {
        const int16_t x = int16_t(8 + 40 * (s % 3)), y = int16_t(24 + 40 * (s / 3));
        w.picture(0x22010 + s, 32, 32, x, y);
        if (s != 4) w.picture(0x22020 + s, 24, 16, 60, 115);
        for (uint32_t k = 0; k < 3; ++k) w.animation(0x22100 + 3 * s + k, k != 2, 24, 24, x, y);
        w.picture(0x22200 + s, 48, 16, 72, 48);
        w.animation(0x22300 + s, true, 32, 32, -16, -16);
    }
    for (uint32_t k = 0; k < MENUS_PACK_ROSTER_COUNT; ++k) {
        const uint32_t base = 0x22400 + 8 * (MENUS_PACK_FIRST_ROSTER_DRIVER + k);
        for (uint32_t a = 0; a < 3; ++a) w.animation(base + a, a != 2, 24, 24, 8, 24);
        w.picture(base + 3, 48, 16, 72, 48);
        w.animation(base + 4, true, 32, 32, -16, -16);
        w.picture(base + 5, 16, 16);  // roster icon, exactly 16 x 16
        w.picture(base + 6, 32, 8);   // roster label, at most 40 x 16
    }
    for (uint32_t p = 1; p <= 3; ++p)
        for (uint32_t s = 0; s < 9; ++s) w.picture(0x26100 + 16 * p + s, 32, 32);
    for (uint32_t p = 0; p <= 2; ++p)
        for (uint32_t s = 0; s < 9; ++s) w.picture(0x26200 + 16 * p + s, 8, 8);

    // Course and records pages.
    for (uint32_t m = 0; m < 5; ++m) w.picture(0x23030 + m, 40, 48, -20, -24);
    w.picture(0x23038, 16, 8);
    for (uint32_t j = 0; j < 10; ++j) w.picture(0x23100 + j, 16, 16, -8, -8);
    for (uint32_t j = 0; j < 5; ++j) w.picture(0x2310F + j, 16, 16, -8, -8);
    for (uint32_t j = 0; j < 10; ++j) w.picture(0x23120 + j, 16, 16, -8, -8);
    for (uint32_t m = 0; m < 5; ++m) w.picture(0x23200 + m, 48, 32);
    for (uint32_t m = 0; m < 5; ++m) w.picture(0x2320F + m, 48, 32);
    for (uint32_t t = 0; t < 20; ++t) w.picture(0x23300 + t, 80, 64);
    for (uint32_t k = 0; k < 4; ++k) w.picture(0x23328 + k, 80, 64);
    // Course names, code = cup x 4 + slot: the twenty stock courses and the four battle courses.
    for (uint32_t base : {0x23400u, 0x23500u, 0x23600u, 0x23640u}) {
        for (uint32_t t = 0; t < 20; ++t) w.picture(base + t, 96, 16);
        for (uint32_t t = 40; t < 44; ++t) w.picture(base + t, 96, 16);
    }
    w.picture(0x23800, 240, 160);
    w.picture(0x23804, 256, 256);
    w.picture(0x23805, 256, 256);

    // Pause menu: windows for five, three and two items, labels (indexed, so that the
    // highlight's palette cycle reaches them), the cursor.
    w.picture(0x24000, 80, 96);
    w.picture(0x24001, 80, 64);
    w.picture(0x24002, 80, 48);
    for (uint32_t i = 0; i <= 5; ++i) w.picture(0x24100 + i, 48, 8, 0, 0, true);
    for (uint32_t i = 0; i <= 5; ++i) w.picture(0x24200 + i, 48, 8, 0, 0, true);
    w.picture(0x24300, 8, 8);

    // Records page boards: the heading pictures, the time glyph strip (14 cells of 8 x 16, each
    // cell in its own colour), the presence icons and sequences of the records and ghost rules,
    // and the GP progress's rank pictures and trophy frames. The strip is not in the art list:
    // its colours are per cell (menus_pack_glyph_colour).
    w.picture(0x23801, 96, 16);
    w.picture(0x23802, 96, 16);
    {
        effect_bytes strip = effect_direct_image_filled(8 * MENUS_PACK_TIME_GLYPH_CELLS, 16, 0);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 8 * MENUS_PACK_TIME_GLYPH_CELLS; ++x)
                le_put32(strip, 32 + 4 * (y * 8 * MENUS_PACK_TIME_GLYPH_CELLS + x), menus_pack_glyph_colour(x / 8));
        w.entries.push_back(section(ORVANE_KIND_NATIVE_IMAGE, MENUS_PACK_TIME_GLYPHS, std::move(strip)));
    }
    w.picture(MENUS_PACK_GHOST_RULES_IMAGES, 24, 24);                                         // base
    for (uint32_t i = 1; i <= 11; ++i) w.picture(MENUS_PACK_GHOST_RULES_IMAGES + i, 16, 16);  // stored 0..10
    for (uint32_t i = 12; i <= 14; ++i) w.picture(MENUS_PACK_GHOST_RULES_IMAGES + i, 8, 8);   // received 0..2
    for (uint32_t s = 0; s < 6; ++s)
        for (uint32_t f = 0; f < (s % 2 ? 8u : 2u); ++f) w.picture(MENUS_PACK_GHOST_SEQUENCE_FRAMES + 8 * s + f, 8, 8);
    for (uint32_t r = 0; r < 8; ++r) w.picture(0x23900 + r, 24, 16);
    for (uint32_t t = 0; t < 48; ++t) w.picture(0x23A00 + t, 16, 16);

    // The GP retry window: the retry / quit choices and the quit confirmations (96 x 48, drawn
    // at (72, 112) when open), the game-over screen and the credit icon.
    for (uint32_t i = 0; i < 4; ++i) w.picture(0x25000 + i, 96, 48);
    w.picture(0x25004, 240, 160);
    w.picture(0x25005, 16, 16);
}

// ---- frontend motion ----

// Positions spread over the screen, a Q15 sine table without floating point (a parabola per
// half turn, 32768 at index 256), five cup places and the four heading groups.
std::vector<uint8_t> motion_payload(const art_writer& w) {
    std::vector<uint8_t> p = tagged("FEM1");
    for (uint32_t word : {9u, 14u, 5u}) le_append32(p, word);
    for (int i = 0; i < 37; ++i) {
        le_append16(p, uint16_t(8 + 6 * i));
        le_append16(p, uint16_t(16 + 4 * i));
    }
    for (int i = 0; i < 1024; ++i) {
        const int64_t q = i % 512;
        const int64_t v = 4 * q * (512 - q) * 32768 / (512 * 512);
        le_append32(p, uint32_t(int32_t(i < 512 ? v : -v)));
    }
    for (int c = 0; c < 5; ++c) {
        le_append16(p, uint16_t(24 + 14 * c));
        le_append16(p, uint16_t(32 + 22 * c));
    }
    const std::vector<uint8_t> mhg = tagged("MHG1");
    p.insert(p.end(), mhg.begin(), mhg.end());
    le_append32(p, 4);
    for (uint32_t q = 0; q < 4; ++q) {
        const std::vector<uint8_t>& strip = w.payload_of(kHeadingStrips[q]);
        le_append32(p, kHeadingLetters[q]);
        le_append32(p, kHeadingStrips[q]);
        le_append32(p, tova_fnv1a32(strip.data(), strip.size()));
        for (uint32_t i = 0; i < kHeadingLetters[q]; ++i) {
            le_append32(p, kLetterBase + 32 * q + i);
            le_append16(p, uint16_t(100 + 8 * i));
            le_append16(p, 16);
        }
    }
    return p;
}

// Rows of (course, cup, slot, song, base-game number), version 2.
std::vector<uint8_t> catalogue(const std::vector<std::array<uint32_t, 5>>& rows) {
    std::vector<uint8_t> p = tagged("CAT1");
    le_append32(p, uint32_t(rows.size()));
    for (const auto& r : rows) {
        le_append32(p, r[0]);
        p.push_back(uint8_t(r[1]));
        p.push_back(uint8_t(r[2]));
        le_append16(p, uint16_t(r[3]));
        le_append32(p, r[4]);
    }
    return p;
}

// ---- audio ----

audio_sequence_spec menus_song(uint16_t id) {
    audio_sequence_spec s = id == MENUS_PACK_SONG_TONE       ? audio_square_song()
                            : id == MENUS_PACK_SONG_PCM_LOOP ? audio_pcm_loop_song()
                                                             : audio_silent_song();
    if (id == MENUS_PACK_SONG_FINISH_LOOP) {
        audio_event_writer w;
        w.voice(0, 0, 0);
        const uint32_t loop = w.marker(0, 0);
        w.note(0, 0, 36, 127, 96);
        w.jump(0, 120, loop);
        s.events = w.events;
    }
    s.song_id = id;
    s.default_player = menus_pack_song_player(id);
    return s;
}

void audio_entries(std::vector<raw_pack_entry>& entries) {
    for (raw_pack_entry& e : audio_fixture_entries())
        if (e.kind != ORVANE_KIND_SONG) entries.push_back(std::move(e));
    for (uint16_t id = 1; id <= 402; ++id)
        entries.push_back(section(ORVANE_KIND_SONG, id, audio_write_sequence(menus_song(id)), 2));
    entries.push_back(section(ORVANE_KIND_SECOND_GAME_SEQUENCE, MENUS_PACK_SONG_SQUARE_2ND & 0x7FFF,
                              wrz_write_sequence(wrz_square_song()), 2));
    entries.push_back(section(ORVANE_KIND_THIRD_GAME_SEQUENCE, MENUS_PACK_SONG_T7Q & 0x1FFF,
                              t7q_write_sequence(t7q_two_channel_song())));
    fin1_spec finish;
    finish.entries[0][2] = MENUS_PACK_SONG_FINISH_LOOP;
    entries.push_back(section(ORVANE_KIND_FINISH_SOUND_SCRIPT, 1, fin1_write(finish)));
}

// A wall round the map's edge of a loop course: a kart knocked off the road bounces back instead
// of leaving the map, where it could only be rescued and nothing could aim it along the route.
// Terrain byte SYNTHETIC_COURSE_WALL_TERRAIN becomes the plain wall 0x80 in the course's
// material table (byte 8 + terrain byte), and the outer two cells of the terrain plane hold it.
constexpr uint8_t kEdgeWallMaterial = 0x80;
constexpr uint32_t kEdgeWallCells = 2;

void wall_ring(std::vector<raw_pack_entry>& entries, uint32_t course) {
    raw_pack_entry* world = synthetic_course_find(entries, ORVANE_KIND_WORLD, course);
    raw_pack_entry* material = synthetic_course_find(entries, ORVANE_KIND_COURSE_MATERIAL, course);
    if (world == nullptr || material == nullptr) std::abort();  // every GP course is built above
    std::vector<uint8_t>& p = world->payload;
    const uint32_t w = orvane_le32(p.data() + 12), h = orvane_le32(p.data() + 16);
    const size_t terrain = 28 + size_t(orvane_le32(p.data() + 20));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (x < kEdgeWallCells || y < kEdgeWallCells || x + kEdgeWallCells >= w || y + kEdgeWallCells >= h)
                p[terrain + size_t(y) * w + x] = SYNTHETIC_COURSE_WALL_TERRAIN;
    material->payload[8 + SYNTHETIC_COURSE_WALL_TERRAIN] = kEdgeWallMaterial;
}

// The Grand Prix player drives the loop course's drivable motion tables at this top speed; the
// plain payload's tables (braking that speeds the kart up, a top speed of 3.0) let no player
// lap a course.
constexpr uint32_t kGpTopSpeed = 0x800000;
// CPU racers aim at integer speed 32 + 16 x 7 = 144: the aided player, who steers less cleanly,
// can still win a race (the loop's own target bytes of 32 leave it last, and a cup ends in its
// game over).
constexpr uint8_t kCpuTargetByte = 7;

// The pose map of a "CAR2" sheet: 64 entries after its tag and seven header words.
constexpr size_t kBombPoseMapOffset = 32;
constexpr size_t kBombPoseMapEntries = 64;
constexpr uint32_t kBombColours = 256;

art_writer written_art() {
    art_writer w;
    menu_art(w);
    return w;
}

}  // namespace

uint8_t menus_pack_song_player(uint16_t song) {
    if (song >= 3 && song <= 7) return 0;
    if (song >= 26 && song <= 33) return 3;
    if (song == 114 || song == 115) return 7;
    if (song == 142) return 9;
    return uint8_t(song % 11);
}

uint32_t menus_pack_glyph_colour(uint32_t cell) { return 0xFF000000u | ((0x40 + 8 * cell) << 16) | (0x20 + 4 * cell); }

std::vector<menus_pack_art> menus_pack_art_list() { return written_art().art; }

std::vector<raw_pack_entry> menus_pack_entries() {
    std::vector<raw_pack_entry> entries = fixture_pack_entries();
    // The classic ceremony's art alone: version 3, no stage.
    *synthetic_course_find(entries, ORVANE_KIND_AWARD_CEREMONY, 1) = ceremony_pack_entry({});
    for (uint32_t id = 2; id <= 6; ++id)
        entries.push_back(
            section(ORVANE_KIND_COURSE_REGISTRY, id, synthetic_course_row_payload(id, FIXTURE_PACK_COURSE_KIND)));
    // GP cup 0's courses 2 to 4 drive the loop as course 1 does; battle course 5 is an arena
    // (route mode 3, no laps, four grid slots, two item boxes, Battle odds in its material).
    // Each uses course 1's motion and collision sections, which the pack already holds.
    for (uint32_t id = 2; id <= 5; ++id) {
        synthetic_course_spec spec = id == 5 ? synthetic_course_battle_spec() : synthetic_course_spec{};
        spec.course_id = id;
        spec.course_kind = FIXTURE_PACK_COURSE_KIND;
        if (id != 5) {
            spec.route = fixture_pack_gp_route(true);
            spec.start_grid = synthetic_default_grid();
        }
        for (raw_pack_entry& e : synthetic_course_entries(spec))
            if (synthetic_course_find(entries, e.kind, e.content_id) == nullptr) entries.push_back(std::move(e));
        // Course 1's surface sounds, so that a race's audio begins on every course.
        entries.push_back(
            section(ORVANE_KIND_SURFACE_SOUNDS, id, effect_surface_sounds_payload(), 2));
        // The road, sky and minimap that its registry row names: course 1's.
        for (uint32_t kind : {ORVANE_KIND_ROAD, ORVANE_KIND_SKY, ORVANE_KIND_MINIMAP}) {
            raw_pack_entry copy = *synthetic_course_find(entries, kind, FIXTURE_PACK_COURSE_ID);
            copy.content_id = id;
            entries.push_back(std::move(copy));
        }
        // Its own GP standings art and race HUD, which the results boards and the race draw.
        for (raw_pack_entry& e : hud_gp_screen_entries(id))
            if (e.content_id == id) entries.push_back(std::move(e));
    }
    for (uint32_t id = 1; id <= 4; ++id) wall_ring(entries, id);
    // Course 1 takes the same route as the others: its points past the zone exits.
    synthetic_course_find(entries, ORVANE_KIND_ROUTE, FIXTURE_PACK_COURSE_ID)->payload =
        synthetic_route_payload(fixture_pack_gp_route(true));
    // Every course here uses collision section 1: tables whose wall probes a kart bounces off.
    synthetic_course_find(entries, ORVANE_KIND_COLLISION_RULES, 1)->payload =
        synthetic_collision_payload(SYNTHETIC_COURSE_COLLISION);
    // A Battle racer out of balloons drives on as the bomb: drawn in its own character's palette
    // (so a palette for each of the 256 colours' sixteen), and walking by pairing each even frame
    // of its pose map with the odd one after it (every entry names frame 0 of the two).
    raw_pack_entry* bomb = synthetic_course_find(entries, ORVANE_KIND_CHARACTER_GRAPHICS, ORVANE_BATTLE_BOMB_GRAPHICS_ID);
    if (bomb == nullptr) std::abort();  // fixture.pack carries the effect art
    bomb->payload = driver_graphics_payload("CAR2", 4, 2, kBombColours, 0);
    std::fill_n(bomb->payload.begin() + kBombPoseMapOffset, kBombPoseMapEntries, uint8_t{0});
    const synthetic_bytes drivable = synthetic_drivable_motion_payload(kGpTopSpeed, kCpuTargetByte);
    for (raw_pack_entry& e : entries)
        if (e.kind == ORVANE_KIND_DRIVER_MOTION) e.payload = drivable;
    // Roster driver 20 + k has class k and uses base driver k + 1's art and motion.
    std::vector<synthetic_character> roster;
    for (uint32_t k = 0; k < MENUS_PACK_ROSTER_COUNT; ++k) {
        const uint32_t id = MENUS_PACK_FIRST_ROSTER_DRIVER + k;
        entries.push_back(section(ORVANE_KIND_CHARACTER, id, driver_character_row_payload(id, k + 1, k + 1, k)));
        synthetic_character c{id, k, true, 0};
        c.select_byte = uint8_t(k < 4 ? k : k + 1);  // grid cells 0..3 and 5..8
        roster.push_back(c);
    }
    entries.push_back(section(ORVANE_KIND_COURSE_CATALOGUE, 1,
                              catalogue({{1, 0, 0, 3, 0}, {2, 0, 1, 4, 1}, {3, 0, 2, 5, 2}, {4, 0, 3, 6, 3}}), 2));
    entries.push_back(section(ORVANE_KIND_COURSE_CATALOGUE, 3, catalogue({{5, 0, 0, 7, 40}, {6, 0, 1, 7, 41}}), 2));
    entries.push_back(section(ORVANE_KIND_DRIVER_ROSTER, 1, synthetic_roster_payload(roster)));

    audio_entries(entries);

    art_writer w = written_art();
    entries.push_back(section(ORVANE_KIND_FRONTEND_MOTION, 1, motion_payload(w), 3));
    entries.push_back(section(ORVANE_KIND_RECORDS_RULES, 1, hud_records_rules_payload()));
    for (raw_pack_entry& e : w.entries) entries.push_back(std::move(e));
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return entries;
}

std::vector<uint8_t> menus_pack_image() { return raw_pack_write(menus_pack_entries()); }

int menus_pack_write(const char* path) {
    const std::vector<uint8_t> image = menus_pack_image();
    return orvane_atomic_write_tmp(path, image.data(), image.size());
}

const char* menus_pack_path() {
    const char* path = std::getenv(MENUS_PACK_ENV);
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}
