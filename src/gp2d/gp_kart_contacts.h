// Kart against kart in the Grand Prix roster: the collision pass that hands every touching pair
// to the contact callback, the strong hit that spins a kart (also the effect of a shell or
// banana hit), the protected, normal and unboosted contacts, the bounce, the coin loss and the
// voice queue. Operations return an orvane_gp_roster_status unless said otherwise; a refusal
// changes nothing. Nothing allocates.
#pragma once

#include <cstdint>

#include "race2d/collision_set.h"
#include "gp2d/gp_roster.h"

// Coin loss causes of this file.
enum : uint8_t {
    ORVANE_GP_COIN_LOSS_STRONG_HIT = 1,
    ORVANE_GP_COIN_LOSS_BOUNCE = 3,
};

constexpr uint8_t ORVANE_GP_VOICE_SQUASH = 16;

// What one collision pass did, by racer index; zeroed by each pass.
struct orvane_gp_kart_contact_report {
    uint8_t contact_kinds[ORVANE_GP_RACERS];   // 1 bounce, 2 strong hit or bomb
    uint8_t player_touched[ORVANE_GP_RACERS];  // a local player's unfinished kart touched another
    int32_t contact_speeds[ORVANE_GP_RACERS];  // the larger speed of that kart's last contact
};

// The pass context handed to the callback with every body.
struct orvane_gp_kart_pass {
    orvane_gp_race_roster* roster;
    orvane_gp_kart_contact_report* report;
    const int32_t* sine;
    uint64_t sine_count;
    int32_t hit_value;
    int result;                     // the first failure; later contacts do nothing once it is set
    orvane_collision_body* bodies;  // indexed by racer
};

// One pass over every used racer: all pairs when the route has fewer than 5 sectors or in
// Battle, by sectors otherwise. 0, or 1 for bad arguments, a failed registration or pass, or
// the result of the first failing contact.
int orvane_gp_race_roster_collide_karts(orvane_gp_race_roster* roster, uint16_t sector_count, int32_t hit_value,
                                        const int32_t* sine, uint64_t sine_count,
                                        orvane_gp_kart_contact_report* report);
void dispatch_kart_contact(orvane_collision_body* first, orvane_collision_body* second, void* context);

// Busy (timer above 1), exempt, protected, hopping or airborne karts touch nothing.
bool orvane_gp_karts_cannot_touch(const orvane_gp_racer& a, const orvane_gp_racer& b);

// The flags words of the racers ranked ahead of the given one, read from the standings. 1 when
// the standings are not a permutation of the used racers or the rank is out of range.
int orvane_gp_race_roster_ahead_flags(const orvane_gp_race_roster* roster, uint8_t racer, uint32_t out[7],
                                      uint32_t* count);

// Racer hit by an optional hitter. 0; 1 bad arguments; 2 refused (the racer unchanged).
int orvane_gp_race_roster_begin_kart_hit(orvane_gp_racer* racer, const orvane_gp_racer* hitter, int32_t hit_value,
                                         const uint32_t* ahead_flags, uint32_t ahead_count, const int32_t* sine,
                                         uint64_t sine_count);
void apply_strong_kart_hit(orvane_gp_racer* racer, int32_t hit_value, const uint32_t* ahead_flags,
                           uint32_t ahead_count);
// The motion of a kart knocked along the angle at 2 pixels per tick. The table holds 1,024 entries.
void orvane_gp_push_along(orvane_gp_racer* racer, uint16_t angle, const int32_t* sine);
// 0 also when the contact does nothing; 4 when neither kart has a star.
int orvane_gp_race_roster_resolve_protected_kart_contact(orvane_gp_race_roster* roster, uint8_t first,
                                                         uint8_t second, int32_t hit_value, const int32_t* sine,
                                                         uint64_t sine_count);
int orvane_gp_race_roster_begin_normal_kart_contact(orvane_gp_race_roster* roster, uint8_t first, uint8_t second,
                                                    const int32_t* sine, uint64_t sine_count);
int orvane_gp_race_roster_begin_unboosted_kart_contact(orvane_gp_race_roster* roster, uint8_t first, uint8_t second,
                                                       int32_t hit_value, const int32_t* sine, uint64_t sine_count);
// The bounce of two karts; dx, dy the first kart's pixel position minus the second's. 0 or 1.
// The table holds 1,024 entries.
int apply_kart_contact_response(orvane_gp_race_roster* roster, uint8_t first, uint8_t second, int32_t dx,
                                int32_t dy, const int32_t* sine);
void lose_racer_coins(orvane_gp_racer* racer, uint8_t cause, uint16_t amount, int32_t value);
void orvane_gp_race_roster_schedule_voice(orvane_gp_race_roster* roster, uint8_t racer, uint8_t cue,
                                          uint8_t argument);
