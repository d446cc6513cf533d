/*
 * Advances a set of animated lanes and records their effect as palette colours and a list of tile
 * patches held in the state. orvane_ambient_init must run first: it copies the palette, starts the
 * lanes that are not deferred and applies the second patch table. orvane_ambient_tick then runs in
 * two passes, pass 1 for the priority slots and pass 0 for the slots bound to one lane each. Both
 * go through orvane_ambient_lane_tick to a step function per lane kind, which picks a frame and
 * applies its patches through show(). Functions return 1 on success, and -1 on bad arguments or a
 * failed patch; the digest functions instead hash the whole state.
 */
#include "race2d/ambient.h"

#include <cstddef>
#include <cstring>

#include "base/fnv.h"
#include "base/payload_bytes.h"

namespace {

// Clearing the whole slot first puts counter, phase, started and spawned_in_pass back to zero, so
// a restarted lane carries nothing over from its earlier run.
void start_slot(orvane_ambient_slot* slot, uint16_t lane, const orvane_ambient_lane& rules, uint32_t order) {
    *slot = {};
    slot->lane = lane;
    slot->frame = rules.initial_frame;
    slot->timer = rules.initial_timer;
    slot->order = order;
    slot->active = 1;
}

// Applies the patches of the slot's current frame. They go in ascending order, so where two touch
// the same colour the later one wins, and a failure midway leaves the earlier ones applied.
int show(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
         const orvane_ambient_lane& lane) {
    slot->started = 1;
    if (slot->frame >= lane.frame_count) return -1;
    // Lanes index one shared entry table; a lane's frame counts from its own first_entry.
    const orvane_ambient_script_entry& entry = rules->script_entries[lane.first_entry + slot->frame];
    for (uint32_t p = 0; p < entry.patch_count; ++p)
        if (orvane_ambient_apply(state, rules, static_cast<uint16_t>(entry.first_patch + p)) != 1) return -1;
    return 1;
}

// A tick that changes nothing still counts as a success, and it marks the slot started so that
// script lanes can tell their first tick from later ones.
int idle(orvane_ambient_slot* slot) {
    slot->started = 1;
    return 1;
}

uint16_t frame_duration(const orvane_ambient_asset* rules, const orvane_ambient_lane& lane, uint16_t frame) {
    // Returning 1 rather than 0 keeps the "duration - 1" in script_step from wrapping around to a
    // huge timer.
    if (frame >= lane.frame_count) return 1;  // guarded again by show()
    return rules->script_entries[lane.first_entry + frame].duration;
}

// Advances a script lane's frame; false when the lane ended (loop frame 0xFFFF).
bool advance_frame(orvane_ambient_slot* slot, const orvane_ambient_lane& lane) {
    const uint32_t next = static_cast<uint32_t>(slot->frame) + 1;
    if (next >= lane.frame_count) {
        // A lane that ends only frees its slot; the patches it applied stay in the state. With 4
        // frames and loop frame 1 the order is 0, 1, 2, 3, 1, 2, 3.
        if (lane.loop_frame == ORVANE_AMBIENT_NO_LOOP) {
            slot->active = 0;
            return false;
        }
        slot->frame = lane.loop_frame;
    } else {
        slot->frame = static_cast<uint16_t>(next);
    }
    return true;
}

int script_step(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
                const orvane_ambient_lane& lane) {
    // Here the timer counts up and is tested after the increment, starting from initial_timer.
    // With initial timer 0 and duration 3, the first frame is shown for two ticks and the third
    // tick moves on; later frames last the full three. A first frame of duration 1 is skipped at
    // once.
    if (lane.parameters[0] == 1) {
        const uint16_t d = frame_duration(rules, lane, slot->frame);
        slot->timer += 1;
        if (slot->timer >= d) {
            slot->timer = 0;
            if (!advance_frame(slot, lane)) return 1;
            return show(state, rules, slot, lane);
        }
        // A lane with reapply set writes its patches again on each tick, which restores colours
        // that another lane has overwritten in the meantime.
        if (slot->started == 0 || lane.reapply == 1) return show(state, rules, slot, lane);
        return idle(slot);
    }
    // The other mode counts down and ignores initial_timer, because the first tick overwrites it.
    // Duration 3 sets the timer to 2, two ticks bring it to 0 and the fourth tick advances, so the
    // first frame too gets its full three ticks.
    if (slot->started == 0) {
        slot->timer = static_cast<uint32_t>(frame_duration(rules, lane, slot->frame)) - 1;
        return show(state, rules, slot, lane);
    }
    if (slot->timer != 0) {
        slot->timer -= 1;
        return lane.reapply == 1 ? show(state, rules, slot, lane) : idle(slot);
    }
    // An ended lane returns 1, not -1: its slot is now inactive and there is no frame left to
    // show.
    if (!advance_frame(slot, lane)) return 1;
    slot->timer = static_cast<uint32_t>(frame_duration(rules, lane, slot->frame)) - 1;
    return show(state, rules, slot, lane);
}

int sunset_step(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
                const orvane_ambient_lane& lane, const orvane_ambient_input* in) {
    const uint32_t e = static_cast<uint32_t>(in->sky_elapsed);
    // The subtraction is unsigned, so in phase 4 an elapsed value below 32 wraps to a huge number
    // and fails the test. Phase 1 thus covers frames 0 to 31 and phase 4 frames 32 to 63. A
    // negative elapsed value fails both.
    const bool on = in->sky_transition_counter == 3 &&
                    ((in->sky_phase == 1 && e <= 31) || (in->sky_phase == 4 && e - 32 <= 31));
    if (!on) return idle(slot);
    slot->frame = static_cast<uint16_t>(e);
    return show(state, rules, slot, lane);
}

// Keeps one of three frame groups in phase: 0 slow, 1 changing, 2 fast, with a third of the base
// speed as the threshold. Phase 1 lasts a few ticks, so a speed hovering around the threshold does
// not flip directly between groups 0 and 2.
int speed_step(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
               const orvane_ambient_lane& lane, const orvane_ambient_input* in) {
    const int32_t v = in->speed_q16;
    const int32_t t = in->base_speed_q16 / 3;
    uint32_t group = 0;
    // A standstill or the steering flag drops straight to group 0 without passing through the
    // changing phase.
    if (v == 0 || (in->steering_state_flags & 0x20u) != 0) {
        slot->phase = 0;
    } else if (slot->phase == 0) {
        if (v > t) {
            slot->counter = 6;
            slot->phase = 1;
            group = 1;
        }
    } else if (slot->phase == 1) {
        const int32_t c = slot->counter;
        slot->counter = c - 1;
        // The speed is looked at again only when the count runs out. Entering with counter 6 gives
        // six more ticks in this branch, and the sixth settles on phase 2 or 0.
        if (c <= 1) slot->phase = v >= t ? 2 : 0;
        group = slot->phase;
    } else {
        if (v < t) {
            slot->counter = 3;
            slot->phase = 1;
            group = 1;
        } else {
            group = slot->phase;
        }
    }
    // The phase logic above runs on every tick, but the picture changes on every second one, so a
    // new group can show one tick late.
    slot->timer += 1;
    if (slot->timer < 2) return idle(slot);
    slot->timer = 0;
    uint32_t step = slot->frame % 6 + 1;
    if (step == 6) step = 0;
    // The step within the group carries on when the group changes. Frame 9 is group 1, step 3;
    // moving to group 2 gives 6 * 2 + 4 = 16. Steps wrap from 5 to 0, so frames stay within 0 to
    // 17.
    slot->frame = static_cast<uint16_t>(6 * group + step);
    return show(state, rules, slot, lane);
}

// A one-way sequence: wait, run up through frames 0 to 32, loop frames 33 to 40, finish the loop,
// run back down to 0, then rest. Each case works from c, the counter as it stood before this tick.
int race_start_step(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
                    const orvane_ambient_lane& lane, const orvane_ambient_input* in) {
    const int32_t c = slot->counter;
    switch (slot->phase) {
        case 0:
            if ((in->race_stage & 0x0F) == 3) slot->phase = 1;
            return idle(slot);
        case 1:
            // The counter runs from 0 to 512 inclusive, so frames 0 to 31 last 16 ticks each and
            // frame 32 appears on the single closing tick.
            slot->frame = static_cast<uint16_t>(c / 16);
            slot->counter = c + 1;
            if (c >= 512) {
                slot->counter = 0;
                slot->phase = 2;
            }
            return show(state, rules, slot, lane);
        case 2:
            // Eight frames of 64 ticks each, repeating every 512 ticks: c = 130 gives 33 + 2 = 35.
            slot->frame = static_cast<uint16_t>(33 + ((c >> 6) & 7));
            if ((in->lap & 0x0F) == 2) slot->phase = 3;
            slot->counter = c + 1;
            return show(state, rules, slot, lane);
        case 3:
            slot->frame = static_cast<uint16_t>(33 + ((c >> 6) & 7));
            // The loop must come round to a multiple of 512 before the run down starts. That tick
            // shows frame 33, so the next one continues smoothly with frame 32.
            if ((c & 0x1FF) != 0) {
                slot->counter = c + 1;
            } else {
                slot->counter = 0;
                slot->phase = 4;
            }
            return show(state, rules, slot, lane);
        case 4:
            slot->frame = static_cast<uint16_t>((512 - c) / 16);
            slot->counter = c + 1;
            if (c >= 512) slot->phase = 5;
            return show(state, rules, slot, lane);
        default:
            return idle(slot);
    }
}

// Also one-way: once the leader passes the threshold it waits 60 ticks, plays frames 0 to 16 one
// per tick, then holds frame 17 by applying it again on each tick.
int progress_step(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
                  const orvane_ambient_lane& lane, const orvane_ambient_input* in) {
    const int32_t c = slot->counter;
    switch (slot->phase) {
        case 0:
            if (in->leader_progress > 0x80FF) slot->phase = 1;
            return idle(slot);
        case 1:
            slot->counter = c + 1;
            // The 61st tick in this phase shows frame 0 and clears the counter, so phase 2 starts
            // from 0 and shows frame 0 a second time.
            if (c >= 60) {
                slot->counter = 0;
                slot->phase = 2;
                slot->frame = 0;
                return show(state, rules, slot, lane);
            }
            return idle(slot);
        case 2:
            slot->frame = static_cast<uint16_t>(c);
            slot->counter = c + 1;
            if (c >= 16) slot->phase = 3;
            return show(state, rules, slot, lane);
        default:
            slot->frame = 17;
            return show(state, rules, slot, lane);
    }
}

int spawner_step(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
                 const orvane_ambient_lane& lane, const orvane_ambient_input* in) {
    // The hold stops the timer as well, so the wait resumes where it left off.
    if (in->spawner_hold == 2) return idle(slot);
    slot->timer += 1;
    if (slot->timer < 126) return idle(slot);
    slot->timer = 0;
    const uint32_t m = in->scene_clock & 7;
    // Copy the parameters first: a spawn may restart this very slot.
    const uint32_t p0 = lane.parameters[0], p1 = lane.parameters[1];
    const uint32_t p2 = lane.parameters[2], p3 = lane.parameters[3];
    // The low three clock bits vary the mix: 0 to 3 spawn both p3 and p2, 4 and 5 only p3, 6 and 7
    // only p2; p0 and p1 follow in each case. Among priority lanes the spawn order matters, since
    // a later spawn gets a higher order and runs earlier in the pass.
    if (m <= 5 && orvane_ambient_spawn(state, rules, static_cast<uint16_t>(p3)) != 1) return -1;
    if ((m <= 3 || m >= 6) && orvane_ambient_spawn(state, rules, static_cast<uint16_t>(p2)) != 1) return -1;
    if (orvane_ambient_spawn(state, rules, static_cast<uint16_t>(p0)) != 1) return -1;
    if (orvane_ambient_spawn(state, rules, static_cast<uint16_t>(p1)) != 1) return -1;
    return idle(slot);
}

}  // namespace

