/*
 * Advances a kart's cosmetic state one race tick at a time: sprite scaling, recovery puffs and
 * sparkles, wheel and body bob, finish poses, the finish camera and lava smoke. Nothing persistent
 * is held here; callers own the state and pass in the rule tables and, where needed, the clock.
 * Request functions load a first row or countdown, and the matching tick function shows it, counts
 * it down and picks what follows. Variation comes from low clock bits, so equal clocks and state
 * give equal results. Puff slots and delays follow one scheme in the recovery effect and the lava
 * smoke.
 */
#include "race2d/driver_art_effects.h"

namespace {

constexpr uint8_t kMaxRows = 32;

// The entry of a kind when it can start: rows present, 1 to 32 of them, a positive first
// frame count.
const orvane_driver_affine_table_view* startable_entry(const orvane_driver_affine_tables* tables, uint8_t kind) {
    for (const orvane_driver_affine_table_view& view : tables->views) {
        if (view.id != kind) continue;
        if (view.steps == nullptr || view.step_count < 1 || view.step_count > kMaxRows || view.steps[0].ticks <= 0) {
            return nullptr;
        }
        return &view;
    }
    return nullptr;
}

// Expects an entry that passed startable_entry, since it reads row 0 unchecked. The scale words
// are left alone, so the sprite changes size only when a tick applies the row.
void start(orvane_driver_affine_block* block, const orvane_driver_affine_table_view* entry) {
    block->affine_mode = entry->id;
    block->affine_row = 0;
    block->affine_remaining = static_cast<uint8_t>(entry->steps[0].ticks);
}

bool running_one_of(uint8_t mode, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return mode == a || mode == b || mode == c || mode == d;
}

}  // namespace

int orvane_driver_affine_request(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables,
                                 uint8_t kind) {
    if (block == nullptr) return -1;
    if (tables == nullptr) return 0;
    // The pending byte is consumed before it is checked, so a bad value fails once instead of on
    // each call. A valid pending squash is not started here; the requested kind is considered in
    // its place.
    if (block->affine_pending != 0) {
        const uint8_t pending = block->affine_pending;
        block->affine_pending = 0;
        if (pending != ORVANE_AFFINE_SQUASH || startable_entry(tables, ORVANE_AFFINE_SQUASH) == nullptr) return -1;
    }
    const orvane_driver_affine_table_view* entry = startable_entry(tables, kind);
    if (entry == nullptr) return -1;
    // Only a grow gives way to a running animation. Other kinds restart from row 0 over whatever
    // runs, and a grow may replace a stretch.
    if (kind == ORVANE_AFFINE_GROW && running_one_of(block->affine_mode, ORVANE_AFFINE_ROSTER, ORVANE_AFFINE_GROW,
                                                     ORVANE_AFFINE_SQUASH, ORVANE_AFFINE_SQUASH_RECOVERY)) {
        return 0;
    }
    start(block, entry);
    return 1;
}

int orvane_driver_affine_tick(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables) {
    if (block == nullptr) return -1;
    if (tables == nullptr) return 0;
    // A pending squash overrides any running animation, and its first row is applied in this same
    // tick.
    if (block->affine_pending != 0) {
        const uint8_t pending = block->affine_pending;
        block->affine_pending = 0;
        if (pending != ORVANE_AFFINE_SQUASH) return -1;
        const orvane_driver_affine_table_view* squash = startable_entry(tables, ORVANE_AFFINE_SQUASH);
        if (squash == nullptr) return -1;
        start(block, squash);
    } else if (block->affine_mode == 0) {
        return 0;
    }

    const uint8_t mode = block->affine_mode;
    const orvane_driver_affine_table_view* entry = nullptr;
    for (const orvane_driver_affine_table_view& view : tables->views) {
        if (view.id == mode) {
            entry = &view;
            break;
        }
    }
    // Only the kind and row are stored between ticks, so the table is looked up and checked again
    // each time. A failure here or in the next two checks leaves mode, row and scale as they were,
    // so the same error returns on the next tick.
    if (entry == nullptr || entry->steps == nullptr || entry->step_count > kMaxRows) return -1;
    const uint8_t row = block->affine_row;
    if (row >= entry->step_count || block->affine_remaining == 0) return -1;
    const orvane_driver_affine_step& step = entry->steps[row];
    if (step.horizontal == 0 || step.vertical == 0 || step.ticks <= 0) return -1;

    block->affine_x = static_cast<uint16_t>(step.horizontal);
    block->affine_y = static_cast<uint16_t>(step.vertical);
    const uint8_t remaining = block->affine_remaining;
    block->affine_remaining = static_cast<uint8_t>(remaining - 1);
    // A row with 3 ticks is applied three times: remaining 3 and 2 return here, and 1 falls
    // through to choose the next row.
    if (remaining > 1) return 0;

    const int finished_first_stretch_row = mode == ORVANE_AFFINE_STRETCH && row == 0 ? 1 : 0;
    const unsigned next = row + 1u;
    if (next >= entry->step_count) {
        // The pending byte is already 0 at this point, so the request can fail only on its table
        // entry. The recovery's first scale is written by the next tick.
        if (mode == ORVANE_AFFINE_SQUASH) {
            return orvane_driver_affine_request(block, tables, ORVANE_AFFINE_SQUASH_RECOVERY) == 1 ? 0 : -1;
        }
        block->affine_mode = 0;
        return finished_first_stretch_row;
    }
    block->affine_row = static_cast<uint8_t>(next);
    block->affine_remaining = static_cast<uint8_t>(entry->steps[next].ticks);
    return finished_first_stretch_row;
}

