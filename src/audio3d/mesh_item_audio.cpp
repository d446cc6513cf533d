/*
 * Turns the item and course-actor events of one item tick into a bounded list of sound cues,
 * display changes and the inputs that choose the music. orvane_mesh_item_audio_step validates the
 * request, copies the kept state and passes one step object through the display, event, actor and
 * display-tick stages, which append cues to the caller's output. The stages share that object's
 * failure text and its cached volumes and poses. Display changes must run before the events,
 * because a theft reads the freshly recorded held items. The kept state is written back only when
 * each stage succeeded, so a refused tick leaves it unchanged.
 */
#include "audio3d/mesh_item_audio.h"

#include <cmath>
#include <cstdio>

#include "pack/item_table.h"
#include "render3d/render_pose.h"

namespace {

constexpr uint8_t kDefault = 255;
constexpr uint64_t kNear = uint64_t{1} << 36;  // 4 m squared, in 2^-32 m^2
constexpr uint64_t kFar = uint64_t{1} << 44;   // 64 m squared
constexpr uint32_t kFamilyLimit = ORVANE_MESH_ACTOR_SLOTS;
constexpr uint32_t kFantelsHeard = 16;

// Both ends of the range are accepted. Callers report a position outside it as a failure, not as a
// silent source.
bool in_bounds(int32_t v) { return v >= -ORVANE_MESH_AUDIO_BOUND && v <= ORVANE_MESH_AUDIO_BOUND; }

bool vec_in_bounds(const int32_t p[3]) { return in_bounds(p[0]) && in_bounds(p[1]) && in_bounds(p[2]); }

// Coordinates are Q16.16, so the result is in 2^-32 square metres. Widening to 64 bits before
// subtracting keeps the difference of two far-apart 32-bit coordinates from overflowing.
uint64_t squared_distance(const int32_t a[3], const orvane_fixed_3d_vec& b) {
    const int64_t dx = int64_t{a[0]} - b.x, dy = int64_t{a[1]} - b.y, dz = int64_t{a[2]} - b.z;
    return static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy) + static_cast<uint64_t>(dz * dz);
}

// The volume falls in a straight line with the squared distance, from 256 at 4 m to 0 at 64 m. At
// 16 m d2 is 2^40 and the result is 240; at 32 m it is 2^42 and the result is 192. The two early
// returns also keep the unsigned subtraction below from wrapping.
int32_t volume_of(uint64_t d2) {
    if (d2 <= kNear) return 256;
    if (d2 >= kFar) return 0;
    return static_cast<int32_t>(((uint64_t{1} << 52) - 256 * d2) / (255 * kNear));
}

// The positions of the karts of a mask, gathered once for the many sources a step hears.
struct listeners {
    orvane_fixed_3d_vec at[8];
    uint32_t count = 0;

    // A null kart array gives no listeners. Karts whose bit is clear are not read, so the array
    // needs to reach only as far as the highest set bit.
    listeners(const orvane_mesh_kart_state* karts, uint8_t mask) {
        for (uint32_t i = 0; karts != nullptr && i < 8; ++i)
            if (((mask >> i) & 1u) != 0) at[count++] = karts[i].position;
    }

    // The volume of a source: of the nearest listener; -1 outside the bounds, 0 without listeners.
    int32_t volume(const int32_t source[3]) const {
        // The bounds are tested before the listener count, so a bad source position is reported as
        // -1 even when nobody could hear it.
        if (source == nullptr || !vec_in_bounds(source)) return -1;
        if (count == 0) return 0;
        uint64_t best = ~uint64_t{0};
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t d2 = squared_distance(source, at[i]);
            if (d2 < best) best = d2;
        }
        return volume_of(best);
    }
};

// Accepts the empty and spinning markers, a code with a row in the item table, or one of the 256
// codes that start at the battle base.
bool known_code(int32_t code) {
    return code == ORVANE_GP_ITEM_EMPTY || code == ORVANE_GP_ITEM_SPINNING ||
           (code >= 0 && orvane_item_row_of(static_cast<uint32_t>(code)) != nullptr) ||
           (code >= ORVANE_GP_ITEM_BATTLE_BASE && code <= ORVANE_GP_ITEM_BATTLE_BASE + 0xFF);
}

// A code without a row gets an entry of zeros, so callers can test a sound for 0 without first
// asking whether the row exists.
const orvane_item_sounds& sounds_of(uint16_t code) {
    static constexpr orvane_item_sounds silent{};
    const orvane_item_row* row = orvane_item_row_of(code);
    return row != nullptr ? row->sounds : silent;
}

// Where the local active racers' chase cameras stand and look.
struct rock_view {
    double eye[8][3];
    double ahead[8][3];
    uint8_t racers;
    int8_t ready;  // 0 not worked out yet, 1 ready, -1 a kart without a pose
};

