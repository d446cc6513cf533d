// Race physics and kart rules: the course's physics profile and chase rig, each racer's kart, a
// driver's rules scaled by the driver's and kart's stat multipliers, and the rival line-up.
#include <cstdio>
#include <cstring>

#include "base/message.h"
#include "course3d_format/driver_kart_3d.h"
#include "course3d_format/kart_assets.h"
#include "host3d/course_host_internal.h"
#include "pack/driver_motion.h"
#include "race3d/replay_verify.h"
#include "render3d/chase_camera.h"

namespace host3d {

namespace {

// An empty roster contains nobody, so rival_drivers checks roster_count before it treats a miss as
// a reason to drop a driver.
bool in_roster(const orvane_course_3d_host* h, uint32_t id) {
    for (uint64_t i = 0; i < h->roster_count; ++i)
        if (h->roster[i] == id) return true;
    return false;
}

bool in_list(const uint32_t list[8], uint32_t id) {
    for (uint32_t j = 0; j < 8; ++j)
        if (list[j] == id) return true;
    return false;
}

// Mixes the bits so that even the lowest one depends on the whole seed and id. Unsigned
// wrap-around is part of the mix, and the same pair always gives the same value.
uint32_t rival_hash(uint32_t seed, uint32_t id) {
    uint32_t h = seed ^ (id * 0x9E3779B9u);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

// Builds the profile, rules and camera rig in locals and stores them in the host only after every
// step has succeeded. A failure therefore leaves the previous physics whole.
int load_physics(orvane_course_3d_host* h, uint32_t profile_id, uint32_t physics_class) {
    if (physics_class > 2) return 0;
    orvane_mesh_kart_profile profile{};
    if (!orvane_mesh_kart_profile_asset_load(h->pack, profile_id, &profile)) return 0;
    orvane_mesh_kart_stats stats{};
    orvane_mesh_kart_stat_levels(&profile, 0, nullptr, &stats);
    orvane_mesh_kart_rules rules{};
    if (!orvane_mesh_kart_rules_resolve(&profile, physics_class, &stats, &rules)) return 0;
    orvane_course_3d_chase_info chase{};
    if (!orvane_course_3d_chase(&h->course, &chase, nullptr, 0)) return 0;
    if (!orvane_mesh_kart_rules_scale_body(&rules, chase.kart_scale)) return 0;
    // The chase values are 16.16 fixed point: 0x18000 becomes 1.5, and 0x10000 becomes 1.0.
    const double eye[3] = {chase.eye[0] / 65536.0, chase.eye[1] / 65536.0, chase.eye[2] / 65536.0};
    const double target[3] = {chase.target[0] / 65536.0, chase.target[1] / 65536.0, chase.target[2] / 65536.0};
    const double scale = chase.kart_scale / 65536.0;
    const bool authored = chase.has_camera != 0;
    orvane_render_chase_offsets rig{};
    if (!orvane_render_chase_rig(&rig, authored ? eye : nullptr, authored ? target : nullptr, scale)) return 0;
    h->chase = chase;
    h->kart_scale = scale;
    // A course without its own camera at a scale of exactly 1.0 stores zeroed offsets; an authored
    // camera or another scale stores the computed rig.
    h->chase_rig = !authored && chase.kart_scale == 0x10000 ? orvane_render_chase_offsets{} : rig;
    h->kart_profile = profile;
    h->base_rules = rules;
    h->physics_class = physics_class;
    return 1;
}

// Gives each racer slot a kart id. All slots are zeroed first, so slots past `count`, and those
// after a failure, hold 0 and not a kart from an earlier race.
int resolve_karts(orvane_course_3d_host* h, const uint32_t* drivers, uint32_t count) {
    for (uint32_t& kart : h->racer_karts) kart = 0;
    if (count > ORVANE_COURSE_3D_HOST_RACERS) count = ORVANE_COURSE_3D_HOST_RACERS;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kart = 0;
        // Only the first four slots can belong to local players with a kart choice. A choice of 0
        // means none, and the driver's default is used.
        if (i < 4 && i < h->local_count && h->karts.kart[i] != 0)
            kart = h->karts.kart[i];
        else
            kart = orvane_kart_3d_default(h->pack, drivers[i]);
        orvane_kart_3d_row row{};
        // A kart of 0 is accepted without a lookup, but any other id must exist in the pack.
        if (kart != 0 && !orvane_kart_3d_find(h->pack, kart, &row)) {
            tova_message(h->error, sizeof h->error, "3D course=%u driver=%u: kart %u is missing", h->course.course_id,
                         drivers[i], kart);
            return 0;
        }
        h->racer_karts[i] = kart;
    }
    return 1;
}

int scaled_rules(orvane_course_3d_host* h, uint32_t driver, uint32_t kart, orvane_mesh_kart_rules* out) {
    // The one rule the replay verifier shares: the host's profile and class, the course's scale.
    return orvane_mesh_driver_kart_rules(h->pack, h->kart_profile.profile_id, h->physics_class, driver, kart,
                                         h->chase.kart_scale, out, nullptr, 0);
}

// Builds the line-up with the player in slot 0 and seven rivals after it. `out` is written only on
// success.
int rival_drivers(orvane_course_3d_host* h, uint32_t seed, uint32_t out[8]) {
    const uint32_t player = h->driver;
    orvane_driver_3d_row player_row{};
    // A player with a row in the driver table uses its donor's rival list; others use their own
    // id.
    const uint32_t donor = orvane_driver_3d_find(h->pack, player, &player_row) ? player_row.donor_driver : player;
    uint32_t list[8] = {};
    if (!orvane_recovered_pack_rival_driver_ids(h->pack, donor, list)) return 0;
    list[0] = player;

    orvane_driver_3d_row rows[64];
    const size_t row_count = orvane_driver_3d_list(h->pack, rows, 64);
    const bool roster = h->roster_count != 0;
    for (size_t r = 0; r < row_count; ++r) {
        const orvane_driver_3d_row& row = rows[r];
        if ((row.flags & 1u) == 0 || row.driver_id == player || (roster && !in_roster(h, row.driver_id))) continue;
        // The low hash bit admits about half of the candidates for a given seed, so the line-up
        // varies between seeds but repeats for the same one.
        if ((rival_hash(seed, row.driver_id) & 1u) == 0) continue;
        for (uint32_t j = 1; j < 8; ++j) {
            // The driver takes the first rival slot held by its donor. With one copy of the donor
            // in the list, a later row with the same donor finds no slot left.
            if (list[j] != row.donor_driver) continue;
            list[j] = row.driver_id;
            break;
        }
    }
    if (roster) {
        for (uint32_t j = 1; j < 8; ++j) {
            // A rival stays if it is in the roster, is not the player and does not repeat an
            // earlier rival slot.
            bool keep = in_roster(h, list[j]) && list[j] != player;
            for (uint32_t k = 1; keep && k < j; ++k) keep = list[k] != list[j];
            if (keep) continue;
            uint32_t pick = 0;
            // A roster driver with the same donor is preferred, then the first unused roster
            // entry. in_list looks at all eight slots, so the pick also cannot repeat a later one.
            // An id of 0 means nothing was found.
            for (size_t r = 0; r < row_count && pick == 0; ++r)
                if (rows[r].donor_driver == list[j] && in_roster(h, rows[r].driver_id) &&
                    !in_list(list, rows[r].driver_id))
                    pick = rows[r].driver_id;
            for (uint64_t k = 0; k < h->roster_count && pick == 0; ++k)
                if (!in_list(list, h->roster[k])) pick = h->roster[k];
            // The seven rivals must be distinct roster drivers other than the player, so a roster
            // of five, for instance, ends here.
            if (pick == 0) return 0;
            list[j] = pick;
        }
    }
    std::memcpy(out, list, sizeof list);
    return 1;
}

}  // namespace host3d
