/*
 * Moves a course's actors on by one race tick and notes what happened in an events record. The
 * entry points differ in whether they check the config, check the world, and work on a copy or on
 * the caller's own world; they all end in advance_on, which checks its input, runs tick and hands
 * back the results. tick steps the families in a fixed order, moves the floor offsets last, and
 * stops at the first failure with a reason. The events start cleared and replace the caller's
 * record whole, so this has to run before other steps add their fields.
 */
#include "course3d_actors/actor_tick.h"

#include "course3d_actors/actor_pose.h"
#include "race2d/course_props.h"

namespace {

// Compared with the sound a gulpa's advance hands back: this number is what marks a bite on its
// victim.
constexpr uint16_t BITE_SOUND = 378;
// Passed to a gulpa's advance when its victim has finished the race; otherwise 0 is passed.
constexpr uint32_t FINISHED_FLAG = 32;

// One course prop advanced alone through the 2D prop motion, held to its family's path.
using prop_check = int (*)(const orvane_course_prop*, const orvane_course_prop*, const int32_t*);

// Runs one prop through a set of count 1, so the shared 2D motion sees no neighbours. The result
// is then checked against the prop's configured record, and the live record is replaced only when
// both steps pass.
bool advance_prop(const orvane_mesh_course_actors_config& c, orvane_course_props& set, orvane_course_prop& prop,
                  const orvane_course_prop& placed, prop_check check) {
    // The set is shared by all prop passes of the tick, so slot, source and count are written anew
    // before each advance instead of relying on what the previous prop left.
    set.props[0] = prop;
    set.source = nullptr;
    set.count = 1;
    if (!orvane_course_props_advance(&set, c.rule, ORVANE_ACTOR_RULE_WORDS)) return false;
    if (!check(&set.props[0], &placed, c.rule)) return false;
    prop = set.props[0];
    return true;
}

using orvane_actor_pose_detail::posed;

// The props of family F advanced in index order, each posed after its advance.
template <uint32_t F>
const char* advance_props(const orvane_mesh_course_actors_config& c, orvane_mesh_course_actors& w,
                          orvane_course_props& set, prop_check check, const char* advance_reason,
                          const char* pose_reason) {
    // The same member lookup serves world and config, and index i pairs a live prop with its
    // configured record in both.
    auto& live = orvane_actor_pose_detail::member<F>(w);
    const orvane_course_prop* placed = orvane_actor_pose_detail::member<F>(c).records;
    for (uint32_t i = 0; i < live.count; ++i) {
        if (!advance_prop(c, set, live.records[i], placed[i], check)) return advance_reason;
        // The pose is computed from the record in w, not from the scratch set, so it can only be
        // asked once advance_prop has copied the result back.
        if (!posed<F>(c, w, i)) return pose_reason;
    }
    return nullptr;
}

// The whole tick on `w` with `e` all clear; a reason on failure (nullptr when ground follow wrote
// its own line).
const char* tick(const orvane_mesh_course_actors_config& c, const orvane_mesh* mesh, orvane_mesh_course_actors& w,
                 const orvane_mesh_time_trial* racers, uint32_t racer_count, orvane_mesh_course_actor_events& e,
                 orvane_course_props& set, bool& own_line, char* message, size_t message_size,
                 orvane_actor_ground_supports* supports) {
    // Each later family runs only while failed is still null, so the first reason is the one
    // reported and nothing after it moves.
    const char* failed = advance_props<ORVANE_ACTOR_PIER_FANTELS>(c, w, set, pier_valid, "invalid Pier Fantel advance",
                                                                  "invalid Pier Fantel pose");
    if (failed == nullptr)
        failed = advance_props<ORVANE_ACTOR_ZEBBIN>(c, w, set, zebbin_valid, "invalid Zebbin advance",
                                                    "invalid Zebbin pose");
    if (failed == nullptr)
        failed = advance_props<ORVANE_ACTOR_GEARNOTS>(c, w, set, gearnot_valid, "invalid Gearnot advance",
                                                      "invalid Gearnot pose");
    if (failed == nullptr)
        failed = advance_props<ORVANE_ACTOR_COMMON_PROPS>(c, w, set, common_prop_valid, "invalid common prop advance",
                                                          "invalid common prop pose");
    if (failed != nullptr) return failed;

    uint16_t order[ORVANE_MESH_ACTOR_SLOTS];
    // Clouds are stepped in the order this call fills in, not in index order.
    const uint32_t clouds = orvane_actor_by_placement(c, ORVANE_ACTOR_THUNDERCLOUDS, ORVANE_ACTOR_THUNDERCLOUDS, order);
    for (uint32_t k = 0; k < clouds; ++k) {
        // Only the low byte of an entry is the record index: an entry of 0x0302 would select
        // record 2.
        const uint32_t i = order[k] & 0xFF;
        orvane_thundercloud& r = w.thunderclouds.records[i];
        // All clouds step with the world's one lightning member, not with a value of their own.
        // The tests short-circuit, so the check and the pose see the record as the step left it.
        if (!thundercloud_step(&r, w.lightning) || !thundercloud_valid(&r, &c.thunderclouds.records[i]) ||
            !posed<ORVANE_ACTOR_THUNDERCLOUDS>(c, w, i))
            return "invalid thundercloud advance";
    }
    for (uint32_t i = 0; i < w.falling_stars.count; ++i) {
        orvane_falling_star& r = w.falling_stars.records[i];
        if (!falling_star_step(&r) || !falling_star_valid(&r, &c.falling_stars.records[i]) ||
            !posed<ORVANE_ACTOR_FALLING_STARS>(c, w, i))
            return "invalid falling star advance";
    }
    if (!orvane_mesh_course_coins_advance(&c.coins, &w.coins)) return "invalid coin advance";

    for (uint32_t i = 0; i < w.crab_count; ++i)
        if (!orvane_crab_advance(&w.crabs[i], c.rule) || !posed<ORVANE_ACTOR_CRABS>(c, w, i))
            return "invalid crab advance";
    for (uint32_t i = 0; i < w.snowmen.count; ++i)
        if (!orvane_snowman_advance(&w.snowmen.records[i])) return "invalid snowman advance";
    for (uint32_t i = 0; i < w.penguins.count; ++i)
        if (!orvane_penguin_advance(&w.penguins.records[i], c.rule) || !posed<ORVANE_ACTOR_PENGUINS>(c, w, i))
            return "invalid penguin advance";
    for (uint32_t i = 0; i < w.mice.count; ++i) {
        orvane_mouse& r = w.mice.records[i];
        if (!orvane_mouse_advance(&r, c.rule) || !mouse_valid(&r, &c.mice.records[i], c.rule) ||
            !posed<ORVANE_ACTOR_MICE>(c, w, i))
            return "invalid mouse advance";
    }
    for (uint32_t i = 0; i < w.gulpas.count; ++i) {
        // 0xFF means no victim. Any other value must be below racer_count: with two racers, victim
        // 1 passes and victim 2 ends the tick. A tick run without racers therefore fails as soon
        // as a gulpa holds a victim.
        const uint8_t victim = w.victims[i];
        const bool racer = racers != nullptr && victim < racer_count;
        if (victim != 0xFF && !racer) return "gulpa victim exceeds racer count";
        const uint32_t flags = racer && racers[victim].phase == orvane_mesh_phase_finished ? FINISHED_FLAG : 0;
        // Cleared for each gulpa, so a bite reported by the one before cannot be counted again.
        uint16_t sound = 0;
        orvane_gulpa& r = w.gulpas.records[i];
        if (!orvane_gulpa_advance(&r, flags, &sound) || !gulpa_valid(&r, &c.gulpas.records[i]))
            return "invalid gulpa advance";
        // Bites are OR-ed together, so several gulpas may mark racers in one tick; victim 2 sets
        // 0x04. The racer test keeps 0xFF out of the shift.
        if (sound == BITE_SOUND && racer) e.bite_mask = uint8_t(e.bite_mask | (1u << victim));
    }
    for (uint32_t i = 0; i < w.seagulls.count; ++i) {
        orvane_seagull& r = w.seagulls.records[i];
        if (!orvane_seagull_advance(&r, c.rule) || !seagull_valid(&r, &c.seagulls.records[i], c.rule) ||
            !posed<ORVANE_ACTOR_SEAGULLS>(c, w, i))
            return "invalid seagull advance";
    }
    for (uint32_t i = 0; i < w.lava_bubbles.count; ++i) {
        orvane_lava_bubble& r = w.lava_bubbles.records[i];
        if (!orvane_lava_bubble_advance(&r, c.rule) || !lava_valid(&r, &c.lava_bubbles.records[i], c.rule) ||
            !posed<ORVANE_ACTOR_LAVA_BUBBLES>(c, w, i))
            return "invalid lava advance";
    }
    for (uint32_t i = 0; i < w.dolmars.count; ++i) {
        orvane_dolmar& r = w.dolmars.records[i];
        uint32_t landed = 0;
        if (!orvane_dolmar_advance(&r, &landed) || !dolmar_valid(&r, &c.dolmars.records[i]) ||
            !posed<ORVANE_ACTOR_DOLMARS>(c, w, i))
            return "invalid dolmar advance";
        // The 64-bit one matters: an int shifted by an index of 32 or more would be undefined.
        if (landed) e.dolmar_landings |= uint64_t{1} << i;
    }
    for (uint32_t i = 0; i < w.cannonballs.count; ++i) {
        orvane_cannonball& r = w.cannonballs.records[i];
        // Launches and bursts are read before the advance, so they describe the state the ball
        // enters the tick with. State 1 with timer 0 counts as a launch, state 1 with timer 5 does
        // not. Launches need state 1 or 2 and bursts 3 or 4, so one ball never sets both in a
        // tick.
        if ((r.state == 1 && r.timer == 0) || (r.state == 2 && r.timer != 0)) e.cannonball_launches |= uint64_t{1} << i;
        if ((r.state == 3 && r.timer == 0) || (r.state == 4 && r.timer != 0)) e.cannonball_bursts |= uint64_t{1} << i;
        if (!orvane_cannonball_advance(&r) ||
            !cannonball_valid(&r, &c.cannonballs.records[i], c.cannonballs.variants[i]) ||
            !posed<ORVANE_ACTOR_CANNONBALLS>(c, w, i))
            return "invalid cannonball advance";
    }
    for (uint32_t i = 0; i < w.fantels.count; ++i) {
        orvane_fantel& r = w.fantels.records[i];
        if (!orvane_fantel_advance(&r, c.rule) || !fantel_valid(&r, &c.fantels.records[i], c.rule) ||
            !posed<ORVANE_ACTOR_FANTELS>(c, w, i))
            return "invalid fantel advance";
    }
    for (uint32_t i = 0; i < w.rocks.count; ++i) {
        // Kept from before the advance, because the events report the state a rock enters the tick
        // with, not the one it moves to.
        const uint8_t before = w.rocks.records[i].state;
        if (!advance_prop(c, set, w.rocks.records[i], c.rocks.records[i], rock_valid)) return "invalid rock advance";
        if (!posed<ORVANE_ACTOR_ROCKS>(c, w, i)) return "invalid rock pose";
        // The even states 2, 4, 6 and 8 map to masks 0 to 3: state 6 gives 6 / 2 - 1 = 2. Other
        // states set no bit.
        if (before == 2 || before == 4 || before == 6 || before == 8) e.rock_states[before / 2 - 1] |= uint64_t{1} << i;
    }

    // Both cooldown sets stop at 0; without the test an unsigned 0 would wrap to its largest
    // value. A cooldown of 1 on entry is already 0 when the tick returns.
    for (uint16_t& d : w.damage_cooldowns)
        if (d != 0) --d;
    for (uint8_t& d : w.contact_cooldowns)
        if (d != 0) --d;

    // Comes after every family has moved, since it works from their new places. The poses asked
    // above for crabs, penguins, mice and gearnots still used the ground offsets held from before
    // this call.
    if (!orvane_actor_ground_follow_in(c, mesh, w, message, message_size, supports)) {
        // Tells advance_on that the message is already written, so the reason returned here only
        // signals failure and is not printed.
        own_line = true;
        return "ground follow";
    }
    // Counted only once everything has passed. It cannot wrap, because advance_on refuses a world
    // whose tick is already 0xFFFFFFFF.
    w.tick += 1;
    return nullptr;
}

}  // namespace