// Values a step works out once and looks up again: a busy tick's events and actor phases name
// the same few sources many times.
template <typename T, uint32_t N>
struct once_each {
    // One bit of the 64-bit known word stands for each entry, so more than 64 entries could not be
    // tracked.
    static_assert(N <= 64);
    T values[N];
    uint64_t known = 0;

    template <typename F>
    const T* get(uint32_t i, F work) {
        // The index must be below N. An entry is marked known only after its work succeeded; a
        // failure returns null and would be worked out again on the next request.
        const uint64_t bit = uint64_t{1} << i;
        if ((known & bit) == 0) {
            if (!work(values[i])) return nullptr;
            known |= bit;
        }
        return &values[i];
    }
};

struct pose3 {
    int32_t at[3];
};

// The working context of one step. The listener sets are built from r by their initialisers, so r
// has to stay declared before them. A stage that returns false leaves the reason in failure, and
// the step function reports it.
struct step {
    const orvane_mesh_item_audio_request& r;
    orvane_mesh_item_audio_output& out;
    const char* failure = nullptr;
    rock_view rocks{};
    const listeners locals{r.karts, r.local_mask};
    const listeners active_locals{r.karts, static_cast<uint8_t>(r.local_mask& r.active_mask)};
    once_each<int32_t, ORVANE_MESH_ITEM_ACTORS> actor_volumes{};
    once_each<int32_t, 8> racer_volumes{};
    once_each<pose3, kFamilyLimit> cannonball_poses{}, rock_poses{};

    bool local(uint32_t racer) const { return racer < 8 && ((r.local_mask >> racer) & 1u) != 0; }

    // Appends one cue, or records the caller's budget text and returns false when the list is
    // full. The volume is narrowed to 16 bits, so negative volumes must be handled before the
    // call.
    bool add(uint16_t song, uint32_t volume, uint8_t player, const char* budget, uint8_t idle_only = 0) {
        if (out.cue_count >= ORVANE_MESH_ITEM_AUDIO_CUES) {
            failure = budget;
            return false;
        }
        out.cues[out.cue_count++] = {song, static_cast<uint16_t>(volume), player, idle_only};
        return true;
    }

    // The positional volume over the local racers (only active karts when asked); -1 outside.
    int32_t volume(const int32_t source[3], bool active_only) const {
        return (active_only ? active_locals : locals).volume(source);
    }

    // The racer must be below the racer count. Validation has bounded those positions, so the
    // result is 0 to 256, and a local racer gets 256 because it is at distance 0 from itself. The
    // work cannot fail, so the pointer from get is not null.
    int32_t racer_volume(uint32_t racer) {
        return *racer_volumes.get(racer, [&](int32_t& v) {
            const orvane_fixed_3d_vec& p = r.karts[racer].position;
            const int32_t at[3] = {p.x, p.y, p.z};
            v = volume(at, false);
            return true;
        });
    }

    // Item actor `slot` (below ORVANE_MESH_ITEM_ACTORS).
    int32_t actor_volume(uint32_t slot) {
        // Unlike kart positions, item actor positions are not checked by validate, so -1 can come
        // back here. It is cached like other volumes, and the caller has to test for it.
        return *actor_volumes.get(slot, [&](int32_t& v) {
            const orvane_fixed_3d_vec& p = r.items->actors[slot].body.position;
            const int32_t at[3] = {p.x, p.y, p.z};
            v = volume(at, false);
            return true;
        });
    }
};

// True when no bit at or above the racer count is set. With 4 racers, mask 0x10 leaves 1 after the
// shift and is refused.
bool racer_mask_ok(uint8_t mask, uint32_t racers) { return (static_cast<uint32_t>(mask) >> racers) == 0; }

