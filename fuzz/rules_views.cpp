// Feeds arbitrary payloads to the rules readers: the first byte picks the reader, the second
// the section version, the rest is the payload of a one-section view.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/course_material.h"
#include "pack/gp_rules.h"
#include "pack/item_rules.h"
#include "pack/recovered_race.h"

namespace {

// The pair stamped on the fuzzed section. The kind also selects the switch case below, so a new
// kind here needs a case there or its inputs reach no reader.
struct reader_kind {
    uint32_t kind;
    uint32_t content_id;
};

// The first byte is taken modulo the 15 entries: 26 gives index 11, which is kind 59 with id 2.
// Kinds 58 and 59 appear twice because a view holds one section, so a single input can carry only
// one of their ids. Reordering or inserting entries changes which reader a saved input reaches.
constexpr reader_kind kReaders[] = {
    {6, 1},
    {60, 1},
    {61, 1},
    {62, 1},
    {63, 1},
    {64, 1},
    {65, 1},
    {67, 1},
    {58, 1},
    {58, 12},
    {59, 1},
    {59, 2},
    {38, 1},
    {81, 1},
    {83, 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Allocated once and reused by the cases for kinds 6, 38, 81 and 83.
    static std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    if (size < 2) return 0;
    const reader_kind r = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
    // An exact-size copy, so that any read past the payload is caught.
    std::vector<uint8_t> payload(data + 2, data + size);

    orvane_asset_pack_section section{};
    section.kind = r.kind;
    section.content_id = r.content_id;
    // Keeps versions within 0 to 19, so low numbers come up often: a byte of 23 gives version 3.
    section.version = data[1] % 20;
    section.flags = 3;
    section.entry_word = 1;
    // A two-byte input has no payload, and the readers then get a null pointer with size 0.
    section.data = payload.empty() ? nullptr : payload.data();
    section.size = payload.size();
    // The view borrows the section, which borrows the payload, so both must outlive the reader
    // calls. The remaining fields stay zero.
    orvane_asset_pack view{};
    view.sections = &section;
    view.section_count = 1;

    switch (r.kind) {
        case 6: {
            // Takes the section itself, while the voices reader below gets the view.
            parse_material(&section, race.get());
            uint16_t voices[16];
            orvane_recovered_mushroom_voices(&view, voices);
            break;
        }
        case 60: {
            orvane_mushroom_rules out;
            parse_mushroom_rules(&view, &out);
            break;
        }
        case 61: {
            orvane_item_status_rules out;
            parse_item_status_rules(&view, &out);
            break;
        }
        case 62: {
            orvane_fantel_rules out;
            parse_fantel_rules(&view, &out);
            break;
        }
        case 63: {
            orvane_green_shell_rules out;
            parse_green_shell_rules(&view, &out);
            break;
        }
        case 64: {
            orvane_red_shell_rules out;
            parse_red_shell_rules(&view, &out);
            break;
        }
        case 65: {
            orvane_banana_rules out;
            parse_banana_rules(&view, &out);
            break;
        }
        case 67: {
            orvane_shell_orbit_rules out;
            parse_shell_orbit_rules(&view, &out);
            break;
        }
        case 58: {
            // Both readers run whichever of the two ids was stamped, so each also meets a view
            // carrying the other id.
            orvane_player_item_odds odds;
            parse_player_item_odds(&view, &odds);
            orvane_gp_roulette_rules roulette;
            parse_roulette_rules(&view, &roulette);
            break;
        }
        case 59: {
            orvane_gp_scoring scoring;
            orvane_recovered_gp_scoring(&view, &scoring);
            orvane_recovered_cup_scoring(&view, 2, &scoring);
            break;
        }
        case 38: {
            // Results are ignored here as in the other cases: an input fails only by crashing or
            // tripping a sanitizer.
            const uint8_t* start;
            const orvane_gp_finish_cirrel_rules* finish;
            const uint16_t* intro;
            parse_race_official(&view, race.get(), &start, &finish, &intro);
            break;
        }
        case 81: {
            const orvane_driver_affine_table_view* views;
            parse_driver_affine(&view, race.get(), &views);
            break;
        }
        case 83: {
            const orvane_driver_art* art;
            parse_driver_art(&view, race.get(), &art);
            break;
        }
    }
    return 0;
}