// Checks the config, then advances a copy of the world, so a failed tick leaves the caller's world
// and events as they were. Without a config the failure line carries course id 0.
int orvane_mesh_course_actors_advance_events_on_course(const orvane_mesh_course_actors_config* config,
                                                       const orvane_mesh* mesh, orvane_mesh_course_actors* world,
                                                       const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                                       orvane_mesh_course_actor_events* events, char* message,
                                                       size_t message_size) {
    if (!config_valid(config))
        return orvane_actor_fail(message, message_size, config ? config->course_id : 0, "invalid world/tick");
    return orvane_actor_advance_in(*config, mesh, world, racers, racer_count, events, message, message_size);
}

namespace {

// The tick on `w`: the caller's world itself, or a copy of it that is written back on success.
int advance_on(const orvane_mesh_course_actors_config& c, const orvane_mesh* mesh, orvane_mesh_course_actors* world,
               bool in_place, const orvane_mesh_time_trial* racers, uint32_t racer_count,
               orvane_mesh_course_actor_events* events, char* message, size_t message_size,
               orvane_actor_ground_supports* supports, bool trusted = false) {
    const orvane_mesh_course_actors_config* config = &c;
    const uint32_t id = config->course_id;
    // The null test comes first because later terms read the world. A mesh is required only when
    // the config follows the ground, and racers and racer_count must agree: a pointer with count 0
    // is refused, as is a count without a pointer.
    if (world == nullptr || (!trusted && !world_valid_in(c, world)) || (config->ground_follow && mesh == nullptr) ||
        racer_count > ORVANE_MESH_ACTOR_RACERS || world->tick == 0xFFFFFFFFu ||
        (racers == nullptr) != (racer_count == 0))
        return orvane_actor_fail(message, message_size, id, "invalid world/tick");
    // The working copies live in this frame: a tick allocates nothing.
    orvane_mesh_course_actors copy;
    // In place, the copy stays unfilled and unread, which saves copying the world twice per tick.
    if (!in_place) copy = *world;
    orvane_mesh_course_actors& w = in_place ? *world : copy;
    orvane_mesh_course_actor_events e{};
    // A one-prop scratch: each use writes its slot 0 and its count before it reads them, and no
    // use reads a slot past the count, so only those are cleared here (not all 64 slots).
    orvane_course_props set;
    set.props[0] = {};
    set.source = nullptr;
    set.count = 0;
    bool own_line = false;
    // Ground follow writes its own line; the world copy takes no message of its own then.
    const char* reason =
        tick(*config, mesh, w, racers, racer_count, e, set, own_line, message, message_size, supports);
    // Leaves before anything is written back. With a copy the caller's world is untouched; in
    // place, the actors stepped before the failure keep their new state, so the caller must not
    // take that world for the old one.
    if (reason != nullptr) return own_line ? 0 : orvane_actor_fail(message, message_size, id, reason);
    if (!in_place) *world = w;
    // Written on success only, and whole: fields this tick does not fill arrive as zero.
    if (events != nullptr) *events = e;
    return 1;
}

}  // namespace

