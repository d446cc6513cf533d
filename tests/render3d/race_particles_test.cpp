/*
 * Checks the particle state's own workings: its generated textures, the tick rule, the two rings,
 * and the conversion of marks and particles into draw instances. Most tests place a mark or
 * particle by hand, because exact ages, sizes and colours are then known. A step has to come
 * first, as it builds the textures and sets the tick that ages are measured from. After a reset
 * the tests step again before appending.
 */
#include "render3d/race_particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "base/fnv.h"
#include "render3d/kart_fx_pack.h"
#include "render3d/vfx_test_karts.h"
#include "support/effect_payloads.h"
#include "support/golden_pictures.h"
#include "support/hud_payloads.h"
#include "support/model_payloads.h"

namespace {

// The mark count is the return value; the two other outputs may be null.
uint32_t marks(const orvane_render_vfx& s) { return orvane_render_vfx_counts(&s, nullptr, nullptr); }

// Returns the ring position from before the step, which vfx_since needs to count what that step
// spawned.
uint32_t step_one(orvane_render_vfx& s, uint32_t tick, uint32_t switches, const orvane_render_vfx_kart& k) {
    const uint32_t before = s.next_particle;
    EXPECT_EQ(orvane_render_vfx_step(&s, tick, switches, 0, &k, 1), 1);
    return before;
}

TEST(RaceParticles, BuiltInTexturesAreOpaqueAndPinned) {
    auto s = vfx_fresh();
    // A step without karts or switches is enough to build the textures.
    ASSERT_EQ(orvane_render_vfx_step(s.get(), 0, 0, 0, nullptr, 0), 1);
    ASSERT_EQ(s->built, 1);
    // One binary PPM per texture, hashed.
    uint32_t hash = TOVA_FNV1A32_OFFSET;
    for (uint32_t t = 0; t < ORVANE_RENDER_VFX_TEXTURES; ++t) {
        std::string ppm = "P6\n32 32\n255\n";
        for (uint32_t px : s->textures[t]) {
            EXPECT_EQ(px >> 24, 0xFFu) << t;
            // The picture stores red, green and blue only, so the hash would miss a wrong alpha;
            // the line above checks it separately.
            ppm.push_back(char(px >> 16));
            ppm.push_back(char(px >> 8));
            ppm.push_back(char(px));
        }
        // The hash runs on through all textures, so their order counts as well as their pixels.
        hash = tova_fnv1a32_update(hash, ppm.data(), ppm.size());
        EXPECT_EQ(golden_picture_keep("particle texture " + std::to_string(t), s->textures[t], 32, 32, 32), 1);
        EXPECT_EQ(s->meshes[t].materials->flags, t < 4 ? 0x84u : 0x44u) << t;
        EXPECT_EQ(s->meshes[t].materials->texture.width, 32);
    }
    // Corners of the puff lie outside the disc; the mark's edge is lightly darkened.
    EXPECT_EQ(s->textures[2][0], 0xFF000000u);
    EXPECT_EQ(s->textures[8][0], 0xFFF6F6FBu);
    // Mark meshes start at -1 and are scaled by half sizes, while particle meshes start at -0.5
    // and are scaled by the full size.
    EXPECT_EQ(s->meshes[8].vertices[0].position[0], -1.0);
    EXPECT_EQ(s->meshes[0].vertices[0].position[2], -0.5);
    EXPECT_TRUE(same_picture("the particle textures", hash, 3540038959u));
}


TEST(RaceParticles, StepRepeatsJumpsAndTheFullRing) {
    auto s = vfx_fresh();
    orvane_render_vfx_kart k = vfx_kart_at(0);
    k.drift = 1;
    k.tier = 2;
    for (uint32_t tick = 1; tick <= 8; ++tick) {
        k.position[0] = tick * 0.3;
        step_one(*s, tick, 7, k);
    }
    ASSERT_GT(vfx_live(*s), 0u);
    ASSERT_GT(marks(*s), 0u);
    auto copy = std::make_unique<orvane_render_vfx>();
    // A snapshot of the whole state, so the repeated tick is checked against every byte and not
    // just the counts.
    std::memcpy(copy.get(), s.get(), sizeof *s);
    // Tick 8 was already stepped; doing it again must neither age nor emit anything.
    ASSERT_EQ(orvane_render_vfx_step(s.get(), 8, 7, 0, &k, 1), 1);
    EXPECT_EQ(std::memcmp(copy.get(), s.get(), sizeof *s), 0);
    // A jump clears both rings before this tick's emission.
    ASSERT_EQ(orvane_render_vfx_step(s.get(), 10, 0, 0, &k, 1), 1);
    EXPECT_EQ(vfx_live(*s), 0u);
    EXPECT_EQ(marks(*s), 0u);
    EXPECT_EQ(s->live_particles, 0u);
    EXPECT_EQ(orvane_render_vfx_step(nullptr, 1, 0, 0, nullptr, 0), 0);
    // A kart count of 1 without an array is refused, while a count of 0 with null is fine.
    EXPECT_EQ(orvane_render_vfx_step(s.get(), 11, 0, 0, nullptr, 1), 0);

    // 769 particles: the last overwrites slot 0 and the count stays 768.
    orvane_render_vfx_reset(s.get());
    EXPECT_EQ(vfx_live(*s), 0u);
    // Each lifetime serves as a label. Particle 769 wraps round to slot 0 and replaces label 1,
    // leaving slot 1 as the next to fill.
    for (uint32_t i = 0; i < 769; ++i) render_vfx_new_particle(s.get(), 0)->lifetime = uint16_t(i + 1);
    EXPECT_EQ(s->live_particles, 768u);
    EXPECT_EQ(s->next_particle, 1u);
    EXPECT_EQ(s->particles[0].lifetime, 769);
}

TEST(RaceParticles, AppendDrawsMarksByAgeFadesAndHidesNearViews) {
    auto s = vfx_fresh();
    ASSERT_EQ(orvane_render_vfx_step(s.get(), 1000, 0, 0, nullptr, 0), 1);
    orvane_render_vfx_mark* m = render_vfx_new_mark(s.get());
    m->direction[1] = 1;
    m->normal[2] = 1;
    m->half_length = 0.5f;
    m->half_width = 0.09f;
    const struct {
        uint32_t age;
        int stage;  // -1 not drawn
    } ages[] = {{0, 0}, {149, 0}, {150, 1}, {199, 1}, {200, 2}, {249, 2}, {250, 3}, {299, 3}, {300, -1}};
    orvane_render_instance out[8];
    for (const auto& a : ages) {
        // The state stands at tick 1000, so the birth tick sets the age without further steps, and
        // the oldest case is still a valid 700.
        m->birth_tick = 1000 - a.age;
        const size_t n = orvane_render_vfx_append(s.get(), 0, nullptr, 0, out, 8);
        if (a.stage < 0) {
            EXPECT_EQ(n, 0u) << a.age;
            continue;
        }
        ASSERT_EQ(n, 1u) << a.age;
        EXPECT_EQ(out[0].mesh, &s->meshes[8 + a.stage]) << a.age;
    }
    // x column = (normal x direction) * half-width, y = direction * half-length.
    m->birth_tick = 1000;
    ASSERT_EQ(orvane_render_vfx_append(s.get(), 0, nullptr, 0, out, 8), 1u);
    // The normal (0, 0, 1) crossed with the direction (0, 1, 0) is (-1, 0, 0), hence the minus
    // sign before the half-width.
    EXPECT_FLOAT_EQ(float(out[0].transform[0][0]), -0.09f);
    EXPECT_FLOAT_EQ(float(out[0].transform[1][1]), 0.5f);
    EXPECT_EQ(out[0].transform[2][2], 1.0);
    orvane_render_vfx_reset(s.get());
    ASSERT_EQ(orvane_render_vfx_step(s.get(), 1000, 0, 1, nullptr, 0), 1);

    // Fade: lifetime 2 none, lifetime 3 (1 - t)^1.2, at a presentation fraction of 0.
    const struct {
        uint16_t lifetime, age;
        uint32_t tint;
    } fades[] = {
        {2, 1, 0xFFC08040},
        {3, 1, uint32_t(0xFF000000u | (std::lround(0xC0 * std::pow(2.0 / 3, 1.2)) << 16) | (std::lround(0x80 * std::pow(2.0 / 3, 1.2)) << 8) | std::lround(0x40 * std::pow(2.0 / 3, 1.2)))},
    };
    for (const auto& f : fades) {
        // Removes the previous case's particle, so exactly one instance is expected each time.
        orvane_render_vfx_reset(s.get());
        ASSERT_EQ(orvane_render_vfx_step(s.get(), 1000, 0, 1, nullptr, 0), 1);
        orvane_render_vfx_particle* p = render_vfx_new_particle(s.get(), 8);
        p->lifetime = f.lifetime;
        p->age = f.age;
        p->size = 0.5f;
        p->colour = 0xC08040;
        ASSERT_EQ(orvane_render_vfx_append(s.get(), 0, nullptr, 0, out, 8), 1u);
        EXPECT_EQ(out[0].tint_argb, f.tint) << f.lifetime;
        EXPECT_EQ(out[0].billboard, 1u);
        EXPECT_EQ(out[0].billboard_scale[0], 0.5);
    }
    // Size 0.1: invisible 0.5 units from a view, unchanged 3 units from every view.
    orvane_render_vfx_reset(s.get());
    ASSERT_EQ(orvane_render_vfx_step(s.get(), 1000, 0, 1, nullptr, 0), 1);
    orvane_render_vfx_particle* p = render_vfx_new_particle(s.get(), 8);
    // A lifetime of 2 has no fade, so a change in the result can only come from the distance to a
    // view.
    p->lifetime = 2;
    p->size = 0.1f;
    p->colour = 0xFFFFFF;
    orvane_render_view views[2]{};
    views[0].position[0] = 3;
    views[1].position[1] = -3;
    ASSERT_EQ(orvane_render_vfx_append(s.get(), 0, views, 2, out, 8), 1u);
    EXPECT_EQ(out[0].tint_argb, 0xFFFFFFFFu);
    // The other view is still 3 units away: one near view is enough to drop the particle from the
    // shared list.
    views[1].position[1] = 0.5;
    EXPECT_EQ(orvane_render_vfx_append(s.get(), 0, views, 2, out, 8), 0u);

    // Shade instances first, then every particle; the capacity stops the append.
    views[1].position[1] = -3;
    // A shaded particle gives two instances, the shade with mesh 5 and the particle with mesh 0.
    p->shade = 2;
    ASSERT_EQ(orvane_render_vfx_append(s.get(), 0, views, 2, out, 8), 2u);
    EXPECT_EQ(out[0].mesh, &s->meshes[5]);
    EXPECT_EQ(out[0].tint_argb, 0xFFFFFFFFu);
    EXPECT_EQ(out[1].mesh, &s->meshes[0]);
    // Room for one instance leaves the shade alone, and the return value is the number written.
    EXPECT_EQ(orvane_render_vfx_append(s.get(), 0, views, 2, out, 1), 1u);
    // A style the state has no set for is skipped.
    p->style = 1;
    // The shade disappears together with its particle.
    EXPECT_EQ(orvane_render_vfx_append(s.get(), 0, views, 2, out, 8), 0u);
}

TEST(RaceParticles, BadKartRecordsClearTheirSlot) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double size_scale, speed_ratio, size_unit;
    } cases[] = {{"size scale 4.5", 4.5, 1, 1}, {"speed ratio NaN", 1, nan, 1}, {"size unit 0", 1, 1, 0}};
    // Each case spoils one field of an otherwise good record, so each range check is tested by
    // itself.
    for (const auto& c : cases) {
        auto s = vfx_fresh();
        orvane_render_vfx_kart k = vfx_kart_at(0);
        k.drift = 1;
        k.tier = 3;
        // A good tick first makes the slot valid; otherwise its clearing could not be observed.
        step_one(*s, 1, 7, k);
        ASSERT_EQ(s->slots[0].valid, 1) << c.name;
        k.size_scale = c.size_scale;
        k.speed_ratio = c.speed_ratio;
        k.size_unit = c.size_unit;
        // The step still reports success, so one bad record costs that kart its effects but does
        // not fail the call.
        const uint32_t before = step_one(*s, 2, 7, k);
        EXPECT_EQ(vfx_since(*s, before).total, 0u) << c.name;
        EXPECT_EQ(s->slots[0].valid, 0) << c.name;
    }
}

}  // namespace