// Checks the ranges that later stages index with, so those stages need not repeat them. The racer
// count is tested before the loops that run up to it. Item actor slots, actor positions and set
// bits naming actor instances are left to the stages that use them.
bool validate(const orvane_mesh_item_audio_state& s, const orvane_mesh_item_audio_request& r) {
    if (r.items == nullptr || r.item_config == nullptr || r.events == nullptr || r.karts == nullptr ||
        r.item_voices == nullptr)
        return false;
    const orvane_mesh_items& w = *r.items;
    const uint32_t n = r.racer_count;
    if (n < 1 || n > 8 || r.item_config->racer_count != n || w.inventory.racer_count != n || w.status.racer_count != n)
        return false;
    // The request, the item configuration, the inventory and the status must agree on who plays on
    // this machine.
    if (r.item_config->local_mask != r.local_mask || w.inventory.human_mask != r.local_mask ||
        w.status.human_mask != r.local_mask || !racer_mask_ok(r.local_mask, n) || !racer_mask_ok(r.active_mask, n))
        return false;
    if (w.prepared != 0) return false;
    // The listener must be a local racer, which also rules out an empty local mask.
    if (r.listener >= n || ((r.local_mask >> r.listener) & 1u) == 0) return false;
    if (r.events->count > ORVANE_MESH_ITEM_EVENTS) return false;
    for (uint32_t i = 0; i < r.events->count; ++i) {
        const orvane_mesh_item_event& e = r.events->events[i];
        if (e.kind > ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT) return false;
        // Only a bomb contact may come without a racer. Other kinds use the racer as an array
        // index, so theirs must be below the racer count.
        if (e.racer == ORVANE_MESH_ITEM_NO_RACER ? e.kind != ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT : e.racer >= n)
            return false;
        if (e.other != ORVANE_MESH_ITEM_NO_RACER && e.other >= n) return false;
    }
    if (r.final_lap > 1 || r.finished > 1 || s.initialized > 1) return false;
    for (uint32_t i = 0; i < n; ++i) {
        // The donor picks an entry in both voice tables, so a value above 7 would index past the
        // eight voice sets.
        if (r.donors[i] > 7) return false;
        const orvane_fixed_3d_vec& p = r.karts[i].position;
        const int32_t at[3] = {p.x, p.y, p.z};
        if (!vec_in_bounds(at) || !known_code(w.inventory.slots[i].held)) return false;
    }
    if (r.actor_events != nullptr) {
        const orvane_mesh_course_actor_events& a = *r.actor_events;
        const uint8_t masks[] = {a.strong_hit_racers, a.knock_racers, a.bump_racers,
                                 a.bite_mask, a.gulpa_human_racers, a.captured_racers,
                                 a.capture_byte, a.seagull_human_racers, a.damaged_racers,
                                 a.dolmar_rebound_racers, a.dolmar_crush_racers, a.crush_racers,
                                 a.cannonball_hit_racers, a.cannonball_knock_racers, a.ghost_human_racers,
                                 a.pier_haunt_racers, a.haunt_lock_racers, a.rider_mask,
                                 a.rider_mask2, a.gearnot_hit_racers, a.prop_rebound_racers,
                                 a.prop_knock_racers, a.switch_on_racers, a.switch_off_racers,
                                 a.teepee_bump_racers, a.teepee_knock_racers, a.teepee_tick_racers};
        for (uint8_t m : masks)
            if (!racer_mask_ok(m, n)) return false;
        // Slots past the racer count must show no coin pickup, matching the mask checks above.
        for (uint32_t i = n; i < ORVANE_MESH_COIN_RACERS; ++i)
            if (a.coin_turn.picked[i] != 0) return false;
    }
    if (r.actor_config != nullptr) {
        const orvane_mesh_course_actors_config& c = *r.actor_config;
        // Each count must fit the per-family limit. When the live actors are given as well, the
        // counts compared below must match theirs, so that an index valid in one is valid in the
        // other.
        if (c.dolmars.count > kFamilyLimit || c.cannonballs.count > kFamilyLimit || c.rocks.count > kFamilyLimit ||
            c.thunderclouds.count > kFamilyLimit || c.fantels.count > kFamilyLimit)
            return false;
        if (r.actors != nullptr &&
            (r.actors->dolmars.count != c.dolmars.count || r.actors->cannonballs.count != c.cannonballs.count ||
             r.actors->rocks.count != c.rocks.count || r.actors->fantels.count != c.fantels.count))
            return false;
    }
    // The tick may repeat but not go back. A repeat passes here and is answered without new cues
    // in the step function.
    return r.item_tick >= s.last_item_tick;
}

// Item slot display changes from the held items (after the first step).
void display_step(orvane_mesh_item_audio_state& s, const orvane_mesh_item_audio_request& r) {
    // On the first step this only records what each racer holds, so items already held then cause
    // no display change.
    for (uint32_t i = 0; i < r.racer_count; ++i) {
        const uint16_t held = static_cast<uint16_t>(r.items->inventory.slots[i].held);
        const uint16_t old = s.last_held[i];
        if (s.initialized != 0 && held != old) {
            orvane_gp_item_hud& d = s.displays[i];
            // Compares the previous and current held codes. The mushroom case stands before the
            // zero case, so a double or triple that goes straight to 0 is consumed on the display
            // and not simply cleared.
            if (old == 1 && held > 2) {
                orvane_gp_item_hud_transition(&d, 0, held);
            } else if (old == ORVANE_GP_ITEM_DOUBLE_MUSHROOM || old == ORVANE_GP_ITEM_TRIPLE_MUSHROOM) {
                orvane_gp_item_hud_consume(&d);
            } else if (held == 0) {
                d = orvane_gp_item_hud{};
            }
        }
        // Recorded on each step, changed or not. The theft event later in the same step reads this
        // as the item the other racer now holds.
        s.last_held[i] = held;
    }
}

