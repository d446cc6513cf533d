// Actor-state diagnostics: after every tick the actor world is compared with its copy from before
// the tick and every change prints one "3D " line, so that recorded runs stay comparable. The
// lines carry nothing back into the game; comparisons are bytewise and nothing allocates.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "course3d_actors/checksum.h"
#include "host3d/course_host_internal.h"

namespace host3d {

namespace {

// One output line built field by field.
struct line {
    // The buffer starts uninitialized and only `add` writes to it, so at least one `add` must run
    // before `print`. `start` does this for most lines, while the first crab line makes its own
    // opening `add`.
    char text[1024];
    // Length of the text so far, not counting the terminator. It is an offset rather than a
    // pointer, so a `line` returned by value from `start` can still be appended to.
    size_t used = 0;

    // Appends formatted text at `used`. The implicit `this` counts as argument 1 in the format
    // attribute, so the format string is argument 2 and the checked values begin at 3; a wrong
    // specifier is then diagnosed while compiling.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used >= sizeof text) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + used, sizeof text - used, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted to write, not the length it stored, so after
        // truncation `used` can pass the end of the buffer. With used=1000 and a 40-character
        // field, 23 characters and the terminator are stored, yet `used` becomes 1040. A negative
        // return leaves `used` as it was.
        if (n > 0) used += static_cast<size_t>(n);
        // Brings `used` back to 1023, the place of the terminator. Later calls then have one byte
        // of room and write only the terminator, so an overlong line is cut off but stays a valid
        // string.
        if (used > sizeof text - 1) used = sizeof text - 1;
    }
    // Signed decimal field. Callers that cast to int32_t first do so for the sign: a 32-bit
    // 0xFFFFFFFF prints as -1 with the cast, whereas an unsigned value would widen to 4294967295.
    void d(const char* name, int64_t v) { add(" %s=%lld", name, static_cast<long long>(v)); }
    // Unsigned decimal field. A negative argument would be converted to 64 bits and -1 would print
    // as 18446744073709551615, so values that can be negative belong in `d`.
    void u(const char* name, uint64_t v) { add(" %s=%llu", name, static_cast<unsigned long long>(v)); }
    // Fixed-width hexadecimal field for masks and checksums, padded to 16 digits: 17 prints as
    // 0000000000000011.
    void m(const char* name, uint64_t v) { add(" %s=%016llx", name, static_cast<unsigned long long>(v)); }
    // Ends the line and writes it out. The checksum, when wanted, is appended last, so it is the
    // first thing lost if the fields have already filled the buffer.
    void print(uint64_t checksum, bool with_checksum) {
        if (with_checksum) m("checksum", checksum);
        std::printf("%s\n", text);
    }
};

// What the line writers share during one tick. `log_actor_turn` builds it once; `e` is borrowed
// from the caller and has to stay valid until the last writer returns.
struct turn {
    uint32_t course;
    uint32_t tick;
    // Checksum of the world after the tick, computed once, so every state line of the same tick
    // carries the same value.
    uint64_t checksum;
    const orvane_mesh_course_actor_events* e;
    uint32_t spin;
};

// Opens a line with the prefix that state and contact lines have in common, for example "3D source
// mouse state: course=2 tick=7". Fields follow it directly because each one brings its own leading
// space.
line start(const turn& t, const char* family, const char* kind) {
    line l;
    l.add("3D source %s %s: course=%u tick=%u", family, kind, t.course, t.tick);
    return l;
}

// The instance changed during the tick, or the first tick prints every instance once.
template <class R>
bool changed(const turn& t, const R& now, const R& before) {
    // The comparison takes in padding bytes as well, so `before` has to be a bytewise copy of the
    // world. A copy made member by member could leave different padding and print a line in which
    // no field has changed.
    return t.tick == 1 || std::memcmp(&now, &before, sizeof(R)) != 0;
}

// A state line for every instance that changed during the tick (or whose `moved` says so); the
// fields after the index come from `fields`.
template <class R, class Fields, class Moved>
void state_lines(const turn& t, const char* family, const orvane_actor_live<R>& now, const orvane_actor_live<R>& before,
                 Fields fields, Moved moved) {
    // The current count bounds the loop and the same index is used in both worlds. An instance
    // that has dropped out of the current count therefore gets no line, and instances must keep
    // their index between ticks for the comparison to mean anything.
    for (uint32_t i = 0; i < now.count; ++i) {
        const R& r = now.records[i];
        // `moved` is asked only when the record itself is unchanged. It covers state that a family
        // keeps outside its records, which the byte comparison cannot see.
        if (!changed(t, r, before.records[i]) && !moved(i)) continue;
        line l = start(t, family, "state");
        l.u("index", i);
        fields(l, r, i);
        l.print(t.checksum, true);
    }
}
template <class R, class Fields>
void state_lines(const turn& t, const char* family, const orvane_actor_live<R>& now, const orvane_actor_live<R>& before,
                 Fields fields) {
    // For families whose whole printed state lies in the record: `moved` is false for every index,
    // so only tick 1 or a changed byte gives a line.
    state_lines(t, family, now, before, fields, [](uint32_t) { return false; });
}

// The family's contact line when any of its contact masks is set.
template <class Fields>
void contact_line(const turn& t, const char* family, bool any, Fields fields) {
    // Returning here also means that `fields` is not called, so a tick without contacts formats
    // nothing. Contact lines carry no checksum; the zero given to `print` below is ignored.
    if (!any) return;
    line l = start(t, family, "contact");
    fields(l);
    l.print(0, false);
}

void crab_lines(const turn& t, const orvane_mesh_course_actors* w) {
    // Crab state is sampled at two fixed ticks instead of on change, and only for index 0. The
    // line is built by hand because its wording has no family name, which `start` would insert.
    if (t.tick == 1 || t.tick == 6) {
        line l;
        l.add("3D source actor state: course=%u tick=%u", t.course, t.tick);
        l.d("x", w->crabs[0].x);
        l.d("y", w->crabs[0].y);
        l.u("art", w->crabs[0].art);
        l.print(t.checksum, true);
    }
    // Through tick 380 the first crab's position and ground value print on every tick, changed or
    // not. From tick 381 on this line is silent.
    if (t.tick <= 380 && w->crab_count > 0) {
        std::printf("3D actor ground: course=%u tick=%u family=crabs index=0 x=%d y=%d z=%d offset=%d flags=%u\n",
                    t.course, t.tick, w->crabs[0].x, w->crabs[0].y, w->crabs[0].height, w->ground[0][0],
                    w->crabs[0].flags);
    }
    // A knocked crab opens the line even without a contact, and then `actors` is all zeros.
    // `knock_racers` is not a crab-only mask: the snowman, penguin, mouse, seagull, lava and
    // dolmar lines print the same field as `hit`, so one value can appear in several lines of a
    // tick.
    if (t.e->crab_contacts != 0 || t.e->crabs_knocked != 0)
        std::printf("3D source actor contact: course=%u tick=%u hit=%u protected=%u actors=%016llx\n", t.course, t.tick,
                    t.e->knock_racers, t.e->bump_racers, static_cast<unsigned long long>(t.e->crab_contacts));
}

// Families whose records are their own types.
void older_families(const turn& t, const orvane_mesh_course_actors* w, const orvane_mesh_course_actors* b) {
    // Output order is the order of the calls below, and field order is the order inside each
    // lambda. Moving either changes the text and breaks comparison with earlier recordings.
    const orvane_mesh_course_actor_events& e = *t.e;
    state_lines(t, "snowman", w->snowmen, b->snowmen, [&](line& l, const orvane_snowman& r, uint32_t) {
        l.d("state", static_cast<int32_t>(r.state));
        l.d("timer", static_cast<int32_t>(r.counter));
        l.u("art", r.broken);
        l.u("flags", r.flags);
    });
    contact_line(t, "snowman", (e.snowman_contacts | e.snowmen_changed) != 0, [&](line& l) {
        l.m("contacts", e.snowman_contacts);
        l.m("changed", e.snowmen_changed);
        l.u("bump", e.bump_racers);
        // A literal zero, not a reading of the world, as are the `protected` fields of the other
        // families. It holds the field's place in the line.
        l.u("protected", 0);
        l.u("hit", e.knock_racers);
        // Comes from the caller of `log_actor_turn` through `turn`, not from the event record.
        l.u("spin", t.spin);
    });
    state_lines(t, "penguin", w->penguins, b->penguins, [&](line& l, const orvane_penguin& r, uint32_t) {
        l.d("timer", static_cast<int32_t>(r.timer));
        l.u("art", r.art);
        l.u("flags", r.flags);
        l.d("height", r.height);
        // Only the sign of the low 16 bits counts. A scale whose low half is 0xFF00 becomes -256
        // and gives flip=1; 0x0100 gives flip=0.
        l.u("flip", static_cast<int16_t>(r.scale) < 0 ? 1 : 0);
    });
    contact_line(t, "penguin", (e.penguin_contacts | e.penguins_knocked) != 0, [&](line& l) {
        l.m("contacts", e.penguin_contacts);
        l.m("defeated", e.penguins_knocked);
        l.u("hit", e.knock_racers);
        l.u("protected", 0);
    });
    state_lines(t, "mouse", w->mice, b->mice, [&](line& l, const orvane_mouse& r, uint32_t) {
        l.u("variant", r.variant);
        l.d("timer", r.clock);
        l.u("art", r.art);
        l.u("flags", r.flags);
        l.d("x", r.x);
        l.d("y", r.y);
        l.d("height", r.height);
        l.d("vx", r.vx);
        l.d("vy", r.vy);
        l.d("vz", r.vz);
        l.d("facing_x", r.previous_vx);
        l.d("facing_y", r.previous_vy);
        l.u("turn", r.direction);
        l.u("flip", r.body_scale < 0 ? 1 : 0);
    });
    contact_line(t, "mouse", (e.mouse_contacts | e.mice_knocked) != 0, [&](line& l) {
        l.m("contacts", e.mouse_contacts);
        l.m("defeated", e.mice_knocked);
        l.u("hit", e.knock_racers);
        l.u("protected", 0);
    });
    // The victim is kept in an array beside the records, indexed like them. The second lambda
    // therefore reports a changed victim, or a new one would go unprinted while the gulpa's own
    // bytes stayed equal.
    state_lines(
        t, "gulpa", w->gulpas, b->gulpas,
        [&](line& l, const orvane_gulpa& r, uint32_t i) {
            l.d("state", static_cast<int32_t>(r.state));
            l.d("timer", static_cast<int32_t>(r.timer));
            l.d("phase", static_cast<int32_t>(r.step));
            l.u("art", r.art);
            l.u("flags", r.flags);
            l.d("height", r.height);
            l.u("flip", r.knocked);
            l.u("victim", w->victims[i]);
        },
        [&](uint32_t i) { return !(w->victims[i] == b->victims[i]); });
    // The knocked mask can open this line but has no field in it, so a line with zero `contacts`
    // and `changed` can still mark a tick in which a gulpa was knocked. The seagull line behaves
    // the same way.
    contact_line(t, "gulpa", (e.gulpa_contacts | e.gulpas_changed | e.gulpas_knocked) != 0, [&](line& l) {
        l.m("contacts", e.gulpa_contacts);
        l.m("changed", e.gulpas_changed);
        l.u("protected", 0);
        l.u("touch", e.gulpa_human_racers);
        l.u("bite", e.bite_mask);
    });
    state_lines(t, "seagull", w->seagulls, b->seagulls, [&](line& l, const orvane_seagull& r, uint32_t) {
        l.d("state", static_cast<int32_t>(r.state));
        l.d("timer", static_cast<int32_t>(r.timer));
        l.d("phase", static_cast<int32_t>(r.step));
        l.u("art", r.art);
        l.u("flags", r.flags);
        l.d("height", r.height);
        l.u("flip", r.knocked);
    });
    contact_line(t, "seagull", (e.seagull_contacts | e.seagulls_changed | e.seagulls_knocked) != 0, [&](line& l) {
        l.m("contacts", e.seagull_contacts);
        l.m("changed", e.seagulls_changed);
        l.u("protected", 0);
        l.u("touch", e.seagull_human_racers);
        l.u("star", 0);
        l.u("hit", e.knock_racers);
        l.u("grace", 0);
    });
    state_lines(t, "lava", w->lava_bubbles, b->lava_bubbles, [&](line& l, const orvane_lava_bubble& r, uint32_t) {
        l.d("phase", r.state);
        l.d("timer", static_cast<int32_t>(r.timer));
        // Labels belong to the line format and need not match the field they print: `art` here is
        // `descending`, just as `flip` is `knocked` for gulpas and seagulls. Read the lambda
        // before interpreting a recorded value.
        l.u("art", r.descending);
        l.u("flags", r.flags);
        l.d("x", r.x);
        l.d("y", r.y);
        l.d("height", r.height);
        l.d("vx", r.vx);
        l.d("vy", r.vy);
        l.d("vz", r.vz);
    });
    contact_line(t, "lava", (e.lava_contacts | e.lava_knocked) != 0, [&](line& l) {
        l.m("contacts", e.lava_contacts);
        l.m("defeated", e.lava_knocked);
        l.u("hit", e.knock_racers);
        l.u("protected", 0);
        l.u("burn", e.damaged_racers);
    });
    // Only the edges of a cooldown print. Going 0, 60, 59 gives one burn line with remaining=60,
    // and a later step from 1 to 0 gives one clear line. A cooldown raised again while still
    // nonzero prints nothing.
    for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r) {
        if (w->damage_cooldowns[r] != 0 && w->damage_cooldowns[r] != b->damage_cooldowns[r] &&
            b->damage_cooldowns[r] == 0)
            std::printf("3D source lava burn: course=%u tick=%u racer=%u remaining=%u\n", t.course, t.tick, r,
                        w->damage_cooldowns[r]);
        if (w->damage_cooldowns[r] == 0 && b->damage_cooldowns[r] != 0)
            std::printf("3D source lava burn clear: course=%u tick=%u racer=%u rescue=%u bomb=%u respawn=%u\n",
                        t.course, t.tick, r, 0u, 0u, 0u);
    }
    state_lines(t, "dolmar", w->dolmars, b->dolmars, [&](line& l, const orvane_dolmar& r, uint32_t) {
        l.u("variant", r.variant);
        l.d("state", r.phase);
        l.d("timer", static_cast<int32_t>(r.timer));
        l.u("flags", r.flags);
        l.d("x", r.x);
        l.d("y", r.y);
        l.d("height", r.height);
        l.d("vx", r.step_x);
        l.d("vy", r.step_y);
        l.d("vz", r.vz);
    });
    contact_line(t, "dolmar", (e.dolmar_contacts | e.dolmars_knocked) != 0, [&](line& l) {
        l.m("contacts", e.dolmar_contacts);
        l.m("defeated", e.dolmars_knocked);
        l.u("bump", e.dolmar_rebound_racers);
        l.u("crush", e.dolmar_crush_racers);
        l.u("hit", e.knock_racers);
        l.u("protected", 0);
    });
    if (e.dolmar_landings)
        std::printf("3D source dolmar landed: course=%u tick=%u actors=%016llx\n", t.course, t.tick,
                    static_cast<unsigned long long>(e.dolmar_landings));
    // These racers also appear as `bump` in the contact line, but this test does not depend on the
    // dolmar contact masks.
    if (e.dolmar_rebound_racers)
        std::printf("3D source dolmar recover: course=%u tick=%u racers=%u\n", t.course, t.tick,
                    e.dolmar_rebound_racers);
    for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r) {
        // Bit r of the mask selects racer r. The shift binds tighter than the `&`, so this reads
        // as (mask >> r) & 1.
        if ((e.crush_racers >> r & 1u) == 0) continue;
        // The timer comes from the world after the tick while the mask comes from the events.
        // `remaining` counts down from 28672, so a timer of 28000 prints 672. A zero timer prints
        // 0 instead of the full 28672, and since the subtraction is unsigned, a timer above 28672
        // would wrap to a huge number.
        const orvane_mesh_course_crush_state& c = w->crush[r];
        std::printf(
            "3D source dolmar crush: course=%u tick=%u racer=%u timer=%u mode=%u row=%u remaining=%u inverse_x=%u "
            "inverse_y=%u\n",
            t.course, t.tick, r, c.timer, 0u, 0u, c.timer != 0 ? 28672u - c.timer : 0u, 0u, 0u);
    }
    state_lines(t, "cannonball", w->cannonballs, b->cannonballs, [&](line& l, const orvane_cannonball& r, uint32_t) {
        l.d("state", static_cast<int32_t>(r.state));
        l.d("timer", static_cast<int32_t>(r.timer));
        l.u("flags", r.flags);
        l.u("art", r.art);
        l.u("size", r.scale);
        l.d("height", r.height);
        l.d("vz", r.vz);
        l.u("inverse_x", r.scale_copy);
        l.u("inverse_y", r.burst);
    });
    contact_line(t, "cannonball", (e.cannonball_contacts) != 0, [&](line& l) {
        l.m("contacts", e.cannonball_contacts);
        l.u("hit", e.cannonball_hit_racers);
        l.u("protected", 0);
    });
    // Launches and bursts share one line, so either mask can be zero in it, but not both.
    if (e.cannonball_launches | e.cannonball_bursts)
        std::printf("3D source cannonball events: course=%u tick=%u launched=%016llx exploded=%016llx\n", t.course,
                    t.tick, static_cast<unsigned long long>(e.cannonball_launches),
                    static_cast<unsigned long long>(e.cannonball_bursts));
    state_lines(t, "fantel", w->fantels, b->fantels, [&](line& l, const orvane_fantel& r, uint32_t) {
        l.u("state", r.state);
        l.u("phase", r.angle);
        l.d("height", r.height);
        l.u("flags", r.flags);
        l.d("heading", r.facing);
    });
    contact_line(t, "fantel", (e.ghost_contacts) != 0, [&](line& l) {
        l.m("contacts", e.ghost_contacts);
        // This value and the next are read from the world after the tick, whereas `contacts` and
        // `flash` come from the tick's events.
        l.u("cue", w->touched_ghosts);
        l.u("pending", w->released_ghosts);
        l.u("flash", e.ghost_human_racers);
    });
    // Compared with the earlier world rather than taken from the events, so it can print on a tick
    // without any fantel contact, for example when one of the two values returns to zero.
    if (w->touched_ghosts != b->touched_ghosts || w->released_ghosts != b->released_ghosts)
        std::printf("3D source fantel palette: course=%u tick=%u pending=%u flash=%u\n", t.course, t.tick,
                    w->touched_ghosts, w->released_ghosts);
}