// Bit 15 of the id picks the table and the low 15 bits the index: 0x8003 is patches_b[3] and
// 0x0003 is patches_a[3]. An absent table or an index past its end gives null.
const orvane_ambient_patch_record* orvane_ambient_patch(const orvane_ambient_asset* rules, uint16_t id) {
    if (!rules) return nullptr;
    const uint32_t index = id & 0x7FFFu;
    if (id & 0x8000u) return rules->patches_b && index < rules->patch_b_count ? &rules->patches_b[index] : nullptr;
    return rules->patches_a && index < rules->patch_a_count ? &rules->patches_a[index] : nullptr;
}

// Null rules return 0, meaning there is nothing to animate, as opposed to -1 for bad input. The
// palette must hold as many colours as state->palette, since that many bytes are copied.
int orvane_ambient_init(orvane_ambient_state* state, const orvane_ambient_asset* rules, const uint16_t* palette) {
    if (!rules) return 0;
    if (!state || !palette || !orvane_ambient_rules_valid(rules)) return -1;
    *state = {};
    state->initialized = 1;
    std::memcpy(state->palette, palette, sizeof(state->palette));
    state->palette_valid = 1;
    uint32_t next_priority = 0;
    for (uint16_t k = 0; k < rules->lane_count; ++k) {
        const orvane_ambient_lane& lane = rules->lanes[k];
        // A deferred lane has no running slot until orvane_ambient_spawn starts it.
        if (lane.deferred == 1) continue;
        orvane_ambient_slot* slot = nullptr;
        if (lane.priority == 1) {
            // At most 16 lanes, so the 16 priority slots always suffice.
            slot = &state->slots[next_priority++];
        } else {
            slot = &state->slots[ORVANE_AMBIENT_PRIORITY_SLOTS + k];
        }
        // Orders fall with the lane index and the priority pass runs the highest first, so the
        // initial lanes run in index order: three lanes get 3, 2, 1. next_order then begins at 4,
        // which puts later spawns ahead of them.
        start_slot(slot, k, lane, static_cast<uint32_t>(rules->lane_count) - k);
    }
    state->next_order = static_cast<uint32_t>(rules->lane_count) + 1;
    // These must follow the palette copy, which would otherwise overwrite their colours.
    for (uint32_t i = 0; i < rules->patch_b_count; ++i)
        if (orvane_ambient_apply(state, rules, static_cast<uint16_t>(0x8000u | i)) != 1) return -1;
    return 1;
}