// ---- Recovery effect, art motion, finish animation, finish camera, lava smoke ----

namespace {

// The first free puff slot, or null.
orvane_effect_puff* free_puff(orvane_effect_puff* puffs) {
    for (uint32_t i = 0; i < ORVANE_EFFECT_PUFFS; ++i)
        if (puffs[i].age == 0) return &puffs[i];
    return nullptr;
}

// Gives 4, 8, 12 or 16. A puff starts on the tick that finds the delay at 0, so a delay of 4 puts
// the next puff five ticks later.
uint8_t puff_delay_of(uint32_t clock) { return static_cast<uint8_t>(4 + 4 * (clock & 3)); }

}  // namespace

int orvane_recovery_fx_request(orvane_recovery_fx_state* state, const orvane_recovery_fx_asset* rules,
                               uint16_t* effect_word, uint16_t kind, int allowed) {
    if (!state || !effect_word || !orvane_recovery_fx_rules_valid(rules)) return 0;
    // This kind replaces the whole word, including bit 8; the kinds below keep the upper bits,
    // except the carry.
    if (kind == ORVANE_RECOVERY_FX_DONE) {
        *effect_word = ORVANE_RECOVERY_FX_DONE;
        return 1;
    }
    if (kind < ORVANE_RECOVERY_FX_WATER || kind > ORVANE_RECOVERY_FX_PUFFING) return 0;
    *effect_word = static_cast<uint16_t>((*effect_word & 0xFFF0u) | kind);
    // A carry begins at stage 0 with its countdown in bits 9 and up: a first step of 10 gives 10 *
    // 512 + 12 = 5132, and 5132 >> 9 is 10 again.
    if (kind == ORVANE_RECOVERY_FX_CARRY)
        *effect_word = static_cast<uint16_t>(rules->freeze_steps[0] * 512 + ORVANE_RECOVERY_FX_CARRY);
    // With a delay of 0 the first puff can start on the next tick. When not allowed, the word
    // still takes the kind but the puff timer is untouched.
    if (kind == ORVANE_RECOVERY_FX_PUFFING && allowed) {
        state->puff_timer = 257;
        state->puff_delay = 0;
    }
    return 1;
}