// Families whose instances are course props.
void prop_families(const turn& t, const orvane_mesh_course_actors* w, const orvane_mesh_course_actors* b) {
    // Rocks, common props, pier fantels, zebbin, gearnots and teepees share the record type
    // `orvane_course_prop`, but each lambda picks its own members. A change in a member that the
    // family does not print still triggers a line, because whole records are compared.
    const orvane_mesh_course_actor_events& e = *t.e;
    state_lines(t, "rock", w->rocks, b->rocks, [&](line& l, const orvane_course_prop& r, uint32_t) {
        // Only the low 16 bits of the code are the variant here: 0x00020005 prints as 5. The
        // gearnot lines cut it the same way, while common props print the whole code.
        l.u("variant", r.code & 0xFFFFu);
        l.u("state", r.state);
        l.d("timer", r.rock_countdown);
        l.u("frame", r.art_frame);
        l.u("flags", r.flags);
        l.d("x", r.x_q16);
        l.d("y", r.y_q16);
        l.d("height", r.height_q16);
        l.d("vz", r.rock_vertical_speed);
        l.d("affine", r.scale);
    });
    contact_line(t, "rock", (e.rock_contacts) != 0, [&](line& l) {
        l.m("contacts", e.rock_contacts);
        l.u("hit", e.rock_knock_racers);
        l.u("protected", 0);
        l.u("burn", e.rock_damage_racers);
    });
    // One mask per `k`, each printed separately, so a tick can give up to four cue lines, in
    // ascending `song` order.
    for (uint32_t k = 0; k < 4; ++k)
        if (e.rock_states[k])
            std::printf("3D source rock cue: course=%u tick=%u song=%u actors=%016llx\n", t.course, t.tick, k,
                        static_cast<unsigned long long>(e.rock_states[k]));
    state_lines(t, "falling star", w->falling_stars, b->falling_stars,
                [&](line& l, const orvane_falling_star& r, uint32_t) {
                    l.u("state", r.state);
                    l.d("timer", r.timer);
                    l.u("frame", r.art);
                    l.u("flags", r.flags);
                    l.d("affine", r.scale);
                    l.u("angle", r.spin);
                    l.d("x", r.x);
                    l.d("y", r.y);
                    l.d("z", r.height);
                });
    contact_line(t, "falling star", (e.falling_star_contacts) != 0, [&](line& l) {
        l.m("actors", e.falling_star_contacts);
        l.u("hit", e.star_strike_racers);
        l.u("protected", 0);
    });
    state_lines(t, "common prop", w->common_props, b->common_props,
                [&](line& l, const orvane_course_prop& r, uint32_t) {
                    // Goes through `add` directly because the code is wanted as eight hexadecimal
                    // digits; `u` would print decimal and `m` sixteen digits.
                    l.add(" code=%08x", r.code);
                    l.u("state", r.state);
                    l.d("timer", static_cast<int32_t>(r.timer));
                    l.u("art", r.art_frame);
                    l.u("flags", r.flags);
                    l.d("phase", r.sound_toggle);
                    l.d("affine_x", r.scale);
                    l.d("affine_y", r.vertical_scale);
                    l.d("x", r.x_q16);
                    l.d("y", r.y_q16);
                    l.d("z", r.height_q16);
                });
    contact_line(t, "common prop", (e.common_prop_contacts) != 0, [&](line& l) {
        l.m("actors", e.common_prop_contacts);
        l.u("hit", e.prop_knock_racers);
        l.u("protected", 0);
        l.u("open", e.switch_on_racers);
        l.u("close", e.switch_off_racers);
    });
    state_lines(t, "pier fantel", w->pier_fantels, b->pier_fantels,
                [&](line& l, const orvane_course_prop& r, uint32_t) {
                    l.u("state", r.state);
                    l.u("phase", r.ghost_phase);
                    l.u("flags", r.flags);
                    l.d("affine_x", r.scale);
                    l.d("affine_y", r.vertical_scale);
                    l.d("vz", r.ghost_vertical_speed);
                    l.d("x", r.x_q16);
                    l.d("y", r.y_q16);
                    l.d("z", r.height_q16);
                });
    contact_line(t, "pier fantel", (e.pier_contacts) != 0, [&](line& l) {
        l.m("actors", e.pier_contacts);
        l.u("touch", e.pier_haunt_racers);
        l.u("protected", 0);
        l.u("assigned", e.haunt_lock_racers);
        l.u("clock_mask", e.rider_mask);
        l.u("music_start", e.haunt_music_start_racers);
        l.u("music_release", e.haunt_music_end_racers);
        l.u("spin", t.spin);
    });
    for (uint32_t s = 0; s < ORVANE_MESH_HAUNT_SLOTS; ++s) {
        const orvane_fantel_attack& a = w->haunts[s];
        // A slot's state is spread over three places: the attack record, its origin and its ghost.
        // A difference in one of them is enough. Unlike `state_lines`, tick 1 forces nothing here.
        const bool moved = std::memcmp(&a, &b->haunts[s], sizeof a) != 0 ||
                           std::memcmp(w->haunt_origins[s], b->haunt_origins[s], sizeof w->haunt_origins[s]) != 0 ||
                           w->haunt_ghosts[s] != b->haunt_ghosts[s];
        // A slot that was inactive before and after stays silent even if its bytes changed.
        // Testing both worlds keeps the tick in which a slot is released, which prints with
        // occupied=0.
        if (!moved || (!a.active && !b->haunts[s].active)) continue;
        line l = start(t, "haunt", "state");
        l.u("slot", s);
        l.u("source", w->haunt_ghosts[s]);
        l.u("target", a.victim);
        l.u("occupied", a.active);
        l.u("visible", a.visible);
        l.u("phase", a.phase);
        l.d("timer", a.countdown);
        l.d("radius", a.radius);
        l.u("angle", a.angle);
        l.d("bob", static_cast<int16_t>(a.bob_phase));
        // The same word feeds two fields: its low byte is the frame, and its low 16 bits read as
        // signed are `affine_y`. With 0xFF05 the line shows frame=5 and affine_y=-251.
        l.u("frame", a.art_word & 0xFFu);
        l.d("affine_y", static_cast<int16_t>(a.art_word));
        l.d("x", a.x_q16);
        l.d("y", a.y_q16);
        l.d("z", a.height_q16);
        l.d("vx", a.repel_dx_q16);
        l.d("vy", a.repel_dy_q16);
        l.d("vz", a.repel_rise_q16);
        l.d("origin_x", w->haunt_origins[s][0]);
        l.d("origin_y", w->haunt_origins[s][1]);
        l.d("origin_z", w->haunt_origins[s][2]);
        l.u("lock", a.far_side);
        l.print(t.checksum, true);
    }
    // XOR leaves just the bits that differ, so each racer whose bit flipped gets one line. Going
    // from binary 0001 to 0101 prints racer=2 with before=0 and after=1.
    if (w->haunted != b->haunted)
        for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r)
            if (((w->haunted ^ b->haunted) >> r) & 1u)
                std::printf(
                    "3D source haunt clock: course=%u tick=%u racer=%u before=%u after=%u owned=%u assigned=%u "
                    "music=%u\n",
                    t.course, t.tick, r, (b->haunted >> r) & 1u, (w->haunted >> r) & 1u,
                    (e.pier_haunt_racers >> r) & 1u, (e.haunt_lock_racers >> r) & 1u,
                    (e.haunt_music_start_racers >> r) & 1u);
    state_lines(t, "zebbin", w->zebbin, b->zebbin, [&](line& l, const orvane_course_prop& r, uint32_t) {
        l.u("state", r.state);
        l.d("timer", static_cast<int32_t>(r.timer));
        l.u("phase", r.fly_phase);
        l.u("heading", r.fly_facing);
        l.u("facing", r.fly_reverse);
        l.u("flags", r.flags);
        l.d("affine_x", r.scale);
        l.d("affine_y", r.vertical_scale);
        l.d("vx", r.fly_speed);
        l.d("vz", r.fly_vertical_speed);
        l.d("x", r.x_q16);
        l.d("y", r.y_q16);
        l.d("z", r.height_q16);
    });
    contact_line(t, "zebbin", (e.zebbin_contacts) != 0, [&](line& l) {
        l.m("actors", e.zebbin_contacts);
        l.u("touch", e.zebbin_racers);
        l.u("protected", 0);
        l.u("spin", t.spin);
    });
    state_lines(t, "gearnot", w->gearnots, b->gearnots, [&](line& l, const orvane_course_prop& r, uint32_t) {
        l.u("variant", r.code & 0xFFFFu);
        l.u("state", r.state);
        l.d("timer", static_cast<int32_t>(r.timer));
        l.u("cycle", r.patrol_cycle);
        l.u("stride_phase", r.stride_frame);
        l.u("stride_ticks", r.stride_side);
        l.u("heading", r.walk_facing);
        l.u("facing", r.walking);
        l.u("flags", r.flags);
        l.d("affine_x", r.scale);
        l.d("affine_y", r.vertical_scale);
        l.d("x", r.x_q16);
        l.d("y", r.y_q16);
        l.d("z", r.height_q16);
    });
    contact_line(t, "gearnot", (e.gearnot_contacts) != 0, [&](line& l) {
        l.m("actors", e.gearnot_contacts);
        l.u("hit", e.gearnot_hit_racers);
        l.u("protected", 0);
        l.u("strong", e.gearnot_strong_racers);
        l.u("spin", t.spin);
    });
    // `lightning` belongs to the world, not to a single cloud. When its first two bytes change,
    // the second lambda is true for every index, so all clouds print, even those whose own records
    // are unchanged.
    state_lines(
        t, "thundercloud", w->thunderclouds, b->thunderclouds,
        [&](line& l, const orvane_thundercloud& r, uint32_t) {
            l.u("state", r.state);
            l.d("timer", static_cast<int32_t>(r.timer));
            l.d("palette_timer", static_cast<int32_t>(r.counter));
            l.u("art", r.look);
            l.u("frame", r.strike);
            l.u("flags", r.variant);
            l.d("phase0", w->lightning[0]);
            l.d("phase1", w->lightning[1]);
            l.d("x", r.x);
            l.d("y", r.y);
            l.d("z", static_cast<int32_t>(r.size));
        },
        [&](uint32_t) { return std::memcmp(w->lightning, b->lightning, 2) != 0; });
    contact_line(t, "thundercloud", (e.thundercloud_contacts) != 0, [&](line& l) {
        l.m("actors", e.thundercloud_contacts);
        l.u("hit", e.lightning_racers);
        l.u("protected", 0);
    });
    // Tests the same mask that the contact line prints as `hit`, but is not tied to that line: a
    // racer's bit is enough. `remaining` is the racer's entry in the event record.
    for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r)
        if ((e.lightning_racers >> r) & 1u)
            std::printf("3D source thundercloud shrink: course=%u tick=%u racer=%u remaining=%u\n", t.course, t.tick, r,
                        e.body_scales[r]);
    // Position and height are kept outside the prop record, in arrays with the same index. The
    // second lambda compares the height, so a teepee that only changes height still gets its line.
    state_lines(
        t, "teepee", w->teepees, b->teepees,
        [&](line& l, const orvane_course_prop& r, uint32_t i) {
            l.u("state", r.state);
            l.d("counter", static_cast<int32_t>(r.timer));
            l.u("frame", r.tent_frame);
            l.u("flags", r.flags);
            l.u("victim", r.victim_index);
            l.u("rider", r.rider_state);
            l.u("lock", r.tent_pose);
            l.d("x", w->teepee_positions[i][0]);
            l.d("y", w->teepee_positions[i][1]);
            l.d("z", w->teepee_heights[i]);
        },
        [&](uint32_t i) { return !(w->teepee_heights[i] == b->teepee_heights[i]); });
    contact_line(t, "teepee", (e.teepee_hits | e.teepee_rides | e.teepee_launches) != 0, [&](line& l) {
        l.m("actors", e.teepee_hits);
        l.u("touch", e.teepee_bump_racers);
        l.u("protected", 0);
        l.u("assigned", e.teepee_ride_racers);
        l.u("released", e.teepee_tick_racers);
        l.m("attached", e.teepee_rides);
        l.m("flung", e.teepee_launches);
    });
}