// Kinds 0 to 2 write colours straight into the palette; other kinds only enter the patch id in the
// tile patch list.
int orvane_ambient_apply(orvane_ambient_state* state, const orvane_ambient_asset* rules, uint16_t id) {
    if (!state) return -1;
    const orvane_ambient_patch_record* patch = orvane_ambient_patch(rules, id);
    if (!patch) return -1;
    if (patch->kind <= 2) {
        static constexpr uint32_t kBase[3] = {0, 64, 128};
        const uint8_t* data = rules->patch_data ? rules->patch_data + patch->data_offset : nullptr;
        if (!data) return -1;
        for (uint32_t e = 0; e < patch->count; ++e) {
            // Each kind has its own palette range. Kind 1 with start 5 puts its third colour at 64
            // + 5 + 2 = 71, read from bytes 4 and 5 of the data. Only kind 2 marks colours dirty,
            // counted from the start of its own range.
            const uint32_t colour = kBase[patch->kind] + patch->start + e;
            if (colour >= ORVANE_AMBIENT_PALETTE_COLOURS) return -1;  // validated rules never get here
            state->palette[colour] = orvane_le16(data + 2 * e);
            if (patch->kind == 2) state->palette_dirty[patch->start + e] = 1;
        }
        return 1;
    }
    const uint32_t n = state->tile_patch_count > ORVANE_AMBIENT_TILE_PATCHES ? ORVANE_AMBIENT_TILE_PATCHES
                                                                             : state->tile_patch_count;
    uint32_t count = n;
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_ambient_patch_record* listed = orvane_ambient_patch(rules, state->tile_patches[i]);
        if (!listed) continue;
        // A patch over the same range replaces the listed one instead of piling up. The old entry
        // is removed and the new id goes to the end, so the list stays in order of application: A,
        // B, C with a new B becomes A, C, B.
        if (listed->kind == patch->kind && listed->start == patch->start && listed->count == patch->count) {
            for (uint32_t j = i; j + 1 < n; ++j) state->tile_patches[j] = state->tile_patches[j + 1];
            state->tile_patches[n - 1] = 0;
            count = n - 1;
            break;
        }
    }
    // Tested after the removal, so a full list still accepts a replacement and fails only for a
    // new range.
    if (count >= ORVANE_AMBIENT_TILE_PATCHES) {
        state->tile_patch_count = static_cast<uint8_t>(count);
        return -1;
    }
    state->tile_patches[count] = id;
    state->tile_patch_count = static_cast<uint8_t>(count + 1);
    return 1;
}

