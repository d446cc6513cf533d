/*
 * Checks what the race particle state emits for given kart records, tick by tick. Each test steps
 * a fresh state with consecutive ticks, since the state remembers the previous tick of a kart, and
 * counts the particles spawned after a saved ring position. Several tests run both with the
 * built-in look and with the effect set of styled_set, because the set changes which particles
 * appear. The last test runs a long script twice and compares a hash of the drawn instances and
 * the raw state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/fnv.h"
#include "render3d/kart_fx_pack.h"
#include "render3d/vfx_test_karts.h"
#include "render3d/race_particles.h"
#include "support/effect_payloads.h"
#include "support/hud_payloads.h"
#include "support/model_payloads.h"

namespace {

// The id the set is stored under in the pack and opened by; both uses have to agree.
constexpr uint32_t kSet = 0x51600001;

// Remembers the ring position before stepping, so that only this tick's particles are counted and
// not those still alive from earlier ticks.
vfx_spawned step(orvane_render_vfx& s, uint32_t tick, uint32_t switches, const orvane_render_vfx_kart& k) {
    const uint32_t before = s.next_particle;
    EXPECT_EQ(orvane_render_vfx_step(&s, tick, switches, 0, &k, 1), 1);
    return vfx_since(s, before);
}

// An effect set with styles 0 to 5 (style 1 without sparkle mode).
struct styled_set {
    // Kept beside the opened set; the destructor body closes the set before this member is
    // released.
    kart_fx_pack pack;
    orvane_mesh_fx_set* set = nullptr;
    styled_set() {
        hud_fx_set_spec spec;
        spec.styles.clear();
        // Style i names material 0x51600100 + i, which the loop below has to supply. Only style 0
        // has its last field set to 1.
        for (uint32_t i = 0; i < 6; ++i) spec.styles.push_back({i, 0x51600100 + i, 1, i == 0 ? 1u : 0u});
        // The course emitter test relies on the first six numbers: row 9, style 2, one firing in
        // 30 ticks, three particles, lifetime 20, and size 0x8000 / 65536 = 0.5.
        spec.emitters = {{9, 2, 30, 3, 20, 0x8000, 0, 0, 0, 0x10000, 0x1000, 0, 0x4000, 0xFFFFFFFF}};
        pack.add(ORVANE_KIND_EFFECT_SET, kSet, hud_fx_set_payload(spec));
        pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600010, mtl1_payload(0xFFFFFFFF, 0, effect_direct_image(2, 2)));
        pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600020, mtl1_payload(0xFFFFFFFF, 0, effect_direct_image(2, 2)));
        for (uint32_t i = 0; i < 6; ++i)
            pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600100 + i, mtl1_payload(0xFFFFFFFF, 0, effect_direct_image(4, 4)));
        EXPECT_EQ(orvane_mesh_fx_set_open(pack.get(), kSet, &set, nullptr, 0), 1);
    }
    // The particle state only gets a pointer to the set, so a styled_set has to outlive the steps
    // that use it.
    ~styled_set() { orvane_mesh_fx_set_close(set); }
};

TEST(ParticleEmission, DriftSparksLandingPuffsAndSwitches) {
    styled_set styled;
    for (const orvane_mesh_fx_set* art : {static_cast<const orvane_mesh_fx_set*>(nullptr),
                                          static_cast<const orvane_mesh_fx_set*>(styled.set)}) {
        const bool with_set = art != nullptr;
        auto s = vfx_fresh();
        orvane_render_vfx_set_art(s.get(), art);
        orvane_render_vfx_kart k = vfx_kart_at(0);
        k.drift = 1;
        k.tier = 2;
        const vfx_spawned drift = step(*s, 1, ORVANE_RENDER_VFX_DRIFT_SPARKS, k);
        // The set trades the eight sparks for four glows, so the total falls from 10 to 6.
        EXPECT_EQ(drift.glows, with_set ? 2u + 4u : 2u) << with_set;  // styled sparks are style-1 glows
        EXPECT_EQ(drift.sparks, with_set ? 0u : 8u) << with_set;
        EXPECT_EQ(drift.total, with_set ? 6u : 10u) << with_set;
        EXPECT_EQ(vfx_live(*s), drift.total);

        // Landing after 13 airborne ticks; after 12 nothing.
        for (uint32_t airborne : {12u, 13u}) {
            // Clears the particles of the previous round, so that both lengths start from the same
            // state.
            orvane_render_vfx_reset(s.get());
            orvane_render_vfx_kart air = vfx_kart_at(0);
            air.grounded = 0;
            uint32_t tick = 100;
            // The ticks have to follow one another, because a jump clears the rings. For 13
            // airborne ticks these are 100 to 112, and the landing falls on 113.
            for (uint32_t i = 0; i < airborne; ++i) step(*s, tick++, 7, air);
            air.grounded = 1;
            const vfx_spawned landing = step(*s, tick, 7, air);
            EXPECT_EQ(landing.puffs, airborne == 13 ? (with_set ? 8u : 10u) : 0u) << airborne << " " << with_set;
        }

        // Switch 4 off: no smoke, marks, dust, spray or puffs.
        orvane_render_vfx_reset(s.get());
        orvane_render_vfx_kart trails = vfx_kart_at(0);
        trails.drift = 1;
        trails.loose_ground = 1;
        trails.spray_ground = 1;
        for (uint32_t tick = 1; tick < 40; ++tick) {
            trails.position[0] = tick * 0.3;
            // The kart is airborne for ticks 15 to 19 and 35 to 39 and lands on tick 20, so a
            // landing happens with the switch off too.
            trails.grounded = tick % 20 != 0 && tick % 20 > 14 ? 0 : 1;
            EXPECT_EQ(step(*s, tick, 3, trails).puffs, 0u) << tick;
        }
        EXPECT_EQ(orvane_render_vfx_counts(s.get(), nullptr, nullptr), 0u);
    }
}

TEST(ParticleEmission, BoostStartAfterATierThreeDrift) {
    auto s = vfx_fresh();
    orvane_render_vfx_kart k = vfx_kart_at(0);
    k.drift = -1;
    k.tier = 3;
    // This tick records the drift and its tier in the kart's slot; the next one needs them to see
    // a tier 3 drift end in a boost.
    step(*s, 1, 3, k);
    k.drift = 0;
    k.boosting = 1;
    const vfx_spawned boost = step(*s, 2, 3, k);
    // Flash, 20 burst sparks, 2 x 2 flames, 2 exhaust glows, the rear glow and the boost flash.
    EXPECT_EQ(boost.sparks, 20u);
    EXPECT_EQ(boost.flames, 4u);
    EXPECT_EQ(boost.glows, 5u);
    // The sum is 20 sparks, 4 flames and 5 glows. On the following tick the burst and the two
    // flashes are gone: 29 - 20 - 2 = 7.
    EXPECT_EQ(boost.total, 29u);
    // Boosting on: only the flames and glows.
    EXPECT_EQ(step(*s, 3, 3, k).total, 7u);
    // Wind streaks only with own views.
    k.own_views = 1;
    EXPECT_EQ(step(*s, 4, 3, k).sparks, 2u);
}

TEST(ParticleEmission, TyreMarksNeedSegmentsWithinLimits) {
    styled_set styled;
    // The distances sit close to both ends of the accepted range: 0.019 is too short and 0.02 is
    // enough, 2.49 still counts and 2.6 does not.
    const struct {
        double move;
        uint32_t marks;  // after the second drifting tick
    } cases[] = {{0.01, 0}, {0.019, 0}, {0.02, 2}, {0.5, 2}, {2.49, 2}, {2.6, 0}};
    for (const auto& c : cases) {
        for (bool with_set : {false, true}) {
            auto s = vfx_fresh();
            orvane_render_vfx_set_art(s.get(), with_set ? styled.set : nullptr);
            orvane_render_vfx_kart k = vfx_kart_at(0);
            k.drift = 1;
            // The first drifting tick has no earlier position to draw from and only provides the
            // start of the segment.
            step(*s, 1, 4, k);
            k.position[0] = c.move;
            step(*s, 2, 4, k);
            // With the effect set no marks are laid at any distance.
            EXPECT_EQ(orvane_render_vfx_counts(s.get(), nullptr, nullptr), with_set ? 0u : c.marks)
                << c.move << " " << with_set;
        }
    }
    // Loose ground leaves dust instead of marks.
    auto s = vfx_fresh();
    orvane_render_vfx_kart k = vfx_kart_at(0);
    k.drift = 1;
    k.loose_ground = 1;
    step(*s, 1, 4, k);
    // A move of 0.5 gave two marks above, so the zero here is due to the loose ground.
    k.position[0] = 0.5;
    step(*s, 2, 4, k);
    EXPECT_EQ(orvane_render_vfx_counts(s.get(), nullptr, nullptr), 0u);
}

TEST(ParticleEmission, CourseEmitterFiresOnItsPhase) {
    styled_set styled;
    auto s = vfx_fresh();
    orvane_render_vfx_set_art(s.get(), styled.set);
    const orvane_fx_emitter* row = orvane_fx_set_emitter(orvane_mesh_fx_set_rows(styled.set), 9);
    ASSERT_NE(row, nullptr);
    const double zone[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(orvane_render_vfx_emit(s.get(), row, zone, 1, 1), 0u);  // inactive
    for (uint32_t tick = 0; tick < 100; ++tick) {
        // No switches and no karts, so the emitter is the only source of particles and ring
        // movement in this loop.
        ASSERT_EQ(orvane_render_vfx_step(s.get(), tick, 0, 0, nullptr, 0), 1);
        const uint32_t random = s->random;
        const uint32_t n = orvane_render_vfx_emit(s.get(), row, zone, 1, 1);
        // With these arguments the row fires when tick + 1 is a multiple of its period of 30.
        const bool fires = tick == 29 || tick == 59 || tick == 89;
        EXPECT_EQ(n, fires ? 3u : 0u) << tick;
        if (fires) {
            // Three particles are spawned, yet the random state ends up changed by a single
            // flipped bit.
            EXPECT_EQ(s->random, random ^ 2u);
            // next_particle is the slot to be filled next, so the newest particle lies one before
            // it. Adding 767 steps back without going below zero: 0 gives 767, whereas an unsigned
            // 0 - 1 would give 255 after the remainder.
            const orvane_render_vfx_particle& p = s->particles[(s->next_particle + 767) % 768];
            EXPECT_EQ(p.slot, 8);
            EXPECT_EQ(p.style, 2);
            EXPECT_EQ(p.lifetime, 20);
            EXPECT_FLOAT_EQ(p.size, 0.5f);
        }
    }
    const double* none = nullptr;
    EXPECT_EQ(orvane_render_vfx_emit(s.get(), row, none, 1, 1), 0u);
}

// 600 ticks of scripted karts: drifting through every tier, boosting, airborne runs, loose and
// spray ground and own views, with and without the effect set.
uint32_t scripted_run(const orvane_mesh_fx_set* art, orvane_render_vfx* s) {
    // Has to come before the set is attached, or it would erase that pointer. It also gives both
    // runs identical starting bytes for the later memcmp.
    std::memset(s, 0, sizeof *s);
    orvane_render_vfx_set_art(s, art);
    uint32_t hash = TOVA_FNV1A32_OFFSET;
    std::unique_ptr<orvane_render_instance[]> out(new orvane_render_instance[2048]);
    orvane_render_view view{};
    for (uint32_t tick = 1; tick <= 600; ++tick) {
        orvane_render_vfx_kart karts[3];
        for (uint32_t i = 0; i < 3; ++i) {
            karts[i] = vfx_kart_at(tick * 0.3 + i * 4);
            karts[i].position[1] = i * 3.0;
            // The direction changes every 40 ticks and differs between karts: on tick 1 they have
            // -1, 0 and 1.
            karts[i].drift = int8_t((tick / 40 + i) % 3) - 1;
            karts[i].tier = uint8_t((tick / 30) % 4);
            karts[i].boosting = (tick + i * 17) % 90 < 20;
            // Each kart is airborne for 15 of every 70 ticks, which is above the 12 that still
            // land without puffs.
            karts[i].grounded = (tick + i * 11) % 70 >= 15;
            karts[i].loose_ground = (tick / 100) % 2;
            karts[i].spray_ground = (tick / 150) % 2;
            karts[i].streak_flag = tick % 7 == 0;
            karts[i].own_views = i == 0 ? 1 : 0;
            karts[i].hidden_views = i == 2 ? 2 : 0;
        }
        orvane_render_vfx_step(s, tick, 7, 0, karts, 3);
        if (art) {
            const double zone[9] = {5, 5, 0, 1, 0, 0, 0, 0, 1};
            orvane_render_vfx_emit(s, orvane_fx_set_emitter(&art->rows, 9), zone, 7920, 1);
        }
        view.position[0] = tick * 0.3 - 6;
        view.position[2] = 2;
        // The second argument is a 16-bit fraction between ticks, spread out by the
        // multiplication: tick 7 gives 69811 & 0xFFFF = 4275.
        const size_t n = orvane_render_vfx_append(s, (tick * 9973) & 0xFFFF, &view, 1, out.get(), 2048);
        for (size_t i = 0; i < n; ++i) {
            // Only values are hashed. The mesh pointer in an instance leads into its own state, so
            // it would differ between the two runs.
            hash = tova_fnv1a32_update(hash, out[i].transform, sizeof out[i].transform);
            hash = tova_fnv1a32_update(hash, &out[i].tint_argb, sizeof out[i].tint_argb);
            hash = tova_fnv1a32_update(hash, out[i].billboard_scale, sizeof out[i].billboard_scale);
            hash = tova_fnv1a32_update(hash, &out[i].hidden_views, sizeof out[i].hidden_views);
        }
    }
    return hash;
}

TEST(ParticleEmission, SixHundredScriptedTicksRepeatExactly) {
    styled_set styled;
    for (const orvane_mesh_fx_set* art : {static_cast<const orvane_mesh_fx_set*>(nullptr),
                                          static_cast<const orvane_mesh_fx_set*>(styled.set)}) {
        auto a = vfx_fresh(), b = vfx_fresh();
        const uint32_t ha = scripted_run(art, a.get());
        const uint32_t hb = scripted_run(art, b.get());
        EXPECT_EQ(ha, hb);
        EXPECT_EQ(std::memcmp(a->particles, b->particles, sizeof a->particles), 0);
        EXPECT_EQ(std::memcmp(a->marks, b->marks, sizeof a->marks), 0);
        EXPECT_EQ(std::memcmp(a->slots, b->slots, sizeof a->slots), 0);
        // Two runs that spawned nothing would match as well; this rules that out.
        EXPECT_GT(a->live_particles, 0u);
    }
}

}  // namespace