// Has no family instances to walk; it goes racer by racer. Capture lines repeat on every tick,
// while strong hits print on change only.
void capture_lines(const turn& t, const orvane_mesh_course_actors* w, const orvane_mesh_course_actors* b) {
    for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r) {
        const orvane_mesh_course_capture& c = w->captures[r];
        // Prints for as long as the count is nonzero, even when nothing else changed. `hidden`
        // turns on below 60: a count of 60 gives 0 and 59 gives 1.
        if (c.ticks != 0)
            std::printf("3D source capture: course=%u tick=%u racer=%u remaining=%u actor=%u spin=%u hidden=%u\n",
                        t.course, t.tick, r, c.ticks, c.plant, c.spin, c.ticks < 60 ? 1u : 0u);
    }
    if (t.e->captured_racers != 0 || t.e->capture_byte != 0)
        std::printf("3D source capture event: course=%u tick=%u captured=%u launched=%u\n", t.course, t.tick,
                    t.e->captured_racers, t.e->capture_byte);
    for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r) {
        const orvane_mesh_course_strong_hit& s = w->strong_hits[r];
        // Tick 1 is not special here. The change back to an idle record prints too, so a recording
        // shows both the start and the end of a hit.
        if (std::memcmp(&s, &b->strong_hits[r], sizeof s) == 0) continue;
        std::printf(
            "3D source strong hit: course=%u tick=%u racer=%u pending=%u active=%u rate=%u angle=%u "
            "direction=%u\n",
            t.course, t.tick, r, s.requested, s.spinning, static_cast<uint16_t>(s.strength),
            static_cast<uint16_t>(s.angle), s.variant);
    }
}

