// Draws every classic results board and stage from a pack's results and standings art (and the
// test kit's drawable banner and marker art) and writes one PPM per picture into DIR, printing its checksum; exits 1 when a
// render refuses or a picture cannot be written.
// usage: results_pictures PACK DIR
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "frontend/results_boards.h"
#include "frontend/results_screens.h"
#include "scoring/race_overlays.h"
#include "pack/gp_screen_assets.h"
#include "pack/native_image.h"
#include "support/effect_payloads.h"
#include "support/fixture_pack.h"
#include "support/hud_payloads.h"

namespace {

// Finds a section and hands it to its reader, which fills the caller's store and view. The two
// calls signal success differently: the lookup returns 0, the reader returns 1. Either failure is
// reported on stderr with the kind and id, so the caller only has to stop.
template <typename Store, typename View>
bool open_section(const orvane_asset_pack* pack, uint32_t kind, uint32_t id, int (*reader)(const orvane_asset_pack_section*, Store*, View*),
                  Store* store, View* view) {
    orvane_asset_pack_section s{};
    if (orvane_asset_pack_find_section(pack, kind, id, &s) != 0) {
        std::fprintf(stderr, "results_pictures: the pack has no section of kind %u, id %u\n", kind, id);
        return false;
    }
    if (reader(&s, store, view) != 1) {
        std::fprintf(stderr, "results_pictures: the section of kind %u, id %u is refused\n", kind, id);
        return false;
    }
    return true;
}

// A drawing surface that owns its pixels. The frame is set up over the vector's buffer, so a
// copied picture would still draw into the original's pixels; pass it by reference. The height is
// fixed at 160, and the scale multiplies both sides: width 400 at scale 2 needs 400 x 160 x 4 =
// 256,000 pixels.
struct picture {
    std::vector<uint32_t> pixels;
    // Declared after the pixels because members are built in that order and the constructor body
    // needs the buffer to exist.
    orvane_software_frame frame{};
    picture(size_t width, uint8_t scale = 1, uint32_t fill = 0xFF181818u)
        : pixels(width * 160 * scale * scale, fill) {
        orvane_software_frame_init(&frame, pixels.data(), width, 160);
        // The init call takes only the unscaled size, so the scale is set here, before anything is
        // drawn.
        frame.scale = scale;
    }
};

// Writes the pictures and counts the failures instead of stopping, so one refused picture does not
// keep the rest from being drawn. main turns the count into the exit code.
struct writer {
    std::string dir;
    int failures = 0;
    // The callers pass the render call itself as `drawn`. The picture comes in by reference and
    // the render has finished before this body runs, so the pixels are complete here.
    void write(const char* name, int drawn, const picture& p) {
        const std::string path = dir + "/" + name + ".ppm";
        if (drawn != 1) {
            std::fprintf(stderr, "results_pictures: %s was refused\n", name);
            ++failures;
        } else if (orvane_software_frame_write_ppm(&p.frame, path.c_str()) != 1) {
            std::fprintf(stderr, "results_pictures: cannot write %s\n", path.c_str());
            ++failures;
        } else {
            std::printf("%s %08x\n", name, orvane_software_frame_checksum(&p.frame));
        }
    }
};

// Builds the scoreboard state for one reveal step from 1 to 8. With 3 laps, step 1 shows no time
// entries and puts the score at column 17, step 4 shows 2 entries with the score at column 14, and
// step 8 shows 4 entries with the score at column 9.
orvane_gp_results_flow scoreboard_flow(uint32_t laps, uint8_t reveal) {
    orvane_gp_results_flow f{};
    // The reveal as the results flow builds it step by step.
    const uint32_t b = reveal - 1u, d = reveal * (laps + 1);
    f.reveal_rows = reveal;
    // d is reveal x (laps + 1), so the division spreads the lap times and the total over eight
    // steps and reaches laps + 1 entries exactly at step 8.
    f.time_entry_count = static_cast<uint8_t>(d / 8);
    f.score_column = static_cast<uint8_t>(17 - b - reveal / 8);
    f.score_row = reveal;
    f.score_layout = reveal == 8 ? 1 : 0;
    // Entry number `laps` is the total and sits one column left of the lap times. Up to three laps
    // use every second row, 1, 3, 5 and 7; five laps use the consecutive rows 2 to 7, so that six
    // entries also end at row 7.
    for (uint32_t i = 0; i < d / 8; ++i)
        f.time_entries[i] = {static_cast<uint8_t>(i < laps ? i : laps),
                             static_cast<uint8_t>(f.score_column - 1 + (i < laps ? 1 : 0)),
                             static_cast<uint8_t>(laps < 4 ? i * 2 + 1 : i + 2)};
    return f;
}

// The shared starting state of the record and menu pictures. Callers take a copy and switch on
// what their own stage needs.
orvane_gp_results_flow record_flow() {
    orvane_gp_results_flow f{};
    f.record_visible = f.board_visible = 1;
    f.record_count = 6;
    const uint8_t kinds[6] = {0, 1, 2, 3, 4, 6};
    // The last value, 100 + i, is the number under which main registers the record images, so the
    // two must change together. The largest time, 4000 + 1234 x 5 = 10170, fits its 16 bits.
    for (uint8_t i = 0; i < 6; ++i)
        f.records[i] = {kinds[i], static_cast<uint8_t>(i == 4 ? 9 : i), static_cast<uint16_t>(4000 + 1234 * i),
                        static_cast<uint8_t>(i == 1), static_cast<uint32_t>(100 + i)};
    const uint8_t rows[9] = {4, 6, 8, 10, 12, 17, 0, 2, 15};
    // The third value starts at 0; the record slide pictures replace the column of each band
    // afterwards.
    for (uint8_t b = 0; b < 9; ++b) f.slide_bands[b] = {rows[b], 2, 0};
    f.slide_band_count = 9;
    return f;
}

}  // namespace