// Starts a lane at run time. A lane without priority restarts in its own slot even if it is
// running; a priority lane takes a shared slot, so several copies of it can run at once.
int orvane_ambient_spawn(orvane_ambient_state* state, const orvane_ambient_asset* rules, uint16_t lane_index) {
    if (!rules) return 0;
    if (!state || !state->initialized || lane_index >= rules->lane_count || !rules->lanes) return -1;
    const orvane_ambient_lane& lane = rules->lanes[lane_index];
    if (lane.priority != 1) {
        start_slot(&state->slots[ORVANE_AMBIENT_PRIORITY_SLOTS + lane_index], lane_index, lane, 0);
        return 1;
    }
    uint32_t chosen = ORVANE_AMBIENT_PRIORITY_SLOTS;
    for (uint32_t i = 0; i < ORVANE_AMBIENT_PRIORITY_SLOTS; ++i)
        if (!state->slots[i].active) {
            chosen = i;
            break;
        }
    // With all priority slots busy, the one with the lowest order, the oldest, is overwritten.
    if (chosen == ORVANE_AMBIENT_PRIORITY_SLOTS) {
        chosen = 0;
        for (uint32_t i = 1; i < ORVANE_AMBIENT_PRIORITY_SLOTS; ++i)
            if (state->slots[i].order < state->slots[chosen].order) chosen = i;
    }
    uint32_t order = state->next_order;
    // Before the order counter would wrap, active slots are renumbered by rank so that their
    // relative order survives: 7, 900, 40 become 1, 3, 2 and the new slot gets 4. Ranks are
    // compared on the saved copy because the slots change during the loop.
    if (state->next_order == 0xFFFFFFFFu) {
        uint32_t old[ORVANE_AMBIENT_PRIORITY_SLOTS];
        for (uint32_t i = 0; i < ORVANE_AMBIENT_PRIORITY_SLOTS; ++i) old[i] = state->slots[i].order;
        uint32_t largest = 0;
        for (uint32_t i = 0; i < ORVANE_AMBIENT_PRIORITY_SLOTS; ++i) {
            if (!state->slots[i].active) continue;
            uint32_t smaller = 0;
            for (uint32_t j = 0; j < ORVANE_AMBIENT_PRIORITY_SLOTS; ++j)
                if (state->slots[j].active && old[j] < old[i]) ++smaller;
            state->slots[i].order = 1 + smaller;
            if (state->slots[i].order > largest) largest = state->slots[i].order;
        }
        order = largest + 1;
    }
    orvane_ambient_slot* slot = &state->slots[chosen];
    start_slot(slot, lane_index, lane, order);
    // During the priority pass the chosen slot may still be waiting its turn in the run list; this
    // mark keeps the new lane from being ticked before the next pass.
    slot->spawned_in_pass = state->in_priority_pass;
    state->next_order = order + 1;
    return 1;
}

