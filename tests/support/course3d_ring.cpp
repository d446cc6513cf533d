/*
 * Builds a course variant in a fixed order: fixture entries, table edit, mode mask, pack image,
 * then the course and rules readers over that image. The result lives on the heap because the
 * readers are handed the address of its own pack view, which must not move.
 */
#include "support/course3d_ring.h"

#include "course3d_format/kart_assets.h"
#include "support/le_bytes.h"

std::unique_ptr<course3d_ring_under_test> course3d_ring(const std::function<void(c3d_course&)>& edit, uint32_t modes,
                                                        const course3d_fixture_options& options) {
    auto r = std::make_unique<course3d_ring_under_test>();
    std::vector<raw_pack_entry> entries = course3d_fixture_entries(options);
    if (edit || modes) {
        c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
        if (edit) edit(c);
        // Applied after `edit`, so a given mask overrides one the edit wrote.
        if (modes) {
            c.set_word("META", 0, 3, modes);
            le_put32(c3d_entry(entries, 100, COURSE3D_FIXTURE_ID)->payload, 28, modes);
        }
        c3d_store(entries, c);
    }
    c3d_pack_build(entries, r->pack);
    r->opened = orvane_course_3d_open(&r->pack.view, COURSE3D_FIXTURE_ID, &r->course, nullptr, 0) == 1;
    if (orvane_mesh_kart_rules_asset_load(&r->pack.view, COURSE3D_FIXTURE_ID, &r->rules) != 1) r->opened = false;
    return r;
}

void course3d_ring_crossing_route(c3d_course& c) {
    constexpr int32_t corners[4][2] = {{13, 13}, {13, -13}, {-13, -13}, {-13, 13}};
    for (uint32_t n = 0; n < 4; ++n) {
        // Negative metres wrap to two's complement 16.16 words: -13 becomes 0xFFF30000.
        c.set_word("RTND", n, 0, static_cast<uint32_t>(corners[n][0] * 0x10000));
        c.set_word("RTND", n, 1, static_cast<uint32_t>(corners[n][1] * 0x10000));
    }
    for (uint32_t g = 0; g < c.rows("CPNT"); ++g) c.set_word("CPNT", g, 9, 10 * 0x10000);
}