// Copying form for callers that have already checked the config, which is not checked again here.
// It is also the form that passes the caller's supports on to ground follow.
int orvane_actor_advance_in(const orvane_mesh_course_actors_config& c, const orvane_mesh* mesh,
                            orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                            uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                            size_t message_size, orvane_actor_ground_supports* supports) {
    return advance_on(c, mesh, world, false, racers, racer_count, events, message, message_size, supports);
}

// Checks the config like the copying form but advances the caller's world directly, so a failure
// can leave it partly advanced.
int orvane_mesh_course_actors_advance_events_in_place(const orvane_mesh_course_actors_config* config,
                                                      const orvane_mesh* mesh, orvane_mesh_course_actors* world,
                                                      const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                                      orvane_mesh_course_actor_events* events, char* message,
                                                      size_t message_size) {
    if (!config_valid(config))
        return orvane_actor_fail(message, message_size, config ? config->course_id : 0, "invalid world/tick");
    return advance_on(*config, mesh, world, true, racers, racer_count, events, message, message_size, nullptr);
}

// In-place form without the config check: the caller must have validated it. The world is still
// checked on each call.
int orvane_actor_advance_in_place(const orvane_mesh_course_actors_config& config, const orvane_mesh* mesh,
                                  orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                                  uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                                  size_t message_size) {
    return advance_on(config, mesh, world, true, racers, racer_count, events, message, message_size, nullptr);
}