int orvane_ambient_lane_tick(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
                             const orvane_ambient_input* input) {
    if (!state || !rules || !slot || !input || !rules->lanes || slot->lane >= rules->lane_count) return -1;
    const orvane_ambient_lane& lane = rules->lanes[slot->lane];
    switch (lane.kind) {
        case ORVANE_AMBIENT_LANE_SCRIPT:
            return script_step(state, rules, slot, lane);
        case ORVANE_AMBIENT_LANE_SUNSET:
            return sunset_step(state, rules, slot, lane, input);
        case ORVANE_AMBIENT_LANE_SPEED:
            return speed_step(state, rules, slot, lane, input);
        case ORVANE_AMBIENT_LANE_RACE_START:
            return race_start_step(state, rules, slot, lane, input);
        case ORVANE_AMBIENT_LANE_PROGRESS:
            return progress_step(state, rules, slot, lane, input);
        case ORVANE_AMBIENT_LANE_SPAWNER:
            return spawner_step(state, rules, slot, lane, input);
        default:
            return -1;
    }
}

// A frozen tick changes nothing, not even tick_count, which counts priority passes only. A lane
// that fails ends the pass at once, leaving the remaining lanes without their tick.
int orvane_ambient_tick(orvane_ambient_state* state, const orvane_ambient_asset* rules, uint32_t pass,
                        const orvane_ambient_input* input) {
    if (!rules) return 0;
    if (!state || !input || pass > 1 || !state->initialized) return -1;
    if (input->frozen) return 1;
    if (pass == 1) {
        state->tick_count += 1;
        // The run order is fixed before any lane is ticked, because a spawner may start or replace
        // slots during the pass.
        uint8_t run[ORVANE_AMBIENT_PRIORITY_SLOTS];
        uint32_t n = 0;
        for (uint8_t i = 0; i < ORVANE_AMBIENT_PRIORITY_SLOTS; ++i) {
            if (!state->slots[i].active) continue;
            state->slots[i].spawned_in_pass = 0;
            // Insertion keeps slot index order among equal orders.
            uint32_t at = n;
            while (at > 0 && state->slots[run[at - 1]].order < state->slots[i].order) {
                run[at] = run[at - 1];
                --at;
            }
            run[at] = i;
            ++n;
        }
        state->in_priority_pass = 1;
        for (uint32_t k = 0; k < n; ++k) {
            orvane_ambient_slot* slot = &state->slots[run[k]];
            if (!slot->active || slot->spawned_in_pass) continue;
            if (orvane_ambient_lane_tick(state, rules, slot, input) != 1) {
                // The flag must be cleared on this exit too, or later spawns from outside the pass
                // would be marked as made within it.
                state->in_priority_pass = 0;
                return -1;
            }
        }
        state->in_priority_pass = 0;
        return 1;
    }
    if (input->skip_direct) return 1;
    // Direct slots run by lane index, so a later lane wins where colours overlap. Slots of
    // priority lanes stay inactive here. A spawner in this pass can start a direct lane of higher
    // index, which is then ticked in the same pass.
    for (uint32_t i = 0; i < rules->lane_count && i < ORVANE_AMBIENT_MAX_LANES; ++i) {
        orvane_ambient_slot* slot = &state->slots[ORVANE_AMBIENT_PRIORITY_SLOTS + i];
        if (slot->active && orvane_ambient_lane_tick(state, rules, slot, input) != 1) return -1;
    }
    return 1;
}