int orvane_recovery_fx_tick(orvane_recovery_fx_state* state, const orvane_recovery_fx_asset* rules,
                            uint16_t* effect_word, uint16_t forward_flags, uint16_t* palette_requests, uint32_t clock,
                            uint8_t visible, int not_retired) {
    if (!state || !effect_word || !palette_requests || !orvane_recovery_fx_rules_valid(rules)) return -1;
    const uint16_t kind = *effect_word & 0x0F;
    // Checked before anything is changed, because the stage later selects an entry of
    // freeze_steps.
    if (kind == ORVANE_RECOVERY_FX_CARRY && ((*effect_word >> 4) & 0x1F) > 2) return -1;
    int events = 0;
    state->visible = visible ? 1 : 0;

    // The carry's end sets the trigger further down, after this step, so sparkling starts one tick
    // later. The counter then shows 1 to 12 and returns to 0; a new trigger restarts it at 1.
    if (state->sparkle_trigger) {
        state->sparkle_trigger = 0;
        state->sparkle_counter = 1;
    } else if (state->sparkle_counter) {
        state->sparkle_counter = state->sparkle_counter >= 12 ? 0 : static_cast<uint8_t>(state->sparkle_counter + 1);
    }

    // Ageing comes before new puffs are started, so a new puff keeps age 1 for its first tick and
    // a slot freed now can be reused at once. A puff is freed nine ticks after it starts.
    for (orvane_effect_puff& puff : state->puffs) {
        if (puff.age >= 1 && puff.age <= 8) {
            puff.y = static_cast<int8_t>(puff.y + rules->drip[puff.age]);
            puff.age += 1;
        } else if (puff.age >= 9) {
            puff.age = 0;
        }
    }

    // These two kinds have no countdown; they last until bit 0x8000 of the forward flags is set,
    // which clears the kind and its palette bit.
    if (kind == ORVANE_RECOVERY_FX_WATER || kind == ORVANE_RECOVERY_FX_ICE) {
        if (forward_flags & 0x8000u) {
            *effect_word &= 0x100;
            *palette_requests &= static_cast<uint16_t>(~0x0800u);
        }
    } else if (kind == ORVANE_RECOVERY_FX_CARRY) {
        const uint32_t stage = (*effect_word >> 4) & 0x1F;
        const uint32_t countdown = *effect_word >> 9;
        *palette_requests |= 0x0800;
        // Countdowns of 1 and 0 both end the stage, so a step of 3 lasts three ticks. Stages 0, 1
        // and 2 run in turn, and the palette bit is raised again on each tick until the last one
        // ends.
        if (countdown > 1) {
            *effect_word = static_cast<uint16_t>(((countdown - 1) << 9) | (stage << 4) | ORVANE_RECOVERY_FX_CARRY);
        } else if (stage < 2) {
            const uint32_t next = stage + 1;
            *effect_word = static_cast<uint16_t>((static_cast<uint32_t>(rules->freeze_steps[next]) << 9) | (next << 4) |
                                                 ORVANE_RECOVERY_FX_CARRY);
        } else {
            *effect_word &= 0x100;
            *palette_requests &= static_cast<uint16_t>(~0x0800u);
            if (not_retired) {
                state->sparkle_trigger = 1;
                events |= ORVANE_RECOVERY_FX_CARRY_ENDED;
            }
        }
    }

    if (state->puff_timer) {
        state->puff_timer -= 1;
        if (state->puff_delay) {
            state->puff_delay -= 1;
        } else {
            // The delay is rearmed even when no slot is free, so a full set skips this puff rather
            // than retrying on the next tick.
            state->puff_delay = puff_delay_of(clock);
            if (orvane_effect_puff* puff = free_puff(state->puffs)) {
                // Clock 37 gives x = 5 - 16 = -11 and y = 10 - 4 = 6 plus the first drip value.
                puff->x = static_cast<int8_t>(static_cast<int32_t>(clock & 31) - 16);
                puff->y = static_cast<int8_t>(static_cast<int32_t>((clock * 2) & 14) - 4 + rules->drip[0]);
                puff->age = 1;
                events |= ORVANE_RECOVERY_FX_PUFF_STARTED;
            }
        }
    }
    // Leaving the puffing kind drops the remaining time, while puffs already out finish their
    // ages.
    if ((*effect_word & 0x0F) != ORVANE_RECOVERY_FX_PUFFING) state->puff_timer = 0;
    return events;
}