// Skips the full world check as well, so the caller vouches for both config and world. The tests
// on null, mesh, racers and the tick limit still apply.
int orvane_actor_advance_trusted(const orvane_mesh_course_actors_config& config, const orvane_mesh* mesh,
                                 orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                                 uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                                 size_t message_size) {
    return advance_on(config, mesh, world, true, racers, racer_count, events, message, message_size, nullptr, true);
}

// Passes no mesh, so a config with ground follow set is refused; other configs behave as in the
// on-course form.
int orvane_mesh_course_actors_advance_events(const orvane_mesh_course_actors_config* config,
                                             orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                                             uint32_t racer_count, orvane_mesh_course_actor_events* events,
                                             char* message, size_t message_size) {
    return orvane_mesh_course_actors_advance_events_on_course(config, nullptr, world, racers, racer_count, events,
                                                              message, message_size);
}

// Passes neither mesh nor racers and drops the events. A world in which a live gulpa holds a
// victim fails here, since no racer can match it.
int orvane_mesh_course_actors_advance(const orvane_mesh_course_actors_config* config,
                                      orvane_mesh_course_actors* world, char* message, size_t message_size) {
    return orvane_mesh_course_actors_advance_events_on_course(config, nullptr, world, nullptr, 0, nullptr, message,
                                                              message_size);
}