bool item_events(step& k, orvane_mesh_item_audio_state& s) {
    const orvane_mesh_item_audio_request& r = k.r;
    constexpr const char* kBudget = "cue budget exhausted";
    for (uint32_t i = 0; i < r.events->count; ++i) {
        const orvane_mesh_item_event& e = r.events->events[i];
        // Sounds are looked up under the code the item is heard as, which can differ from the code
        // in the event.
        const uint16_t code = static_cast<uint16_t>(orvane_item_heard_as(e.code));
        const orvane_item_sounds& sounds = sounds_of(code);
        int32_t v = 0;
        // Picks where the event is heard: at the racer for a bomb contact, at the actor when one
        // is named, otherwise at the racer. A bomb contact without a racer gets volume 0 and so
        // makes no cue.
        if (e.kind == ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT) {
            v = e.racer == ORVANE_MESH_ITEM_NO_RACER ? 0 : k.racer_volume(e.racer);
        } else if (e.actor != ORVANE_MESH_ITEM_NO_ACTOR) {
            if (e.actor >= ORVANE_MESH_ITEM_ACTORS) {
                k.failure = "actor position outside SI bounds";
                return false;
            }
            v = k.actor_volume(e.actor);
        } else {
            v = k.racer_volume(e.racer);
        }
        if (v < 0) {
            k.failure = "actor position outside SI bounds";
            return false;
        }
        const bool local = k.local(e.racer);
        // Volume 0 counts as success without a cue, so an event out of earshot neither fills the
        // list nor fails the step.
        const auto at_v = [&](uint16_t song, uint8_t player) { return v == 0 || k.add(song, v, player, kBudget); };
        bool ok = true;
        switch (e.kind) {
            case ORVANE_MESH_ITEM_EVENT_USED:
                // A star adds no cue here. It raises a music counter, and only when the listener
                // is the one who used it.
                if (code == ORVANE_GP_ITEM_STAR && e.racer == r.listener) {
                    k.out.music.event_counter_a += 1;
                } else if (code == ORVANE_GP_ITEM_FANTEL) {
                    const uint32_t vol = local ? 256 : v;
                    ok = vol == 0 || k.add(sounds.used, vol, 6, kBudget);
                } else if (code == ORVANE_GP_ITEM_LIGHTNING) {
                    // The counter rises whoever used the lightning. The cue is at full volume for
                    // a local user and by distance for the others.
                    k.out.music.event_counter_b += 1;
                    const uint32_t vol = local ? 256 : v;
                    ok = vol == 0 || k.add(sounds.used, vol, 10, kBudget);
                }
                break;
            case ORVANE_MESH_ITEM_EVENT_BOX:
                if (local) ok = k.add(121, 256, 6, kBudget) && k.add(103, 256, 7, kBudget);
                break;
            case ORVANE_MESH_ITEM_EVENT_RELEASED:
                // A red shell with flag bit 0 gets its own cue, and a banana without flag bit 1 is
                // silent. Remaining releases, including a red shell without bit 0, share cue 123.
                if (code == ORVANE_GP_ITEM_RED_SHELL && (e.flags & 1u) != 0) ok = at_v(134, 6);
                else if (code == ORVANE_GP_ITEM_BANANA && (e.flags & 2u) == 0) ok = true;
                else ok = at_v(123, 4);
                break;
            case ORVANE_MESH_ITEM_EVENT_DAMAGED:
                if (sounds.hit != 0) ok = at_v(sounds.hit, code == ORVANE_GP_ITEM_BANANA ? 6 : 4);
                break;
            case ORVANE_MESH_ITEM_EVENT_BLOCKED:
                if (sounds.blocked != 0) ok = at_v(sounds.blocked, 4);
                break;
            case ORVANE_MESH_ITEM_EVENT_IMPACT:
                ok = at_v(124, 4);
                break;
            case ORVANE_MESH_ITEM_EVENT_STOLEN: {
                // A theft adds no cue here. It starts display transitions for both racers, and the
                // display tick at the end of the step yields any sound for the local ones.
                orvane_gp_item_hud& d = s.displays[e.racer];
                orvane_gp_item_hud_transition(&d, d.item, ORVANE_GP_ITEM_FANTEL);
                if (e.other != ORVANE_MESH_ITEM_NO_RACER) {
                    orvane_gp_item_hud& o = s.displays[e.other];
                    orvane_gp_item_hud_transition(&o, o.item, s.last_held[e.other]);
                }
                break;
            }
            case ORVANE_MESH_ITEM_EVENT_BOOST:
                if (local) {
                    const route_audio_item_voice& pair = r.item_voices[r.donors[e.racer]];
                    // The shrunk state picks the voice. A voice of 0 is a failure and not silence,
                    // and the same text covers a missing voice and a full list, so the two calls
                    // pass an empty budget text.
                    const bool shrunk = r.items->status.racers[e.racer].shrink_left != 0;
                    const uint16_t voice = shrunk ? pair.small : pair.normal;
                    if (voice == 0 || !k.add(voice, 256, kDefault, "") || !k.add(125, 256, kDefault, "")) {
                        k.failure = "missing imported mushroom voice/cue budget";
                        return false;
                    }
                }
                break;
            case ORVANE_MESH_ITEM_EVENT_DEPLOYED:
                if (local) ok = k.add(122, 256, 4, kBudget);
                break;
            case ORVANE_MESH_ITEM_EVENT_SETTLED:
                if (sounds.settled != 0) ok = at_v(sounds.settled, 4);
                break;
            case ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT:
                ok = at_v(386, kDefault);
                break;
            default:
                break;
        }
        if (!ok) return false;
    }
    return true;
}