namespace {

// Runs once per driver. Phase 2 lets even a standing kart take one wheel step, which sets
// wheel_valid. The race session's path clears the cell bob because it may skip the bob on this
// tick; the other path overwrites it at once.
void art_start(orvane_driver* d, bool clear_cell_bob) {
    if (d->art_initialized) return;
    d->wheel_countdown = 0;
    d->wheel_phase = 2;
    d->bob_phase = 0;
    d->wheel_bank = 0;
    d->wheel_valid = 0;
    if (clear_cell_bob) d->cell_bob = 0;
    d->art_initialized = 1;
}

void art_cell_bob(orvane_driver* d, int32_t speed_q16, uint32_t steering_state_flags, uint16_t forward_flags,
                  uint8_t last_material, uint32_t clock) {
    // Below a speed of 160 in 16.16, and with bit 0x40 clear, the cell shakes by one on odd
    // clocks.
    const int c = (speed_q16 < 0xA00000 && (steering_state_flags & 0x40u) == 0 && (clock & 1u)) ? 1 : 0;
    if (forward_flags & 0x8000u) {
        d->cell_bob = static_cast<int8_t>(c);
        return;
    }
    int bob = c + (d->bob_phase & 1);
    // Bit 0 and the top three bits of the material are ignored here. Material 0x5C passes this
    // test too (0x5C & 0x1E is 28), so its bob can reach 1 + 1 + 1 + 4 = 7.
    if ((last_material & 0x1E) >= 14 && (d->bob_phase & 2)) bob += 1;
    if (last_material == 0x5C) bob += 4;
    d->cell_bob = static_cast<int8_t>(bob);
}

void art_wheel(orvane_driver* d, const orvane_driver_art_motion_table* table, int32_t speed_q16,
               uint16_t palette_requests) {
    // Widened first because the lowest 32-bit value has no positive counterpart.
    const int64_t magnitude = speed_q16 < 0 ? -static_cast<int64_t>(speed_q16) : speed_q16;
    uint32_t e = 0;
    // Below one pixel per tick only phase 2 moves on, so a stopping wheel comes to rest in phase 0
    // or 1.
    if (magnitude < 0x10000)
        e = d->wheel_phase == 2 ? 1 : 0;
    else
        e = table ? table->wheel_periods[magnitude >> 16 > 15 ? 15 : magnitude >> 16] : 0;
    // The countdown is capped by the current period, so acceleration shows at once: 12 left with a
    // new period of 3 becomes 3. At a steady period e the wheel steps every e + 1 ticks.
    if (d->wheel_countdown) {
        const uint32_t next = static_cast<uint32_t>(d->wheel_countdown) - 1;
        d->wheel_countdown = static_cast<uint16_t>(next < e ? next : e);
        return;
    }
    if (e == 0) return;
    d->wheel_countdown = static_cast<uint16_t>(e);
    d->wheel_phase = d->wheel_phase >= 2 ? 0 : static_cast<uint8_t>(d->wheel_phase + 1);
    d->bob_phase = static_cast<uint8_t>((d->bob_phase + 1) & 7);
    d->wheel_bank = (palette_requests & 0x0800u) ? 14 : 15;
    d->wheel_valid = 1;
}

}  // namespace

void orvane_driver_art_motion_step(orvane_driver* driver, const orvane_driver_art_motion_table* table,
                                   int32_t speed_q16, uint32_t steering_state_flags, uint16_t forward_flags,
                                   uint8_t last_material, uint16_t palette_requests, uint32_t clock) {
    if (!driver) return;
    art_start(driver, false);
    // The bob reads bob_phase before the wheel step moves it, so a wheel step shows in the body
    // one tick later.
    art_cell_bob(driver, speed_q16, steering_state_flags, forward_flags, last_material, clock);
    art_wheel(driver, table, speed_q16, palette_requests);
}

void orvane_gp_driver_art_motion_step(orvane_driver* driver, const orvane_driver_art_motion_table* table,
                                      int32_t speed_q16, uint32_t steering_state_flags, uint16_t forward_flags,
                                      uint8_t last_material, uint16_t palette_requests, uint32_t clock,
                                      uint8_t racer_phase, uint32_t racer_index, int is_player, uint8_t race_stage,
                                      int skip) {
    if (!driver) return;
    art_start(driver, true);
    bool bob_now = is_player != 0;
    if (!bob_now && table && racer_index <= 15) {
        // The rate serves as a clock mask: 3 updates every fourth tick and 7 every eighth. With
        // rate 3 and phase 6 the ticks are 2, 6, 10 and so on. Other rates leave the bob
        // unchanged.
        const uint8_t r = table->update_rates[racer_index];
        bob_now = (r == 3 || r == 7) && (clock & r) == (racer_phase & r);
    }
    if (bob_now) art_cell_bob(driver, speed_q16, steering_state_flags, forward_flags, last_material, clock);
    if (skip || (race_stage & 0x40)) return;
    art_wheel(driver, table, speed_q16, palette_requests);
}

namespace {

bool finish_schedule_valid(const orvane_finish_schedule& table) {
    if (!table.rows || table.row_count < 1 || table.row_count > 32) return false;
    for (uint32_t i = 0; i < table.row_count; ++i) {
        const orvane_finish_row& row = table.rows[i];
        if (row.art_frame > 33 || row.duration < 0) return false;
        // A row that leads on must last at least one tick; only a closing row may have duration 0,
        // and not when it is row 0. Loops between rows are allowed.
        if (row.next != 255 && (row.next >= table.row_count || row.duration == 0)) return false;
    }
    return table.rows[0].duration != 0;
}

}  // namespace

int orvane_finish_animation_request(uint8_t* state, uint8_t* timer, uint8_t* flags,
                                    const orvane_finish_schedule* table) {
    if (!table) return 0;
    if (!state || !timer || !flags || !finish_schedule_valid(*table)) return -1;
    // A held closing pose still counts as running, so the animation cannot be restarted until the
    // low nibble changes.
    if ((*state & 0x0F) == 2) return 0;
    *state = 2;
    *timer = static_cast<uint8_t>(2 * table->rows[0].duration);
    *flags &= static_cast<uint8_t>(~2u);
    return 1;
}