namespace {

// The digest's leading fields, from the start.
uint32_t digest_header(const orvane_ambient_state& state) {
    tova_fnv1a32_stream stream{TOVA_FNV1A32_OFFSET, 0};
    tova_fnv_stream_feed(&stream, state.initialized, 4);
    tova_fnv_stream_feed(&stream, state.in_priority_pass, 4);
    tova_fnv_stream_feed(&stream, state.next_order, 4);
    tova_fnv_stream_feed(&stream, state.tick_count, 4);
    return tova_fnv_stream_result(stream);
}

// One slot's part of the digest, continuing from `hash`.
uint32_t digest_slot(const orvane_ambient_slot& s, uint32_t hash) {
    // Starting from the previous part's hash chains the parts, so their order and the field order
    // below both affect the result.
    tova_fnv1a32_stream stream{hash, 0};
    auto word = [&stream](uint32_t v) { tova_fnv_stream_feed(&stream, v, 4); };
    word(s.lane);
    word(s.frame);
    word(s.timer);
    word(s.order);
    word(static_cast<uint32_t>(s.counter));
    word(s.active);
    word(s.spawned_in_pass);
    word(s.started);
    word(s.phase);
    return tova_fnv_stream_result(stream);
}

// The digest's palette and tile patch fields, continuing from `hash`.
uint32_t digest_tables(const orvane_ambient_state& state, uint32_t hash) {
    tova_fnv1a32_stream stream{hash, 0};
    auto word = [&stream](uint32_t v) { tova_fnv_stream_feed(&stream, v, 4); };
    // The two 64-colour ranges are fed interleaved: 0, 64, 1, 65 and so on.
    for (uint32_t i = 0; i < 64; ++i) {
        word(state.palette[i]);
        word(state.palette[64 + i]);
    }
    for (uint32_t i = 0; i < 128; ++i) {
        word(state.palette[128 + i]);
        word(state.palette_dirty[i]);
    }
    word(state.tile_patch_count);
    word(state.palette_valid);
    for (uint16_t id : state.tile_patches) word(id);
    return tova_fnv_stream_result(stream);
}

// The fields digest_tables feeds lie together, from the palette to palette_valid.
constexpr size_t kTablesAt = offsetof(orvane_ambient_state, palette);
// The extra 1 takes in palette_valid's own byte. The assertion below stops the build if the layout
// and the cached copy drift apart in size.
constexpr size_t kTablesBytes = offsetof(orvane_ambient_state, palette_valid) + 1 - kTablesAt;
static_assert(kTablesBytes == sizeof(orvane_ambient_digest_cache::tables_seen));

}  // namespace