// Each set bit of `mask` among the racers, lowest first.
template <class F>
bool each_racer(uint32_t mask, uint32_t racers, F f) {
    // Stops at the first callback that returns false and passes that on, so one full cue list ends
    // the whole walk.
    for (uint32_t i = 0; i < racers; ++i)
        if (((mask >> i) & 1u) != 0 && !f(i)) return false;
    return true;
}

// The pose of instance `index` of a family whose bit set named it; the failure texts name the
// family's block.
bool actor_source(step& k, uint32_t family, uint32_t count, uint32_t index, int32_t out[3], const char* owner,
                  const char* count_text, const char* position) {
    // Both checks come before the pose lookup, since the index also selects an entry in the cache.
    // The caller must have an actor configuration, as it is dereferenced in the lookup.
    if (count > kFamilyLimit) {
        k.failure = count_text;
        return false;
    }
    if (index >= count) {
        k.failure = owner;
        return false;
    }
    const auto work = [&](pose3& p) {
        // Missing live actors, a failed lookup and a position out of bounds all end as the same
        // position failure. Such a pose is not cached.
        orvane_mesh_course_actor_pose pose{};
        if (k.r.actors == nullptr || !orvane_actor_pose_in(*k.r.actor_config, *k.r.actors, family, index, &pose))
            return false;
        p = pose3{{pose.x, pose.y, pose.z}};
        return vec_in_bounds(p.at);
    };
    // The cannonballs' two shot sets and the rocks' four phases name the same instances.
    once_each<pose3, kFamilyLimit>* seen = family == ORVANE_ACTOR_CANNONBALLS ? &k.cannonball_poses
                                           : family == ORVANE_ACTOR_ROCKS     ? &k.rock_poses
                                                                              : nullptr;
    pose3 own{};
    // Families without a cache use the local pose. The Dolmars need none, because their landing
    // set is walked only once per step.
    const pose3* p = seen != nullptr ? seen->get(index, work) : work(own) ? &own
                                                                          : nullptr;
    if (p == nullptr) {
        k.failure = position;
        return false;
    }
    out[0] = p->at[0];
    out[1] = p->at[1];
    out[2] = p->at[2];
    return true;
}

// The chase cameras of the local active racers: the same for every rock of a step, so worked out
// once, at its first rock start. False when a kart has no pose.
bool rock_cameras(rock_view& view, const orvane_mesh_item_audio_request& r) {
    if (view.ready != 0) return view.ready > 0;
    // Set to failed before the work starts, so an early return is remembered and later rocks fail
    // at once. It becomes 1 only after each wanted camera is filled in.
    view.ready = -1;
    view.racers = static_cast<uint8_t>(r.local_mask & r.active_mask);
    for (uint32_t i = 0; i < r.racer_count; ++i) {
        if ((view.racers >> i & 1u) == 0) continue;
        orvane_render_pose kart{};
        orvane_render_view camera{};
        if (!orvane_render_pose_from_kart(&kart, &r.karts[i]) ||
            !orvane_render_pose_chase(&kart, &camera, 5.0, 3.0, -0.3))
            return false;
        for (int a = 0; a < 3; ++a) {
            view.eye[i][a] = camera.position[a];
            view.ahead[i][a] = camera.basis[2][a];
        }
    }
    view.ready = 1;
    return true;
}

// The rock start volume: only local active racers whose chase camera sees the rock in front.
int32_t rock_start_volume(step& k, const int32_t pose[3], int32_t height) {
    const orvane_mesh_item_audio_request& r = k.r;
    if (!rock_cameras(k.rocks, r)) return -1;
    // The height comes from the caller, which passes the rock's anchor height, while the distance
    // below still uses the pose's own z.
    const double at[3] = {pose[0] / 65536.0, pose[1] / 65536.0, height / 65536.0};
    uint8_t seeing = 0;
    for (uint32_t i = 0; i < r.racer_count; ++i) {
        if ((k.rocks.racers >> i & 1u) == 0) continue;
        double depth = 0.0;
        // Depth is the offset from the eye projected on the view direction. A rock 10 m straight
        // behind gives -10 and is not counted. Only depth is tested, so a rock far to one side but
        // still ahead counts as seen.
        for (int a = 0; a < 3; ++a) depth += (at[a] - k.rocks.eye[i][a]) * k.rocks.ahead[i][a];
        if (depth >= 0.1 && depth <= 4096.0) seeing = static_cast<uint8_t>(seeing | (1u << i));
    }
    // The mask differs from rock to rock, so the shared listener sets do not fit. If no camera
    // sees the rock the mask is empty and the volume is 0.
    return orvane_mesh_item_audio_volume(pose, r.karts, seeing);
}

