/*
 * Finds karts that touch and applies the outcome to both racers. The collide pass makes one body
 * per racer and hands them to the collision set, whose callback sorts a pair into a bomb, star,
 * strong or normal contact. The pass record carries the first nonzero status back, while the
 * report and the roster's contact_total tell what happened. Hits check before they change the
 * racer, and the HUD contact fields, written early, are restored when a hit is refused. The entry
 * points can also be called without the pass.
 */
#include "gp2d/gp_kart_contacts.h"

#include <initializer_list>

#include "gp2d/gp_battle.h"
#include "gp2d/gp_roster_items.h"
#include "race2d/vector_effects.h"

namespace {

// Bits of status_word. The contact rules compare them between the two karts to decide who is hit
// and how.
constexpr uint16_t kStar = 0x8000;
constexpr uint16_t kNotSpinning = 0x40;
constexpr uint16_t kFullSize = 0x10;
// Just under 5 in 16.16, so a kart at height 5 or more cannot be touched.
constexpr int32_t kGroundLimit = 0x4FFFF;
// Table indices are masked with 1023, so a shorter table would be read past its end.
constexpr uint64_t kSineMin = 1024;
constexpr int kRefused = 2;  // the contact does not apply; nothing changed

bool sine_ok(const int32_t* sine, uint64_t count) { return sine != nullptr && count >= kSineMin; }

bool unfinished_player(const orvane_gp_racer& r) {
    return r.local_player != 0 && (r.flags & ORVANE_GP_RACER_FINISHED) == 0;
}

int32_t larger_speed(const orvane_gp_racer& a, const orvane_gp_racer& b) {
    return a.speed_q16 > b.speed_q16 ? a.speed_q16 : b.speed_q16;
}

// Records the contact only when the HUD's racer takes part. The hit functions call it before the
// outcome is known, which is why they keep a copy of the two fields first.
void note_player_contact(orvane_gp_race_roster* roster, uint8_t a, uint8_t b) {
    if (roster->hud_racer != a && roster->hud_racer != b) return;
    roster->player_contact = 1;
    roster->player_contact_speed = larger_speed(roster->racers[a], roster->racers[b]);
}

// The report fields a contact may change, kept to undo a refused one.
struct player_contact_copy {
    uint8_t contact;
    int32_t speed;
    void restore(orvane_gp_race_roster* roster) const {
        roster->player_contact = contact;
        roster->player_contact_speed = speed;
    }
};

player_contact_copy keep_player_contact(const orvane_gp_race_roster* roster) {
    return {roster->player_contact, roster->player_contact_speed};
}

// Signed 16-bit angle divided toward zero into a 1,024-entry table.
int32_t angle_step(uint16_t angle) { return static_cast<int16_t>(angle) / 64; }

// Whether o, running into r, hits it. A star on o is enough; so is kNotSpinning on o but not on r.
// Otherwise, with that bit equal, a full-size o hits an r that is not full size and has no star:
// status 0x50 hits 0x40, but two karts at 0x50 do not hit each other.
bool hit_applies(const orvane_gp_racer& r, const orvane_gp_racer& o) {
    if (&r == &o) return false;
    const uint16_t rs = r.status_word, os = o.status_word;
    if ((os & kStar) != 0) return true;
    if ((os & kNotSpinning) != 0 && (rs & kNotSpinning) == 0) return true;
    return (rs & kStar) == 0 && (os & kFullSize) != 0 && (rs & kFullSize) == 0 &&
           (os & kNotSpinning) == (rs & kNotSpinning);
}

// A racer with a flag outside the mask, a running contact or star timer, or a hop mode above 1
// cannot be hit. ahead_count must match the racer's own rank, so a list made for another rank is
// refused: rank_slot 6 is rank 3 and needs three entries.
bool hit_refused(const orvane_gp_racer& r, uint32_t ahead_count) {
    return (r.flags & ~0x1FC3Fu) != 0 || r.contact_timer_38 > 1 || r.hop_mode > 1 || ahead_count > 7 ||
           ahead_count != static_cast<uint32_t>(r.rank_slot >> 1) || r.star_timer != 0;
}

// The angle a kart is knocked along when the other kart runs into it: square to the other's
// travel, away from the side it was on. 1 for a failed angle.
int knock_angle(const orvane_gp_racer& r, const orvane_gp_racer& o, uint16_t* out) {
    uint16_t toward = 0;
    // Both positions are cut to whole pixels before the subtraction, so fractions play no part in
    // the angle.
    const int32_t dx = (r.position_x_q16 >> 16) - (o.position_x_q16 >> 16);
    const int32_t dy = (r.position_y_q16 >> 16) - (o.position_y_q16 >> 16);
    if (orvane_driver_vector_effect_source_angle(dx, dy, &toward) != 0) return 1;
    // The top bit of the wrapped difference tells the side. With the other heading at 0, a toward
    // of 0x4000 gives m = 0xC000 and a push along 0x4000; a toward of 0xC000 gives m = 0x4000 and
    // a push along 0xC000.
    const uint16_t m = static_cast<uint16_t>(o.heading - toward);
    *out = static_cast<uint16_t>((m & 0x8000) != 0 ? o.heading + 0x4000 : o.heading - 0x4000);
    return 0;
}

void add_voice(orvane_gp_race_roster* roster, uint8_t racer, uint8_t cue) {
    orvane_gp_race_roster_schedule_voice(roster, racer, cue, 0);
}

// Bounds a motion component to -1024..1024, so the narrowing to 16 bits cannot lose anything.
int16_t clamp_motion(int64_t v) { return static_cast<int16_t>(v < -1024 ? -1024 : (v > 1024 ? 1024 : v)); }

// Body k is built from racer k, so the offset into pass->bodies is the racer index. It holds only
// for bodies of that array.
uint8_t index_of(const orvane_gp_kart_pass* pass, const orvane_collision_body* body) {
    return static_cast<uint8_t>(body - pass->bodies);
}

// For two karts without stars that differ in kNotSpinning or kFullSize. If kNotSpinning is equal,
// the one that is not full size is squashed; otherwise the one lacking kNotSpinning is the victim.
// Only a squash gets the voice and the HUD note.
int strong_contact(orvane_gp_kart_pass* pass, uint8_t a, uint8_t b) {
    orvane_gp_race_roster* roster = pass->roster;
    const orvane_gp_racer& ra = roster->racers[a];
    const orvane_gp_racer& rb = roster->racers[b];
    const bool squash = (ra.status_word & kNotSpinning) == (rb.status_word & kNotSpinning);
    uint8_t victim;
    if (squash)
        victim = (ra.status_word & kFullSize) == 0 ? a : b;
    else
        victim = (ra.status_word & kNotSpinning) == 0 ? a : b;
    const uint8_t hitter = victim == a ? b : a;
    if (roster->racers[victim].rank_slot > 15) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    uint32_t ahead[7];
    uint32_t count = 0;
    if (orvane_gp_race_roster_ahead_flags(roster, victim, ahead, &count) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const player_contact_copy kept = keep_player_contact(roster);
    if (squash) note_player_contact(roster, a, b);
    const int status = orvane_gp_race_roster_begin_kart_hit(&roster->racers[victim], &roster->racers[hitter],
                                                            pass->hit_value, ahead, count, pass->sine,
                                                            pass->sine_count);
    // A refused hit changed no racer, so putting back the HUD fields undoes everything done so
    // far.
    if (status != 0) {
        kept.restore(roster);
        return status;
    }
    if (squash) add_voice(roster, victim, ORVANE_GP_VOICE_SQUASH);
    ++roster->contact_total;
    return 0;
}

}  // namespace

// The timers can be tested together because an OR is above 1 exactly when one of its operands is.
// A contact sets the timer to 8, which keeps that kart out of further contacts until it has fallen
// to 1 or less.
bool orvane_gp_karts_cannot_touch(const orvane_gp_racer& a, const orvane_gp_racer& b) {
    return (a.contact_timer_38 | b.contact_timer_38) > 1 || a.contact_exempt != 0 || b.contact_exempt != 0 ||
           a.protection_timer != 0 || b.protection_timer != 0 || a.hop_mode > 1 || b.hop_mode > 1 ||
           a.position_z_q16 > kGroundLimit || b.position_z_q16 > kGroundLimit;
}

// Gives the flags of the racers placed ahead, leader first. The standings must hold each racer in
// use exactly once, or nothing is written. Rank is half of rank_slot, so rank_slot 6 copies three
// entries; the limit of 7 also keeps the writes within out.
int orvane_gp_race_roster_ahead_flags(const orvane_gp_race_roster* roster, uint8_t racer, uint32_t out[7],
                                      uint32_t* count) {
    if (roster == nullptr || out == nullptr || count == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t used = orvane_gp_roster_count(roster);
    if (racer >= used) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    bool seen[ORVANE_GP_RACERS] = {};
    for (uint32_t k = 0; k < used; ++k) {
        const uint8_t s = roster->standings[k];
        if (s >= used || seen[s]) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        seen[s] = true;
    }
    const uint32_t rank = roster->racers[racer].rank_slot >> 1;
    if (rank > 7 || rank >= used) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    for (uint32_t k = 0; k < rank; ++k) out[k] = roster->racers[roster->standings[k]].flags;
    *count = rank;
    return 0;
}

// Returns 0 or the first nonzero status from a contact; contacts applied before that stay applied.
// With bad arguments the report is left as it was, otherwise it is cleared first.
int orvane_gp_race_roster_collide_karts(orvane_gp_race_roster* roster, uint16_t sector_count, int32_t hit_value,
                                        const int32_t* sine, uint64_t sine_count,
                                        orvane_gp_kart_contact_report* report) {
    if (roster == nullptr || sector_count < 1 || sector_count > 127 || !sine_ok(sine, sine_count) ||
        report == nullptr)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    *report = {};
    // The normal contact takes no hit value as a parameter and reads it from here for its coin
    // log.
    roster->contact_tick = hit_value;
    // The bodies, the set and the pass live on this stack frame and point at one another, so they
    // are valid only until the collide call returns.
    orvane_collision_body bodies[ORVANE_GP_RACERS] = {};
    orvane_gp_kart_pass pass{roster, report, sine, sine_count, hit_value, 0, bodies};
    orvane_collision_set set{};
    const uint32_t used = orvane_gp_roster_count(roster);
    for (uint32_t k = 0; k < used; ++k) {
        const orvane_gp_racer& r = roster->racers[k];
        orvane_collision_body& b = bodies[k];
        b.x = r.position_x_q16;
        b.y = r.position_y_q16;
        b.z = r.position_z_q16;
        b.radius_x = b.radius_y = b.radius_z = 10;
        b.collision_class = r.contact_timer_38;
        b.sector = r.track_cell;
        b.callback = dispatch_kart_contact;
        b.context = &pass;
        if (orvane_collision_add_active(&set, &b) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    }
    const uint32_t mode = (sector_count < 5 || (roster->mode & ORVANE_GP_MODE_BATTLE) != 0) ? 1 : 0;
    if (orvane_collision_collide(&set, sector_count, mode) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    return pass.result;
}

// Runs once per reported pair. Once a status has been stored, later pairs are ignored.
void dispatch_kart_contact(orvane_collision_body* first, orvane_collision_body* second, void* context) {
    auto* pass = static_cast<orvane_gp_kart_pass*>(context);
    if (pass == nullptr || first == nullptr || second == nullptr || pass->result != 0) return;
    orvane_gp_race_roster* roster = pass->roster;
    const uint8_t a = index_of(pass, first), b = index_of(pass, second);
    orvane_gp_racer& ra = roster->racers[a];
    orvane_gp_racer& rb = roster->racers[b];
    if (orvane_gp_karts_cannot_touch(ra, rb)) return;
    // Taken before the contact so that the end of the function can tell whether one took place and
    // whose timer it started.
    const uint32_t total = roster->contact_total;
    const uint16_t timer_a = ra.contact_timer_38, timer_b = rb.contact_timer_38;
    const bool bomb = ra.bomb != 0 || rb.bomb != 0;
    if (!bomb) {
        const int32_t speed = larger_speed(ra, rb);
        // Touches are recorded for unfinished local players before the contact is resolved, so
        // they appear even if it is then skipped. Pairs with a bomb are left out.
        for (const uint8_t k : {a, b}) {
            if (!unfinished_player(roster->racers[k])) continue;
            pass->report->player_touched[k] = 1;
            pass->report->contact_speeds[k] = speed;
        }
    }
    const bool star_a = (ra.status_word & kStar) != 0, star_b = (rb.status_word & kStar) != 0;
    const bool spin_a = (ra.status_word & kNotSpinning) != 0, spin_b = (rb.status_word & kNotSpinning) != 0;
    // The kart that would be the victim is picked by star, then by kNotSpinning. If its star_timer
    // is running the pair is dropped quietly; the hit itself would return kRefused, and that would
    // stop the rest of the pass.
    if (star_a != star_b) {
        if ((star_a ? rb : ra).star_timer != 0) return;
    } else if (!star_a && spin_a != spin_b) {
        if ((spin_a ? rb : ra).star_timer != 0) return;
    }
    uint8_t kind;
    int status;
    if (bomb) {
        kind = 2;
        uint8_t went_off = 0;
        status = orvane_battle_race_roster_bomb_contact(roster, a, b, pass->hit_value, pass->sine, pass->sine_count,
                                                        &went_off);
    } else if (star_a || star_b) {
        // Two stars cancel out and bump like ordinary karts, kind 1; a single star makes a hit,
        // kind 2.
        kind = star_a && star_b ? 1 : 2;
        status = orvane_gp_race_roster_resolve_protected_kart_contact(roster, a, b, pass->hit_value, pass->sine,
                                                                      pass->sine_count);
    } else if (spin_a != spin_b || (ra.status_word & kFullSize) != (rb.status_word & kFullSize)) {
        kind = 2;
        status = strong_contact(pass, a, b);
    } else {
        kind = 1;
        status = orvane_gp_race_roster_begin_normal_kart_contact(roster, a, b, pass->sine, pass->sine_count);
    }
    // kRefused is nonzero as well, so a refusal also ends the pass and is what the caller gets
    // back.
    if (status != 0) {
        pass->result = status;
        return;
    }
    // The bodies were filled before the pass began, so a timer started by this contact has to be
    // copied into them for the pairs that follow.
    first->collision_class = ra.contact_timer_38;
    second->collision_class = rb.contact_timer_38;
    // A status of 0 can also mean that nothing happened, so the counter is compared to find out.
    if (roster->contact_total == total) return;
    ++ra.contact_count;
    ++rb.contact_count;
    // Only a kart whose timer went from at most 1 to above 1 gets a kind. After a strong hit that
    // is the victim, not the hitter, though both contact counts go up.
    if (timer_a <= 1 && ra.contact_timer_38 > 1) pass->report->contact_kinds[a] = kind;
    if (timer_b <= 1 && rb.contact_timer_38 > 1) pass->report->contact_kinds[b] = kind;
}

// Replaces the motion outright instead of adding to it. With a table scaled to 32768 the push is
// 512 long: angle 0 gives (0, -512) and 0x4000 gives (512, 0). The entry at 256 - i serves as the
// cosine.
void orvane_gp_push_along(orvane_gp_racer* racer, uint16_t angle, const int32_t* sine) {
    const int32_t i = angle_step(angle);
    racer->motion_component_x = static_cast<int16_t>(sine[i & 1023] / 64);
    racer->motion_component_y = static_cast<int16_t>(-(sine[(256 - i) & 1023] / 64));
}

// A null hitter means a hit without another kart: no comparison of status, no push and no need for
// the sine table. Refusals and the angle come before the first change, so a nonzero result leaves
// the racer untouched.
int orvane_gp_race_roster_begin_kart_hit(orvane_gp_racer* racer, const orvane_gp_racer* hitter, int32_t hit_value,
                                         const uint32_t* ahead_flags, uint32_t ahead_count, const int32_t* sine,
                                         uint64_t sine_count) {
    if (racer == nullptr || (ahead_flags == nullptr && ahead_count != 0)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (hitter != nullptr && !sine_ok(sine, sine_count)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const bool applies = hitter == nullptr || hit_applies(*racer, *hitter);
    if (hit_refused(*racer, ahead_count) || !applies) return kRefused;
    uint16_t k = 0;
    if (hitter != nullptr && knock_angle(*racer, *hitter, &k) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    apply_strong_kart_hit(racer, hit_value, ahead_flags, ahead_count);
    if (hitter != nullptr) orvane_gp_push_along(racer, k, sine);
    return 0;
}

void apply_strong_kart_hit(orvane_gp_racer* racer, int32_t hit_value, const uint32_t* ahead_flags,
                           uint32_t ahead_count) {
    if (racer == nullptr) return;
    orvane_gp_racer& r = *racer;
    r.contact_word = 0x8007;
    r.flags |= ORVANE_GP_RACER_HIT_APPLIED;
    r.contact_timer_38 = 8;
    // The low bit of hit_value picks between two patterns: an even value sets 0x200, an odd one
    // 0x300. Bits already set stay set.
    r.steering_response_flags |= static_cast<uint16_t>(0x200 | ((hit_value & 1) << 8));
    // The lower spin rate goes to a human racer and to one with a human ahead in the standings; a
    // racer with neither gets twice that rate.
    bool human = (r.flags & ORVANE_GP_RACER_HUMAN) != 0;
    for (uint32_t k = 0; ahead_flags != nullptr && k < ahead_count; ++k)
        if ((ahead_flags[k] & ORVANE_GP_RACER_HUMAN) != 0) human = true;
    r.strong_spin_rate = human ? 0x1000 : 0x2000;
    r.recovery_flags_74 |= 3;
    lose_racer_coins(&r, ORVANE_GP_COIN_LOSS_STRONG_HIT, 4, hit_value);
}

// For a pair with at least one star. Two stars become a normal contact; otherwise the kart without
// a star is hit and squashed. A pair that cannot touch returns 0 with contact_total unchanged,
// which the dispatch takes as no contact.
int orvane_gp_race_roster_resolve_protected_kart_contact(orvane_gp_race_roster* roster, uint8_t first,
                                                         uint8_t second, int32_t hit_value, const int32_t* sine,
                                                         uint64_t sine_count) {
    if (roster == nullptr || first > 7 || second > 7 || first == second || !sine_ok(sine, sine_count))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_gp_racer& q = roster->racers[first];
    const orvane_gp_racer& r = roster->racers[second];
    const bool star_q = (q.status_word & kStar) != 0, star_r = (r.status_word & kStar) != 0;
    if (!star_q && !star_r) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    if (orvane_gp_karts_cannot_touch(q, r)) return 0;
    if (star_q && star_r) return orvane_gp_race_roster_begin_normal_kart_contact(roster, first, second, sine, sine_count);
    const uint8_t victim = star_q ? second : first;
    const uint8_t starred = star_q ? first : second;
    if (roster->racers[victim].rank_slot > 15) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    uint32_t ahead[7];
    uint32_t count = 0;
    if (orvane_gp_race_roster_ahead_flags(roster, victim, ahead, &count) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const player_contact_copy kept = keep_player_contact(roster);
    note_player_contact(roster, first, second);
    const int status = orvane_gp_race_roster_begin_kart_hit(&roster->racers[victim], &roster->racers[starred],
                                                            hit_value, ahead, count, sine, sine_count);
    if (status != 0) {
        kept.restore(roster);
        return status;
    }
    ++roster->contact_total;
    add_voice(roster, victim, ORVANE_GP_VOICE_SQUASH);
    return 0;
}

// Both karts bounce, so they must agree in kStar and kNotSpinning. A difference in kFullSize is
// not tested here; the dispatch sends such pairs without stars to strong_contact before they get
// this far.
int orvane_gp_race_roster_begin_normal_kart_contact(orvane_gp_race_roster* roster, uint8_t first, uint8_t second,
                                                    const int32_t* sine, uint64_t sine_count) {
    if (roster == nullptr || first == second || !sine_ok(sine, sine_count)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t used = orvane_gp_roster_count(roster);
    if (first >= used || second >= used) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& a = roster->racers[first];
    orvane_gp_racer& b = roster->racers[second];
    if (orvane_gp_karts_cannot_touch(a, b)) return kRefused;
    const bool both_stars = (a.status_word & kStar) != 0 && (b.status_word & kStar) != 0;
    if (!both_stars && ((a.status_word ^ b.status_word) & (kStar | kNotSpinning)) != 0)
        return kRefused;
    // Whole copies, because the response writes to both racers in place and a failure must leave
    // no trace.
    const orvane_gp_racer kept_a = a, kept_b = b;
    const player_contact_copy kept = keep_player_contact(roster);
    if (apply_kart_contact_response(roster, first, second, a.pixel_x - b.pixel_x, a.pixel_y - b.pixel_y, sine) != 0) {
        a = kept_a;
        b = kept_b;
        kept.restore(roster);
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    }
    for (orvane_gp_racer* r : {&a, &b}) {
        r->flags |= ORVANE_GP_RACER_HIT_APPLIED;
        r->contact_timer_38 = 8;
        r->contact_word = 0x8007;
        lose_racer_coins(r, ORVANE_GP_COIN_LOSS_BOUNCE, 1, roster->contact_tick);
    }
    ++roster->contact_total;
    return 0;
}

// Hits two idle CPU karts at once. Racer 0 is not accepted, and flags must equal the CPU-driven
// flag exactly, so any further flag refuses the contact. Nothing goes to the HUD fields or the
// voice queue.
int orvane_gp_race_roster_begin_unboosted_kart_contact(orvane_gp_race_roster* roster, uint8_t first, uint8_t second,
                                                       int32_t hit_value, const int32_t* sine, uint64_t sine_count) {
    if (roster == nullptr || first == 0 || second == 0 || first == second || !sine_ok(sine, sine_count))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t used = orvane_gp_roster_count(roster);
    if (first >= used || second >= used) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    uint32_t ahead[2][7];
    uint32_t count[2] = {};
    const uint8_t index[2] = {first, second};
    for (int s = 0; s < 2; ++s) {
        const orvane_gp_racer& r = roster->racers[index[s]];
        const bool idle_cpu = r.local_player == 0 && r.character <= 7 && r.flags == ORVANE_GP_RACER_CPU_DRIVEN &&
                              r.contact_timer_38 <= 1 && r.contact_exempt == 0 && r.protection_timer == 0 &&
                              r.star_timer == 0 && r.hop_mode == 0 && r.position_z_q16 == 0 &&
                              r.hop_velocity_q8 == 0 && (r.status_word & kNotSpinning) == 0 && r.rank_slot <= 15;
        if (!idle_cpu) return kRefused;
    }
    for (int s = 0; s < 2; ++s)
        if (orvane_gp_race_roster_ahead_flags(roster, index[s], ahead[s], &count[s]) != 0)
            return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& a = roster->racers[first];
    orvane_gp_racer& b = roster->racers[second];
    // Both are tested before either is changed, so one kart cannot be hit while the other is
    // refused.
    if (hit_refused(a, count[0]) || hit_refused(b, count[1])) return kRefused;
    uint16_t k = 0;
    if (knock_angle(a, b, &k) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    apply_strong_kart_hit(&a, hit_value, ahead[0], count[0]);
    orvane_gp_push_along(&a, k, sine);
    apply_strong_kart_hit(&b, hit_value, ahead[1], count[1]);
    // Half a turn added: if the first is pushed along 0x4000, the second goes along 0xC000.
    orvane_gp_push_along(&b, static_cast<uint16_t>(k + 0x8000), sine);
    ++roster->contact_total;
    return 0;
}

int apply_kart_contact_response(orvane_gp_race_roster* roster, uint8_t first, uint8_t second, int32_t dx,
                                int32_t dy, const int32_t* sine) {
    if (roster == nullptr || sine == nullptr || first == second) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    uint32_t w_first = 0, w_second = 0;
    if (orvane_gp_race_roster_contact_weight(roster, first, &w_first) != 0 ||
        orvane_gp_race_roster_contact_weight(roster, second, &w_second) != 0)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // The heavier kart becomes s, and on equal weights the first does. The offset is negated on a
    // swap so that it still runs from t to s.
    const bool swap = w_second > w_first;
    orvane_gp_racer& s = roster->racers[swap ? second : first];
    orvane_gp_racer& t = roster->racers[swap ? first : second];
    const int64_t c = swap ? w_second : w_first;
    const int64_t d = swap ? w_first : w_second;
    // Two zero weights would make the divisions below divide by zero.
    if (c + d <= 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (swap) {
        dx = -dx;
        dy = -dy;
    }
    uint16_t a = 0;
    if (orvane_driver_vector_effect_source_angle(dx, dy, &a) != 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // Placed after the last check that can fail, so an error return has changed nothing in the
    // roster.
    note_player_contact(roster, first, second);
    const uint16_t h = s.heading;
    const uint16_t m = static_cast<uint16_t>(h + 0x8000 - a);
    uint16_t o;
    // Keeps the contact axis at least 0x2000, an eighth of a turn, away from the line the heavier
    // kart is heading along. With heading 0, an angle of 0x7000 gives m = 0x1000 and is moved to
    // 0x6000, while 0x4000 gives m = 0x4000 and is kept.
    if (m <= 0x2000)
        o = static_cast<uint16_t>(h + 0x6000);
    else if (m <= 0x6000)
        o = a;
    else if (m <= 0x7FFF)
        o = static_cast<uint16_t>(h + 0x2000);
    else if (m <= 0xA000)
        o = static_cast<uint16_t>(h - 0x2000);
    else if (m <= 0xDFFF)
        o = a;
    else
        o = static_cast<uint16_t>(h - 0x6000);
    const int32_t i = angle_step(o);
    const int64_t st = sine[i & 1023], u = sine[(256 - i) & 1023];
    // Splits motion into a part along the axis and a part square to it. Only the first is
    // exchanged; the second is put back unchanged at the end.
    auto axial = [&](const orvane_gp_racer& r) { return (st * r.motion_component_x - u * r.motion_component_y) / 32768; };
    auto across = [&](const orvane_gp_racer& r) { return (u * r.motion_component_x + st * r.motion_component_y) / 32768; };
    const int64_t f = axial(s), hh = axial(t), ms = across(s), mt = across(t);
    // Elastic exchange by weight: equal weights swap their speeds. With weights 3 and 1 and speeds
    // -400 and 0 the results are -200 and -600, so the heavier kart changes less.
    int32_t ii = static_cast<int32_t>(((c - d) * f + 2 * d * hh) / (c + d));
    int32_t jj = static_cast<int32_t>(((d - c) * hh + 2 * c * f) / (c + d));
    // Results that part by 512 or less are spread. For -200 and -600 with equal status words, n is
    // 200 and they become -144 and -628; with different status words only the lighter kart
    // changes, to -712.
    if (static_cast<int64_t>(ii) - jj <= 512) {
        if (s.status_word == t.status_word) {
            const int32_t n = (ii - jj) / 2;
            ii = jj + n + 256;
            jj = jj + (n + 256) / 2 - 256;
        } else {
            jj = ii - 512;
        }
    }
    s.motion_component_x = clamp_motion((ii * st + ms * u) / 32768);
    s.motion_component_y = clamp_motion((ms * st - ii * u) / 32768);
    t.motion_component_x = clamp_motion((jj * st + mt * u) / 32768);
    t.motion_component_y = clamp_motion((mt * st - jj * u) / 32768);
    return 0;
}

// Only a local player who has not finished loses coins, and no more than are held: 3 coins and an
// amount of 4 lose 3. The log entry keeps the coins left after the loss. Once eight entries are
// logged the coins still go, but only the overflow mark is set.
void lose_racer_coins(orvane_gp_racer* racer, uint8_t cause, uint16_t amount, int32_t value) {
    if (racer == nullptr || !unfinished_player(*racer)) return;
    const uint16_t lost = racer->coins < amount ? racer->coins : amount;
    racer->coins = static_cast<uint16_t>(racer->coins - lost);
    if (lost == 0) return;
    if (racer->coin_loss_count < 8)
        racer->coin_loss_log[racer->coin_loss_count++] = {cause, static_cast<uint8_t>(lost), racer->coins, value};
    else
        racer->coin_loss_overflow = 1;
}

// The queue holds eight cues; further ones are dropped without telling the caller.
void orvane_gp_race_roster_schedule_voice(orvane_gp_race_roster* roster, uint8_t racer, uint8_t cue,
                                          uint8_t argument) {
    if (roster == nullptr || racer >= 8 || roster->voice_count >= 8) return;
    roster->voice_queue[roster->voice_count++] = {racer, cue, argument};
}