uint32_t orvane_ambient_digest(const orvane_ambient_state* state) {
    if (!state) return 0;
    // Every field as a 4-byte little-endian word.
    uint32_t hash = digest_header(*state);
    for (const orvane_ambient_slot& s : state->slots) hash = digest_slot(s, hash);
    return digest_tables(*state, hash);
}

// Has to match orvane_ambient_digest, so it feeds the same parts in the same order. The cache must
// start with valid at 0, which makes the first call store every part.
uint32_t orvane_ambient_digest_cached(const orvane_ambient_state* state, orvane_ambient_digest_cache* cache) {
    if (!state) return 0;
    if (!cache) return orvane_ambient_digest(state);
    uint32_t hash = digest_header(*state);
    for (uint32_t i = 0; i < ORVANE_AMBIENT_SLOTS; ++i) {
        const orvane_ambient_slot& slot = state->slots[i];
        // The comparison covers whole structs; a difference in padding bytes alone merely causes
        // the part to be hashed again.
        if (cache->valid == 0 || std::memcmp(&cache->slots_seen[i], &slot, sizeof slot) != 0) {
            cache->slots_seen[i] = slot;
            tova_fnv_block_forget(&cache->slots[i]);
        }
        hash = tova_fnv_block_feed(&cache->slots[i], hash, [&slot](uint32_t h) { return digest_slot(slot, h); });
    }
    const auto* tables = reinterpret_cast<const uint8_t*>(state) + kTablesAt;
    if (cache->valid == 0 || std::memcmp(cache->tables_seen, tables, kTablesBytes) != 0) {
        std::memcpy(cache->tables_seen, tables, kTablesBytes);
        tova_fnv_block_forget(&cache->tables);
    }
    cache->valid = 1;
    // The hash passed in depends on the slots, so unchanged tables can still give a new result;
    // hence the block receives a function of the incoming hash and not a finished value.
    return tova_fnv_block_feed(&cache->tables, hash, [state](uint32_t h) { return digest_tables(*state, h); });
}