// Appends the cues of the course actors, block by block. The order decides which cues come first
// in the list, and the first failure ends the walk. Blocks that need instance positions are
// skipped without an actor configuration.
bool actor_blocks(step& k) {
    const orvane_mesh_item_audio_request& r = k.r;
    const orvane_mesh_course_actor_events& a = *r.actor_events;
    const uint32_t n = r.racer_count;
    const uint8_t local = r.local_mask;
    const auto full = [&](const char* text) {
        return [&k, text](uint16_t song, uint32_t volume, uint8_t player) { return k.add(song, volume, player, text); };
    };

    for (uint32_t i = 0; i < n; ++i)
        if (k.local(i) && a.coin_turn.picked[i] != 0 && !full("coin pickup cue budget")(101, 256, 7)) return false;

    // Contacts, in priority order; a non-local racer is skipped while an exclusion holds it.
    const uint8_t contacts[7] = {a.pier_haunt_racers, a.strong_hit_racers, a.knock_racers, a.bump_racers,
                                 a.damaged_racers, a.gearnot_hit_racers, a.prop_rebound_racers};
    constexpr uint16_t kContactSongs[7] = {380, 374, 170, 169, 377, 373, 160};
    // The exclusion affects other players' racers only; a local racer hears its contacts even
    // while captured or riding.
    const uint8_t excluded = static_cast<uint8_t>(a.captured_racers | a.rider_mask | a.rider_mask2);
    for (uint32_t i = 0; i < n; ++i) {
        if (!k.local(i) && ((excluded >> i) & 1u) != 0) continue;
        // The first matching contact wins and the break drops the rest. A racer both haunted at
        // the pier and bumped gets song 380 and not 169, even when 380 is too far away to be
        // added.
        for (uint32_t c = 0; c < 7; ++c) {
            if (((contacts[c] >> i) & 1u) == 0) continue;
            const int32_t v = k.racer_volume(i);
            if (v < 0) {
                k.failure = "source actor cue position/budget";
                return false;
            }
            if (v != 0 && !k.add(kContactSongs[c], v, kDefault, "source actor cue position/budget")) return false;
            break;
        }
    }

    // A racer in both sets gets only the switch-on cue, since the second mask removes the racers
    // of the first.
    if (!each_racer(local & a.switch_on_racers, n, [&](uint32_t) { return full("umbrella cue budget")(376, 256, kDefault); }) ||
        !each_racer(local & a.switch_off_racers & ~a.switch_on_racers, n,
                    [&](uint32_t) { return full("umbrella cue budget")(375, 256, kDefault); }))
        return false;

    for (uint32_t i = 0; i < n; ++i) {
        if (!k.local(i)) continue;
        // Unlike the contacts above, these do not exclude each other: a racer with all four bits
        // set adds four cues.
        const uint8_t bits[4] = {a.bite_mask, a.gulpa_human_racers, a.captured_racers, a.capture_byte};
        constexpr uint16_t kSongs[4] = {373, 378, 162, 381};
        constexpr uint8_t kPlayers[4] = {kDefault, kDefault, kDefault, 6};
        for (uint32_t b = 0; b < 4; ++b)
            if (((bits[b] >> i) & 1u) != 0 && !full("gulpa cue budget exhausted")(kSongs[b], 256, kPlayers[b]))
                return false;
    }

    if (!each_racer(local & a.seagull_human_racers, n,
                    [&](uint32_t) { return full("seagull cue budget exhausted")(385, 256, kDefault); }))
        return false;
    // This raises a flag for the caller and adds no cue.
    if ((local & a.prop_knock_racers) != 0) k.out.stop_164 = 1;

    if (r.impact_voices != nullptr) {
        const uint8_t hit = static_cast<uint8_t>(a.dolmar_rebound_racers | a.dolmar_crush_racers);
        const bool ok = each_racer(hit, n, [&](uint32_t i) {
            const uint32_t shrunk = r.items->status.racers[i].shrink_left != 0 ? 1 : 0;
            // Each donor has four voices: local normal, local shrunk, other normal, other shrunk.
            // Donor 3, not local and shrunk, gives 12 + 2 + 1 = 15; the highest index is 31, so
            // the table needs 32 entries.
            const uint32_t index = 4 * r.donors[i] + 2 * (k.local(i) ? 0 : 1) + shrunk;
            const int16_t voice = r.impact_voices[index];
            const int32_t v = k.racer_volume(i);
            // A missing voice refuses the step even when the racer is out of earshot, because it
            // is tested before the zero volume.
            if (voice <= 0 || v < 0) return false;
            return v == 0 || k.add(static_cast<uint16_t>(voice), v, kDefault, "");
        });
        if (!ok) {
            k.failure = "Dolmar impact voice/position/budget";
            return false;
        }
    }
    if (!each_racer(local & a.crush_racers, n,
                    [&](uint32_t) { return full("Dolmar recovery cue budget")(133, 256, kDefault); }))
        return false;

    const orvane_mesh_course_actors_config* config = r.actor_config;
    if (config != nullptr) {
        for (uint32_t d = 0; d < 64; ++d) {
            if (((a.dolmar_landings >> d) & 1u) == 0) continue;
            int32_t at[3];
            if (!actor_source(k, ORVANE_ACTOR_DOLMARS, config->dolmars.count, d, at, "Dolmar landing source owner/index",
                              "Dolmar landing source count", "Dolmar landing source position"))
                return false;
            // Landings are heard only by local racers whose kart is active, whereas the
            // cannonballs below use each local kart.
            const int32_t v = k.volume(at, true);
            if (v < 0) {
                k.failure = "Dolmar landing cue position/budget";
                return false;
            }
            // Volumes of 24 or less are dropped, so a landing is heard up to about 60.8 m from the
            // nearest listener.
            if (v > 24 && !k.add(384, v, kDefault, "Dolmar landing cue position/budget")) return false;
        }
        const uint64_t shots[2] = {a.cannonball_launches, a.cannonball_bursts};
        constexpr uint16_t kShotSongs[2] = {382, 383};
        for (uint32_t set = 0; set < 2; ++set) {
            for (uint32_t c = 0; c < 64; ++c) {
                if (((shots[set] >> c) & 1u) == 0) continue;
                int32_t at[3];
                if (!actor_source(k, ORVANE_ACTOR_CANNONBALLS, config->cannonballs.count, c, at,
                                  "cannonball source owner/index", "cannonball source count",
                                  "cannonball source position"))
                    return false;
                const int32_t v = k.volume(at, false);
                if (v < 0) {
                    k.failure = "cannonball cue position";
                    return false;
                }
                // Beyond 3076 m^2 the volume is below 64: too far to hear.
                if (v >= 64 && !k.add(kShotSongs[set], v, kDefault, "cannonball cue budget", set == 0 ? 1 : 0))
                    return false;
            }
        }
    }
    // The two sets are joined first, so a racer both hit and knocked gets one spin cue.
    const uint8_t spin = static_cast<uint8_t>(local & (a.cannonball_hit_racers | a.cannonball_knock_racers));
    if (!each_racer(spin, n, [&](uint32_t) { return full("cannonball spin cue budget")(162, 256, kDefault); }))
        return false;

    if (config != nullptr) {
        for (uint32_t phase = 0; phase < 4; ++phase) {
            for (uint32_t rock = 0; rock < 64; ++rock) {
                if (((a.rock_states[phase] >> rock) & 1u) == 0) continue;
                int32_t at[3];
                if (!actor_source(k, ORVANE_ACTOR_ROCKS, config->rocks.count, rock, at, "rock source owner/index",
                                  "rock source count", "rock source position"))
                    return false;
                // Phase 0 goes through the chase cameras and the others by distance alone. The
                // anchor is read only after actor_source has proved that the index is below the
                // count.
                const int32_t v = phase == 0 ? rock_start_volume(k, at, config->rocks.at.anchors[rock][2])
                                             : k.volume(at, false);
                if (v < 0) {
                    k.failure = "rock cue position/camera";
                    return false;
                }
                // Phases 0 to 3 use songs 386 to 389. Only the start cue is marked idle-only, and
                // volumes up to 63 are dropped as with the cannonballs.
                if (v > 63 && !k.add(static_cast<uint16_t>(386 + phase), v, kDefault, "rock cue budget",
                                     phase == 0 ? 1 : 0))
                    return false;
            }
        }
    }

    for (uint32_t i = 0; i < n; ++i) {
        if (!k.local(i)) continue;
        const uint8_t bits[3] = {a.teepee_bump_racers, a.teepee_knock_racers, a.teepee_tick_racers};
        constexpr uint16_t kSongs[3] = {371, 160, 372};
        for (uint32_t b = 0; b < 3; ++b)
            if (((bits[b] >> i) & 1u) != 0 && !full("teepee cue budget")(kSongs[b], 256, kDefault)) return false;
    }
    return each_racer(local & a.ghost_human_racers, n,
                      [&](uint32_t) { return full("Fantel cue budget")(380, 256, kDefault); });
}