int orvane_finish_animation_tick(uint8_t* state, uint8_t* timer, uint8_t* frame, const orvane_finish_schedule* table) {
    if (!table) return 0;
    if (!state || !timer || !frame || !finish_schedule_valid(*table)) return -1;
    if ((*state & 0x0F) != 2) return 0;
    // Row 21 is stored as 5 in the state's high nibble and 1 in timer bit 0. With a duration of 6
    // the bytes are 0x52 and 13.
    uint32_t row = (*state >> 4) | ((*timer & 1u) << 4);
    if (row >= table->row_count) return -1;
    *frame = table->rows[row].art_frame;
    const uint32_t left = *timer >> 1;
    // Subtracting 2 takes off one tick and leaves the row's top bit in bit 0. The frame was
    // written first, so a following row's pose appears on the next tick.
    if (left > 1) {
        *timer = static_cast<uint8_t>(*timer - 2);
    } else if (table->rows[row].next != 255) {
        row = table->rows[row].next;
        *state = static_cast<uint8_t>(2 | (row & 15) << 4);
        *timer = static_cast<uint8_t>(table->rows[row].duration << 1 | row >> 4);
    } else {
        *timer = static_cast<uint8_t>(row >> 4);  // the closing pose stays
    }
    return 1;
}

void orvane_finish_camera_position(int32_t* out_x, int32_t* out_y, const orvane_finish_camera_view* view,
                                   const int32_t* sine) {
    if (!out_x || !out_y || !view || !sine) return;
    // A full 16-bit turn spans 1,024 table entries; the masks below wrap negative indices. The
    // cosine is read as the sine of a quarter turn minus the angle.
    const int32_t a = view->angle / 64;
    const int32_t s = sine[a & 0x3FF];
    const int32_t c = sine[(256 - a) & 0x3FF];
    // Products and sums go through unsigned arithmetic so that overflow wraps instead of being
    // undefined.
    const auto mul = [](int32_t p, int32_t q) {
        return static_cast<int32_t>(static_cast<uint32_t>(p) * static_cast<uint32_t>(q));
    };
    const int32_t across = static_cast<int32_t>(static_cast<uint32_t>(mul(view->u, c)) + static_cast<uint32_t>(mul(view->v, s)));
    const int32_t along = static_cast<int32_t>(static_cast<uint32_t>(mul(view->u, s)) - static_cast<uint32_t>(mul(view->v, c)));
    *out_x = view->x + across / 2;
    *out_y = view->y + along / 2;
}

int orvane_lava_smoke_tick_eligible(orvane_lava_smoke_state* state, uint32_t clock, uint8_t visible) {
    if (!state) return 0;
    state->visible = visible ? 1 : 0;
    for (orvane_effect_puff& puff : state->puffs) {
        if (puff.age == 0) continue;
        // Ages run from 1 to 14, then the slot is free.
        puff.age = puff.age > 13 ? 0 : static_cast<uint8_t>(puff.age + 1);
    }
    if (state->timer == 0) return 0;
    state->timer -= 1;
    if (state->puff_delay) {
        state->puff_delay -= 1;
        return 0;
    }
    // The timer and delay keep running while the kart is not visible; only the puff itself is left
    // out.
    state->puff_delay = puff_delay_of(clock);
    if (!state->visible) return 0;
    orvane_effect_puff* puff = free_puff(state->puffs);
    if (!puff) return 0;
    puff->x = static_cast<int8_t>(static_cast<int32_t>(clock & 31) - 16);
    // Setting the high nibble makes the byte negative, giving even offsets from -16 to -2: clock 5
    // gives 0xFA, which is -6.
    puff->y = static_cast<int8_t>(static_cast<uint8_t>((clock * 2) | 0xF0));
    puff->age = 1;
    return 1;
}

orvane_driver_art_motion_table orvane_driver_art_motion_table_of(const orvane_driver_art& art) {
    // Starts zeroed: a zero period stops the wheel at speeds of one pixel per tick or more, and a
    // zero rate gives no bob to racers other than the player.
    orvane_driver_art_motion_table motion{};
    for (uint32_t i = 0; i < ORVANE_DRIVER_ART_ENTRIES; ++i) {
        motion.wheel_periods[i] = art.speed_spans[i];
        motion.update_rates[i] = art.refresh_masks[i];
    }
    return motion;
}
