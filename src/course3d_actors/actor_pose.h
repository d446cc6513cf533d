// The pose of one actor instance with its family known when the code is built: the tick asks for
// it after every advance and the contacts and the floor follow ask again, so the family's tables,
// its offsets and its ground row are found at compile time, not through a switch per ask. Shared
// by the actor world's files only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "course3d_actors/actor_world.h"

namespace orvane_actor_pose_detail {

constexpr int32_t WORLD = 0x10000000;

inline bool fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
inline bool in_world(int64_t v) { return v >= -WORLD && v <= WORLD; }

// What a pose and a view read of one instance.
struct probe {
    int32_t sx, sy, cx, cy, h;
    uint8_t flags;
};

// Family F's member of a configuration or a world: both name their families alike.
template <uint32_t F, class T>
constexpr decltype(auto) member(T& x) {
    if constexpr (F == ORVANE_ACTOR_CRABS)
        return (x.crabs);
    else if constexpr (F == ORVANE_ACTOR_SNOWMEN)
        return (x.snowmen);
    else if constexpr (F == ORVANE_ACTOR_PENGUINS)
        return (x.penguins);
    else if constexpr (F == ORVANE_ACTOR_MICE)
        return (x.mice);
    else if constexpr (F == ORVANE_ACTOR_GULPAS)
        return (x.gulpas);
    else if constexpr (F == ORVANE_ACTOR_SEAGULLS)
        return (x.seagulls);
    else if constexpr (F == ORVANE_ACTOR_LAVA_BUBBLES)
        return (x.lava_bubbles);
    else if constexpr (F == ORVANE_ACTOR_DOLMARS)
        return (x.dolmars);
    else if constexpr (F == ORVANE_ACTOR_CANNONBALLS)
        return (x.cannonballs);
    else if constexpr (F == ORVANE_ACTOR_FANTELS)
        return (x.fantels);
    else if constexpr (F == ORVANE_ACTOR_ROCKS)
        return (x.rocks);
    else if constexpr (F == ORVANE_ACTOR_TEEPEES)
        return (x.teepees);
    else if constexpr (F == ORVANE_ACTOR_FALLING_STARS)
        return (x.falling_stars);
    else if constexpr (F == ORVANE_ACTOR_THUNDERCLOUDS)
        return (x.thunderclouds);
    else if constexpr (F == ORVANE_ACTOR_COMMON_PROPS)
        return (x.common_props);
    else if constexpr (F == ORVANE_ACTOR_GEARNOTS)
        return (x.gearnots);
    else if constexpr (F == ORVANE_ACTOR_ZEBBIN)
        return (x.zebbin);
    else {
        static_assert(F == ORVANE_ACTOR_PIER_FANTELS);
        return (x.pier_fantels);
    }
}

// The live records of family F in a world (crabs are a bare array counted apart).
template <uint32_t F>
const auto* live_records(const orvane_mesh_course_actors& w) {
    if constexpr (F == ORVANE_ACTOR_CRABS)
        return w.crabs;
    else
        return member<F>(w).records;
}
template <uint32_t F>
uint32_t live_count_of(const orvane_mesh_course_actors& w) {
    if constexpr (F == ORVANE_ACTOR_CRABS)
        return w.crab_count;
    else
        return member<F>(w).count;
}

constexpr bool prop_family(uint32_t f) {
    return f == ORVANE_ACTOR_ROCKS || f == ORVANE_ACTOR_TEEPEES || f == ORVANE_ACTOR_COMMON_PROPS ||
           f == ORVANE_ACTOR_GEARNOTS || f == ORVANE_ACTOR_ZEBBIN || f == ORVANE_ACTOR_PIER_FANTELS;
}

// Ground-offset row of a followed family, or -1.
constexpr int ground_slot(uint32_t f) {
    return f == ORVANE_ACTOR_CRABS      ? 0
           : f == ORVANE_ACTOR_PENGUINS ? 1
           : f == ORVANE_ACTOR_MICE     ? 2
           : f == ORVANE_ACTOR_GEARNOTS ? 3
                                        : -1;
}

template <uint32_t F>
probe probe_at(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w, uint32_t i) {
    const auto& now = live_records<F>(w)[i];
    const auto& placed = member<F>(c).records[i];
    if constexpr (F == ORVANE_ACTOR_THUNDERCLOUDS) {
        // A cloud's strike byte is its flags: always shown, active while it strikes.
        return {now.x, now.y, placed.x, placed.y, 0, now.strike};
    } else if constexpr (prop_family(F)) {
        return {now.x_q16, now.y_q16, placed.x_q16, placed.y_q16, now.height_q16, now.flags};
    } else if constexpr (F == ORVANE_ACTOR_SNOWMEN) {
        return {now.x, now.y, placed.x, placed.y, 0, now.flags};
    } else {
        return {now.x, now.y, placed.x, placed.y, now.height, now.flags};
    }
}

// Instance i's pose; false when it leaves the 32-bit range (or the world, on a followed floor).
template <uint32_t F>
bool pose_at(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w, uint32_t i,
             orvane_mesh_course_actor_pose* out) {
    const probe p = probe_at<F>(c, w, i);
    const int64_t s = c.metres_per_unit;
    int64_t ax, ay, az;
    if constexpr (F == ORVANE_ACTOR_TEEPEES) {
        ax = w.teepee_positions[i][0];
        ay = w.teepee_positions[i][1];
        az = w.teepee_heights[i];
    } else {
        const int32_t* a = member<F>(c).at.anchors[i];
        ax = a[0];
        ay = a[1];
        az = a[2];
    }
    constexpr bool still = F == ORVANE_ACTOR_CANNONBALLS || F == ORVANE_ACTOR_FANTELS ||
                           F == ORVANE_ACTOR_THUNDERCLOUDS || F == ORVANE_ACTOR_COMMON_PROPS ||
                           F == ORVANE_ACTOR_PIER_FANTELS;
    constexpr bool x_only = F == ORVANE_ACTOR_GEARNOTS || F == ORVANE_ACTOR_ZEBBIN;
    constexpr int g = ground_slot(F);
    const int64_t dx = still ? 0 : orvane_actor_round(s * (int64_t{p.sx} - p.cx));
    const int64_t dy = still || x_only ? 0 : orvane_actor_round(s * (int64_t{p.sy} - p.cy));
    int64_t z = az + orvane_actor_round(s * p.h);
    if constexpr (g >= 0) z += w.ground[g][i];
    const int64_t x = ax + dx, y = ay + dy;
    if (!fits(x) || !fits(y) || !fits(z)) return false;
    if (w.ground_follow && (!in_world(x) || !in_world(y) || !in_world(z))) return false;
    *out = {int32_t(x), int32_t(y), int32_t(z)};
    return true;
}

// The pose of instance i of family F when i is a live instance.
template <uint32_t F>
bool pose_in_range(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w, uint32_t i,
                   orvane_mesh_course_actor_pose* out) {
    return i < live_count_of<F>(w) && i < ORVANE_MESH_ACTOR_SLOTS && pose_at<F>(c, w, i, out);
}
// The answer of orvane_actor_pose_in for instance i of family F, pose discarded.
template <uint32_t F>
bool posed(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w, uint32_t i) {
    orvane_mesh_course_actor_pose p{};
    return pose_in_range<F>(c, w, i, &p);
}

template <uint32_t F>
constexpr std::integral_constant<uint32_t, F> family_c{};

// fn(family_c<F>) for the family f; the last family past the range.
template <class Fn>
decltype(auto) with_family(uint32_t f, Fn&& fn) {
    switch (f) {
        case ORVANE_ACTOR_CRABS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_CRABS>{});
        case ORVANE_ACTOR_SNOWMEN: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_SNOWMEN>{});
        case ORVANE_ACTOR_PENGUINS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_PENGUINS>{});
        case ORVANE_ACTOR_MICE: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_MICE>{});
        case ORVANE_ACTOR_GULPAS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_GULPAS>{});
        case ORVANE_ACTOR_SEAGULLS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_SEAGULLS>{});
        case ORVANE_ACTOR_LAVA_BUBBLES: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_LAVA_BUBBLES>{});
        case ORVANE_ACTOR_DOLMARS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_DOLMARS>{});
        case ORVANE_ACTOR_CANNONBALLS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_CANNONBALLS>{});
        case ORVANE_ACTOR_FANTELS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_FANTELS>{});
        case ORVANE_ACTOR_ROCKS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_ROCKS>{});
        case ORVANE_ACTOR_TEEPEES: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_TEEPEES>{});
        case ORVANE_ACTOR_FALLING_STARS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_FALLING_STARS>{});
        case ORVANE_ACTOR_THUNDERCLOUDS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_THUNDERCLOUDS>{});
        case ORVANE_ACTOR_COMMON_PROPS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_COMMON_PROPS>{});
        case ORVANE_ACTOR_GEARNOTS: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_GEARNOTS>{});
        case ORVANE_ACTOR_ZEBBIN: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_ZEBBIN>{});
        default: return fn(std::integral_constant<uint32_t, ORVANE_ACTOR_PIER_FANTELS>{});
    }
}

}  // namespace orvane_actor_pose_detail