// Optional output, and the one writer here that keeps its own memory between ticks, in the host's
// `logged_palette`, instead of comparing with the earlier world.
void palette_line(orvane_course_3d_host* h, const turn& t, const orvane_mesh_course_actors* w) {
    const char* aid = std::getenv("TOVA_AID_MESH_PALETTE");
    // The variable must be exactly "1"; unset, empty or other text turns the line off. The sky and
    // its palette must both be present before their fields are used. An early return here leaves
    // `logged_palette` untouched.
    if (!aid || std::strcmp(aid, "1") != 0 || !w->sky.present || !w->sky.palette.present) return;
    const orvane_ambient_state& a = w->sky.palette.ambient;
    const uint32_t now[4] = {w->sky.main.sky_phase, a.slots[16].frame, a.slots[0].frame, w->sky.palette.variant};
    // Only these four numbers decide, so other sky changes stay silent. Tick 1 skips the
    // comparison, so values left in `logged_palette` from an earlier run cannot suppress the first
    // line.
    if (t.tick != 1 && std::memcmp(now, h->logged_palette, sizeof now) == 0) return;
    // Must follow the comparison; stored earlier, the new values would always equal themselves and
    // only tick 1 would print.
    std::memcpy(h->logged_palette, now, sizeof now);
    std::printf("3D palette state: course=%u tick=%u phase=%u sunset-frame=%u timer-frame=%u variant=%u split=%d\n",
                t.course, t.tick, now[0], now[1], now[2], now[3], h->actor_config.sky.rules.split_line);
}