// Returns 2 for wrong arguments, 1 when the pack, the folder or a section cannot be used or any
// picture failed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: %s PACK DIR\n", argc > 0 ? argv[0] : "results_pictures");
        return 2;
    }
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(argv[1]);
    if (pack->status != 0) {
        std::fprintf(stderr, "results_pictures: cannot open %s\n", argv[1]);
        return 1;
    }
    // The folder and its parents.
    std::string dir = argv[2];
    // Starting the search at 1 skips a leading slash, so "/a/b/c" makes "/a" and then "/a/b".
    // Results are ignored here because a parent usually exists already; a real failure shows up
    // when the last folder is made below.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
        mkdir(dir.substr(0, at).c_str(), 0755);
    // An existing path is accepted. If it turns out not to be a folder, the picture writes fail
    // and are counted instead.
    if (mkdir(argv[2], 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "results_pictures: cannot create %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    hud_drawable_screens a;  // only its stores and views: filled from the pack below
    if (!open_section(&pack->view, 22, 1, gp_results, a.results_store.get(), &a.results) ||
        !open_section(&pack->view, 23, FIXTURE_PACK_COURSE_ID, gp_standings, a.standings_store.get(), &a.standings))
        return 1;
    // fixture.pack keeps its pattern-filled banner and markers for the race pictures: these two
    // come from the kit's drawable payloads.
    const hud_bytes banner_bytes = hud_finish_banner_drawable_payload(),
                    marker_bytes = hud_gp_minimap_markers_drawable_payload();
    const orvane_asset_pack_section banner_section = hud_section(21, 1, 1, banner_bytes),
                                    marker_section = hud_section(29, 1, 2, marker_bytes);
    if (gp_finish_banner(&banner_section, &a.banner_store, &a.banner) != 1 ||
        gp_minimap_markers(&marker_section, &a.markers_store, &a.markers) != 1)
        return 1;

    // Pictures the hosts would supply: a face and a name per row.
    const effect_bytes face_bytes = effect_direct_image_filled(16, 16, 0xFFE0C040u);
    const effect_bytes name_bytes = effect_direct_image_filled(40, 14, 0xFF40C0E0u);
    orvane_native_image face{}, name{};
    if (orvane_native_image_open(face_bytes.data(), face_bytes.size(), &face) != 1 ||
        orvane_native_image_open(name_bytes.data(), name_bytes.size(), &name) != 1)
        return 1;
    // Registers images for the numbers 100 to 105 that record_flow uses. Odd rows get no name
    // image, so both cases are drawn.
    for (uint32_t i = 0; i < 6; ++i) a.results.record_images[i] = {100 + i, &face, i % 2 == 0 ? &name : nullptr};
    // The two patterns cross so that each combination appears: row 0 has both images, row 1 only a
    // face, row 2 only a name and row 5 neither.
    for (uint32_t s = 0; s < 8; ++s) {
        a.standings.face_images[s] = s % 3 != 2 ? &face : nullptr;
        a.standings.name_images[s] = s % 2 == 0 ? &name : nullptr;
    }

    writer out{argv[2]};
    // The entry after the laps is their sum: 3012 + 2987 + 3105 = 9104, and with 2999 and 3050
    // added, 15153 for five laps. Keep the sums right when changing a lap.
    const uint16_t times[6] = {3012, 2987, 3105, 9104, 0, 0};
    const uint16_t five_times[6] = {3012, 2987, 3105, 2999, 3050, 15153};

    for (uint8_t reveal : {1, 4, 8}) {
        const orvane_gp_results_flow flow = scoreboard_flow(3, reveal);
        picture p(240);
        // The temporary string lives until the end of the whole statement, so its c_str() stays
        // valid through the write.
        out.write(("scoreboard-" + std::to_string(reveal)).c_str(), orvane_gp_results_render(&a.results, &flow, times, 3, &p.frame), p);
    }
    {
        picture p(240);
        out.write("rank-panel", orvane_gp_results_render_rank(&a.results, 2, &p.frame), p);
        picture c(240);
        out.write("coin-panel", orvane_gp_results_render_coins(&a.results, 37, &c.frame), c);
    }
    for (uint8_t step : {5, 20}) {
        orvane_gp_results_flow flow{};
        flow.wipe_visible = 1;
        flow.wipe_step = step;
        // The third value of a band drops by one per step, and neighbouring bands are 3 apart: at
        // step 5 they are -5, -2, 1, 4 and 7.
        const orvane_gp_results_wipe_band bands[5] = {{1, 2, int8_t(-1 - (step - 1))}, {3, 2, int8_t(2 - (step - 1))}, {5, 2, int8_t(5 - (step - 1))}, {7, 1, int8_t(8 - (step - 1))}, {8, 2, int8_t(11 - (step - 1))}};
        // The step at which each band joins. Step 5 has only the first two, step 20 has all five.
        // The count starts at 0 and doubles as the next free index, so the bands stay packed in
        // order.
        const uint8_t from[5] = {0, 4, 7, 10, 13};
        for (int i = 0; i < 5; ++i)
            if (step >= from[i]) flow.wipe_bands[flow.wipe_band_count++] = bands[i];
        picture p(240);
        out.write(("exit-wipe-" + std::to_string(step)).c_str(),
                  orvane_gp_results_render_exit_wipe(&a.results, &flow, times, 3, 3, &p.frame), p);
        picture q(240);
        out.write(("exit-wipe-5-laps-" + std::to_string(step)).c_str(),
                  orvane_gp_results_render_exit_wipe(&a.results, &flow, five_times, 5, 255, &q.frame), q);
    }
    {
        orvane_gp_results_flow flow{};
        flow.followup_visible[0] = flow.followup_visible[1] = flow.followup_visible[2] = 1;
        picture p(240);
        out.write("followup", orvane_gp_results_render_followup_setup(&a.results, &flow, &p.frame), p);
        const orvane_gp_results_flow records = record_flow();
        picture r(240);
        out.write("record-setup", orvane_gp_results_render_record_setup(&a.results, &records, &r.frame), r);
    }
    for (uint8_t step : {8, 32}) {
        orvane_gp_results_flow flow = record_flow();
        flow.slide_visible = 1;
        flow.slide_step = step;
        for (uint32_t b = 0; b < 9; ++b) {
            // Worked out as a signed int so that a negative column can be clamped instead of
            // wrapping. At step 8 the first band is at 22 and the fourth, at 31, is held to 29; at
            // step 32 the first, at -2, is held to 0 and the last is at 22.
            const int column = 30 - step + static_cast<int>(3 * b);
            flow.slide_bands[b].column = static_cast<uint8_t>(column < 0 ? 0 : column > 29 ? 29
                                                                                           : column);
        }
        picture p(240);
        out.write(("record-slide-" + std::to_string(step)).c_str(), orvane_gp_results_render_record_slide(&a.results, &flow, &p.frame), p);
    }
    for (uint8_t step : {2, 5}) {
        orvane_gp_results_flow flow = record_flow();
        flow.menu_reveal_visible = 1;
        flow.menu_reveal_step = step;
        picture p(240);
        out.write(("menu-reveal-" + std::to_string(step)).c_str(), orvane_gp_results_render_menu_reveal(&a.results, &flow, &p.frame), p);
    }
    {
        // One flow is carried through the three menu pictures and gains fields between them, so
        // their order matters: setup is drawn before the cursor is set, and the chosen picture
        // needs the final state on top of the cursor.
        orvane_gp_results_flow flow = record_flow();
        flow.menu_visible[0] = flow.menu_visible[1] = flow.menu_visible[2] = 1;
        flow.menu_box_present = flow.menu_box_enabled = 1;
        flow.menu_box_column = 22;
        flow.menu_box_row = 11;
        flow.menu_box_width = 7;
        flow.menu_box_height = 2;
        flow.menu_box_bank = 4;
        picture s(240);
        out.write("results-menu-setup", orvane_gp_results_render_menu_setup(&a.results, &flow, &s.frame), s);
        flow.cursor = flow.shown_cursor = 2;
        flow.cursor_pulse = flow.arrow_visible = 1;
        picture p(240);
        out.write("results-menu", orvane_gp_results_render_menu_selection(&a.results, &flow, 2, 20, &p.frame), p);
        flow.state = 13;
        flow.dispatched = 1;
        picture t(240);
        out.write("results-menu-chosen", orvane_gp_results_render_terminal(&a.results, &flow, 2, 20, &t.frame), t);
        picture w(240);
        out.write("action-window", orvane_gp_results_render_action_window(&a.results, 3, 0, 40, &w.frame), w);
        picture o(240);
        out.write("action-window-open-3", orvane_gp_results_render_action_window_open(&a.results, 3, 1, &o.frame), o);
    }
    {
        // A HUD capture with something in each region.
        std::vector<uint32_t> hud(240 * 160, ORVANE_LAP_HUD_EMPTY);
        // Fills three separate regions with 4 x 4 blocks on a diagonal pattern and leaves the
        // other pixels at the empty value. Pixel (8, 16) is lit because 2 + 4 = 6 divides by 3;
        // pixel (0, 16) gives 4 and is not.
        for (uint32_t y = 0; y < 160; ++y)
            for (uint32_t x = 0; x < 240; ++x)
                if ((x < 32 && y >= 16 && y < 120) || (y < 32 && x >= 32 && x < 136) || (x >= 176 && y >= 96 && y < 160))
                    if ((x / 4 + y / 4) % 3 == 0) hud[y * 240 + x] = 0xFFF0F0F0u;
        for (uint8_t reveal : {1, 4, 8}) {
            const orvane_gp_results_flow flow = scoreboard_flow(3, reveal);
            picture p(240);
            out.write(("lap-board-" + std::to_string(reveal)).c_str(),
                      orvane_gp_results_render_laps_with_hud(&a.results, &flow, times, 3, hud.data(), &p.frame), p);
        }
        const orvane_gp_results_flow five = scoreboard_flow(5, 8);
        // The picture is 400 wide, but the HUD capture passed in remains 240 x 160.
        picture w(400, 1);
        out.write("lap-board-5-laps-wide", orvane_gp_results_render_laps_with_hud(&a.results, &five, five_times, 5, hud.data(), &w.frame), w);
        picture b(240);
        out.write("lap-board-5-laps", orvane_gp_results_render_laps(&a.results, &five, five_times, 5, &b.frame), b);
    }
    {
        orvane_gp_standings_session s{};
        s.record.engine_class = 1;
        // Both arrays must hold each racer from 0 to 7 once, because the loop inverts them into
        // the rows: finish[0] = 2 gives racer 2 position 0, and standing[1] = 2 gives the same
        // racer standing 1. A repeated number would leave some row at its zero default.
        const uint8_t finish[8] = {2, 0, 5, 1, 3, 4, 7, 6}, standing[8] = {0, 2, 1, 5, 3, 4, 6, 7};
        for (uint8_t i = 0; i < 8; ++i) {
            s.record.finish_order[i] = finish[i];
            s.record.standings[i] = standing[i];
            s.record.rows[finish[i]].position = i;
            s.record.rows[standing[i]].standing = i;
        }
        for (uint8_t r = 0; r < 8; ++r) {
            s.record.rows[r].racer = r;
            // Shifted by three so that racer and character numbers differ in each row; a render
            // that mixed them up would change the picture.
            s.record.rows[r].character = static_cast<uint8_t>((r + 3) % 8);
            s.points_shown[r] = static_cast<uint8_t>(20 - 2 * r);
            s.points_pending[r] = static_cast<uint8_t>(r % 5);
        }
        picture p(240);
        out.write("standings", orvane_gp_standings_render(&a.standings, &s, &p.frame), p);
        // Set only after the plain standings picture, which is drawn in state 0. The wipes below
        // share this session and change just the mode and step.
        s.state = 4;
        const struct {
            uint8_t mode, step;
        } wipes[] = {{16, 1}, {16, 9}, {22, 5}, {22, 12}};
        for (const auto& w : wipes) {
            s.wipe_mode = w.mode;
            s.wipe_step = w.step;
            picture q(240);
            out.write(("standings-wipe-" + std::to_string(w.mode) + "-" + std::to_string(w.step)).c_str(),
                      orvane_gp_standings_render(&a.standings, &s, &q.frame), q);
        }
    }
    {
        // These eight rows serve the time board, its slide and the Grand Prix time board. Times
        // rise by 777 from 8000 to 13439, and only row 3 has its last field set.
        orvane_time_board_row rows[8];
        for (uint8_t i = 0; i < 8; ++i)
            rows[i] = {static_cast<uint32_t>(8000 + 777 * i), i, static_cast<uint8_t>((i + 2) % 8), i, 1,
                       static_cast<uint8_t>(i == 3)};
        picture t(240);
        out.write("time-board", orvane_time_board_render(&a.standings, &a.results, rows, 8, 0, &t.frame), t);
        // One offset per row, growing as i(i - 1) / 2, so the first two rows are at 0 and the last
        // is at 21.
        const uint8_t offsets[8] = {0, 0, 1, 3, 6, 10, 15, 21};
        picture s(240);
        out.write("time-board-slide", orvane_time_board_render_slide(&a.standings, &a.results, rows, 8, 1, offsets, &s.frame), s);
        orvane_race_results battle{};
        // The form names the kind of result and goes with the member filled below it: battle here,
        // vs for the next board.
        battle.form = ORVANE_RACE_RESULTS_BATTLE;
        battle.battle.count = 4;
        for (uint8_t i = 0; i < 4; ++i) battle.battle.rows[i] = {i, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(3 - i), i};
        picture b(240);
        out.write("battle-board", orvane_battle_board_render(&a.standings, &a.results, &battle, 2, &b.frame), b);
        orvane_race_results vs{};
        vs.form = ORVANE_RACE_RESULTS_VS;
        vs.vs.count = 3;
        vs.vs.rows[0] = {9321, 1, 4, 0};
        vs.vs.rows[1] = {9876, 0, 2, 0};
        vs.vs.rows[2] = {0, 2, 6, 1};
        picture v(240);
        out.write("vs-board", orvane_vs_board_render(&a.standings, &a.results, &vs, 1, &v.frame), v);
        const uint8_t points[8] = {31, 22, 18, 15, 9, 6, 3, 1}, earned[8] = {9, 6, 4, 3, 0, 0, 0, 0};
        orvane_gp_time_board board{};
        board.visible = 1;
        // State 10 appears twice, so the step has to be part of the file name or the second
        // picture would replace the first.
        const struct {
            uint8_t state, step;
        } stages[] = {{5, 0}, {6, 0}, {9, 4}, {10, 3}, {10, 0}};
        for (const auto& st : stages) {
            board.state = st.state;
            board.wipe_step = st.step;
            for (uint8_t i = 0; i < 8; ++i) board.offsets[i] = static_cast<uint8_t>(i * 2);
            picture g(240);
            out.write(("gp-time-board-" + std::to_string(st.state) + "-" + std::to_string(st.step)).c_str(),
                      orvane_gp_time_board_render(&a.standings, rows, points, earned, &board, 1, &g.frame), g);
        }
    }
    {
        picture b(400, 2);
        out.write("finish-banner-wide", orvane_gp_finish_banner_render(&a.banner, &b.frame, 0, 200, 200, 60), b);
        // Positions are whole numbers shifted up by 21 bits. The largest, 30 << 21 = 62,914,560,
        // fits in 32 bits. Marker 0 sits at the origin, and the others spread to both sides of it.
        const int32_t xs[8] = {0, 5 << 21, -9 << 21, 14 << 21, 20 << 21, -18 << 21, 3 << 21, 9 << 21};
        const int32_t ys[8] = {0, 8 << 21, 12 << 21, -10 << 21, 24 << 21, 4 << 21, -20 << 21, 30 << 21};
        picture m(240, 3);
        out.write("course-map-markers", orvane_gp_results_render_minimap_markers(&a.markers, xs, ys, 16, 0, nullptr, &m.frame), m);
    }
    return out.failures == 0 ? 0 : 1;
}
