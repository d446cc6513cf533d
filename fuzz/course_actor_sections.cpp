// Feeds arbitrary payloads to the course section readers: the sky ("SKY1" with its motion
// trailer), the ambient animation ("AMB1") and the course actor and scenery sections. The first
// byte picks the reader (and the actor kind), the second the section version; the rest is the
// payload, copied so that any read past its end is caught. Whatever opens must describe only
// bytes inside the payload and pass its own validator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pack/ambient_asset.h"
#include "pack/course_actor_rules.h"
#include "pack/sky_asset.h"
#include "race2d/sky_motion.h"

namespace {

// Aborts instead of using assert, so a broken rule stops the run even in builds that define
// NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// The size test comes before the subtraction, which would otherwise wrap for n larger than the
// payload. With 16 bytes, a p at offset 10 passes for n = 6 and fails for n = 7; an empty range at
// the very end passes.
bool inside(const uint8_t* p, uint64_t n, const std::vector<uint8_t>& payload) {
    return p >= payload.data() && n <= payload.size() && p - payload.data() <= static_cast<ptrdiff_t>(payload.size() - n);
}

constexpr uint32_t kActorKinds[] = {28, 39, 41, 43, 45, 47, 49, 51, 53, 55, 73, 75, 77};

void fuzz_sky(const orvane_asset_pack_section& s) {
    orvane_sky_motion_rules rules;
    // Starts out non-null so that the null check after a failed open proves the reader cleared it.
    const orvane_sky_motion_rules* out = &rules;
    const int status = orvane_sky_asset_open_motion(&s, &rules, &out);
    check(status == 0 || status == 1 || status == 3 || status == 4);
    if (status != 0) {
        check(out == nullptr);
        return;
    }
    // A sky may open without motion rules, leaving out null; otherwise out must point at the
    // caller's own rules.
    check(out == nullptr || (out == &rules && orvane_sky_motion_rules_valid(&rules) == 1));
    auto tiles = std::make_unique<uint8_t[]>(ORVANE_SKY_MAX_TILE_BYTES);
    auto maps = std::make_unique<uint8_t[]>(3 * ORVANE_SKY_MAX_MAP_BYTES);
    uint16_t palette[ORVANE_SKY_MAX_COLOURS];
    uint8_t* const slots[3] = {maps.get(), maps.get() + ORVANE_SKY_MAX_MAP_BYTES,
                               maps.get() + 2 * ORVANE_SKY_MAX_MAP_BYTES};
    orvane_sky_motion_rules slot;
    orvane_sky_asset view;
    // This second reader must accept whatever the open above accepted. Its destinations have
    // exactly the maximum sizes, three map slots sharing one block.
    check(orvane_sky_asset_read(&s, &slot, tiles.get(), palette, slots, &view) == 1);
    check(view.tile_bytes <= ORVANE_SKY_MAX_TILE_BYTES && view.colour_count <= ORVANE_SKY_MAX_COLOURS);
    if (out) {
        // A decoded sky must also run: one resolve of every controller's program.
        orvane_sky_motion state{};
        orvane_sky_motion_input input{};
        // The sine table is all zeros but has the full required length; init has to fill the state
        // before the tick.
        std::vector<int32_t> sine(ORVANE_SKY_MOTION_SINE_LENGTH, 0);
        check(orvane_sky_motion_init(&state, &rules, &input, sine.data(), sine.size()) == 1);
        check(orvane_sky_motion_tick(&state, &rules, &input, sine.data(), sine.size()) == 1);
    }
}

void fuzz_ambient(const orvane_asset_pack_section& s, const std::vector<uint8_t>& payload) {
    auto view = std::make_unique<orvane_ambient_asset>();
    if (orvane_ambient_asset_open(&s, view.get()) != 1) return;
    check(orvane_ambient_rules_valid(view.get()) == 1);
    check(inside(view->patch_data, view->patch_data_size, payload));
    // Unlike patch_data, which points into the payload, these two must point at the view's own
    // copies.
    check(view->lanes == view->lane_copies && view->patches_b == view->patch_b_copies);
}

// Takes the section by value and uses it as a one-entry section table, so the loader runs without
// a pack image being opened.
void fuzz_actors(orvane_asset_pack_section s) {
    orvane_asset_pack pack{};
    pack.sections = &s;
    pack.section_count = 1;
    auto actors = std::make_unique<orvane_course_actors>();
    orvane_course_actor_lists lists{};
    const int status = orvane_course_actors_load(&pack, s.content_id, actors.get(), &lists);
    check(status == 0 || status == 3);
    if (status != 0) return;
    // These bounds are checked before the loop below indexes lists.props by prop_count.
    check(lists.prop_count <= ORVANE_COURSE_PROPS_MAX && lists.lava_bubble_count <= ORVANE_HAZARD_FAMILY_MAX &&
          lists.dolmar_count <= ORVANE_HAZARD_FAMILY_MAX && lists.crab_count <= ORVANE_HAZARD_FAMILY_MAX &&
          lists.mouse_count <= ORVANE_HAZARD_FAMILY_MAX && lists.falling_star_count <= ORVANE_HAZARD_FAMILY_MAX);
    for (uint64_t i = 0; i < lists.prop_count; ++i) {
        orvane_course_prop again;
        const orvane_course_prop& p = lists.props[i];
        // Each loaded prop must be accepted again when initialised from its own fields.
        check(orvane_course_prop_init(&again, p.x_q16, p.y_q16, p.code, uint16_t(p.scale), p.art_frame) == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    const std::vector<uint8_t> payload(data + 2, data + size);
    orvane_asset_pack_section s{};
    s.content_id = 1;
    // Keeps versions within 0 to 7; a byte of 0x0B gives 3.
    s.version = data[1] & 7u;
    s.flags = 3;
    s.entry_word = 1;
    s.data = payload.empty() ? nullptr : payload.data();
    s.size = payload.size();
    switch (selector % 3) {
        case 0:
            s.kind = 9;
            fuzz_sky(s);
            break;
        case 1:
            s.kind = 84;
            fuzz_ambient(s, payload);
            break;
        default:
            // The quotient picks the kind because the remainder already picked the reader:
            // selector 38 gives index 12, kind 77, and 41 wraps round to index 0, kind 28.
            s.kind = kActorKinds[(selector / 3) % (sizeof kActorKinds / sizeof kActorKinds[0])];
            fuzz_actors(s);
            break;
    }
    return 0;
}