void coin_lines(orvane_course_3d_host* h, const turn& t, const orvane_mesh_course_actors* w) {
    if (!h->actor_config.coins.enabled) return;
    const orvane_mesh_coin_turn_result& c = t.e->coin_turn;
    // Outside a local race only racer 0 is logged. In a local race the host's racer count applies,
    // and the loop also stops at ORVANE_MESH_COIN_RACERS, so a larger count cannot run past the
    // per-racer arrays.
    const uint32_t racers = orvane_mesh_mode_local_race(h->mode) ? h->racer_count : 1;
    for (uint32_t r = 0; r < racers && r < ORVANE_MESH_COIN_RACERS; ++r) {
        // Tick 1 gives each logged racer a starting line; later ticks print only when that racer
        // picked up or lost coins.
        if (t.tick != 1 && c.picked[r] == 0 && c.lost[r] == 0) continue;
        // Caps the index into `ratio` at 99, so that table needs at least 100 entries. With 120
        // coins the line still shows after=120, next to ratio[99].
        const uint32_t after = c.after[r] < 100 ? c.after[r] : 99;
        std::printf(
            "3D coin state: course=%u tick=%u racer=%u before=%u after=%u lost=%u causes=%u picked=%016llx "
            "available=%016llx ratio=%d checksum=%016llx\n",
            t.course, t.tick, r, c.before[r], c.after[r], c.lost[r], c.causes[r],
            static_cast<unsigned long long>(c.picked[r]), static_cast<unsigned long long>(w->coins.available),
            h->actor_config.coins.ratio[after], static_cast<unsigned long long>(t.checksum));
    }
}

}  // namespace

// Entry point, to be called once a tick has finished, with `w` as the new world and `before` as
// its copy from the start of the tick. `h` must not be null and is modified by the palette line;
// both worlds and the events are only read.
void log_actor_turn(orvane_course_3d_host* h, const orvane_mesh_course_actors* w,
                    const orvane_mesh_course_actors* before, const orvane_mesh_course_actor_events* events,
                    uint32_t spin) {
    // A missing world, copy or event record makes the call a silent no-op, before the checksum is
    // computed.
    if (!w || !before || !events) return;
    const turn t{h->course.course_id, w->tick, orvane_mesh_course_actors_checksum(w), events, spin};
    palette_line(h, t, w);
    coin_lines(h, t, w);
    // Palette and coin lines do not depend on actors, so they come before this exit and still
    // print on a course whose actor count is zero. Everything below concerns actors and their
    // effects on racers.
    if (orvane_mesh_course_actors_count(w) == 0) return;
    crab_lines(t, w);
    older_families(t, w, before);
    prop_families(t, w, before);
    capture_lines(t, w, before);
}

}  // namespace host3d