// Fills the music inputs from the listener's own status and the request, without touching the
// event counters. It also serves a repeated tick, so it must stay free of state changes.
void music_inputs(const orvane_mesh_item_audio_request& r, orvane_mesh_item_audio_output& out) {
    const orvane_mesh_item_racer_status& me = r.items->status.racers[r.listener];
    out.music.course_song = r.course_song;
    out.music.song10_condition = me.star_left != 0 ? 1 : 0;
    out.music.song11_condition = me.shrink_left != 0 ? 1 : 0;
    out.music.song12_condition = me.bullet_left != 0 ? 1 : 0;
    out.music.finished = r.finished;
    out.music.final_lap = r.final_lap;
    uint8_t haunted = me.fantel_left != 0 ? 1 : 0;
    // The lock cancels only the listener's own fantel time. The loop below can still set the flag
    // again when one of the first 16 Fantels is in state 2 or 3.
    if (r.actor_events != nullptr && ((r.actor_events->haunt_lock_racers >> r.listener) & 1u) != 0) haunted = 0;
    if (r.actors != nullptr) {
        const uint32_t count = r.actors->fantels.count < kFantelsHeard ? r.actors->fantels.count : kFantelsHeard;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t st = r.actors->fantels.records[i].state;
            if (st == 2 || st == 3) haunted = 1;
        }
    }
    out.special_music = haunted;
}

// Returns 0 so that a caller can report and fail in a single statement.
int refuse(const char* reason, char* text, size_t text_size) {
    if (text != nullptr && text_size > 0) std::snprintf(text, text_size, "3D item audio state: %s", reason);
    return 0;
}

}  // namespace

// Gathers the listeners anew on each call. Within a step the cached sets are used instead, except
// for rock starts, whose mask changes.
int32_t orvane_mesh_item_audio_volume(const int32_t source[3], const orvane_mesh_kart_state* karts, uint8_t mask) {
    return listeners(karts, mask).volume(source);
}

int orvane_mesh_item_audio_step(orvane_mesh_item_audio_state* state, const orvane_mesh_item_audio_request* request,
                                orvane_mesh_item_audio_output* output, char* text, size_t text_size) {
    // Without room for a reason the call fails silently. Otherwise 0 means refused with a reason
    // written, and 1 means the output is valid.
    if (text == nullptr || text_size == 0) return 0;
    if (state == nullptr || request == nullptr || output == nullptr)
        return refuse("invalid accepted view/ordinal", text, text_size);
    const orvane_mesh_item_audio_request& r = *request;
    // Validation comes before the output is cleared, so a request refused here leaves the caller's
    // output untouched.
    if (!validate(*state, r)) return refuse("invalid accepted view/ordinal", text, text_size);
    output->cue_count = 0;
    output->music = orvane_race_music_inputs{};
    output->special_music = 0;
    output->stop_164 = 0;
    // A repeat of the last completed tick returns the music inputs but no cues, so sounds are not
    // started twice and the event counters are not raised again.
    if (r.item_tick == state->last_item_tick && state->initialized != 0) {
        music_inputs(r, *output);
        return 1;
    }
    // Worked on a copy: a refusal leaves the kept state as it was.
    orvane_mesh_item_audio_state s = *state;
    step k{r, *output};
    display_step(s, r);
    bool ok = item_events(k, s);
    if (ok && r.actor_events != nullptr) ok = actor_blocks(k);
    if (ok) {
        for (uint32_t i = 0; i < r.racer_count && ok; ++i) {
            if (!k.local(i)) continue;
            // Runs after the events, so transitions begun in this tick are already in the display
            // when it advances. Only local racers' displays are ticked.
            const uint16_t sound = orvane_gp_item_hud_tick(&s.displays[i], r.finished);
            if (sound != 0) ok = k.add(sound, 256, 7, "HUD cue budget exhausted");
        }
    }
    uint8_t shrunk = s.shrunk_mask;
    if (ok && r.actor_config != nullptr && r.actor_config->thunderclouds.count != 0) {
        // The mask is rebuilt for each racer, but a cue plays only for a local, active racer who
        // was shrunk at the last step and no longer is, while the race is unfinished. Without
        // thunderclouds the kept mask is carried over unchanged.
        shrunk = 0;
        for (uint32_t i = 0; i < r.racer_count; ++i)
            if (r.items->status.racers[i].shrink_left != 0) shrunk = static_cast<uint8_t>(shrunk | (1u << i));
        for (uint32_t i = 0; i < r.racer_count && ok; ++i) {
            const bool was = ((s.shrunk_mask >> i) & 1u) != 0, is = ((shrunk >> i) & 1u) != 0;
            if (k.local(i) && was && !is && ((r.active_mask >> i) & 1u) != 0 && r.finished == 0)
                ok = k.add(133, 256, kDefault, "cloud lightning expiry cue budget");
        }
    }
    if (!ok) {
        // Cues added before the failure are withdrawn, so a refused step does not hand over half a
        // tick.
        output->cue_count = 0;
        return refuse(k.failure != nullptr ? k.failure : "cue budget exhausted", text, text_size);
    }
    // Reached only on success. These values go into the copy, and the assignment to the kept state
    // below makes the whole tick take effect at once.
    s.shrunk_mask = shrunk;
    s.last_item_tick = r.item_tick;
    s.initialized = 1;
    const int32_t a = output->music.event_counter_a, b = output->music.event_counter_b;
    music_inputs(r, *output);
    output->music.event_counter_a = a;
    output->music.event_counter_b = b;
    *state = s;
    return 1;
}
