// What happened between karts and course actors during one race tick. The actor tick zeroes it
// and fills its own fields; the rider preparation, capture, contact resolution and coin turn
// then add theirs, each keeping the others'; the race rules write the crush racers, the ghost
// item racers and the body scales, and read the rest for sounds, effects and item outcomes.
// Masks are 64-bit (bit i: instance i of the family); racer masks 8-bit (bit r: racer r).
#pragma once

#include <cstdint>
#include <type_traits>

#include "course3d_actors/coins.h"

struct orvane_mesh_course_actor_events {
    uint8_t strong_hit_racers;
    uint8_t knock_racers;
    uint8_t bump_racers;
    uint8_t reserved0[5];
    orvane_mesh_coin_turn_result coin_turn;
    uint64_t crab_contacts, crabs_knocked;
    uint64_t snowman_contacts, snowmen_changed;
    uint64_t penguin_contacts, penguins_knocked;
    uint64_t mouse_contacts, mice_knocked;
    uint64_t gulpa_contacts, gulpas_changed, gulpas_knocked;
    uint8_t bite_mask;
    uint8_t gulpa_human_racers;
    uint8_t captured_racers;
    uint8_t capture_byte;
    uint8_t reserved1[4];
    uint64_t seagull_contacts, seagulls_changed, seagulls_knocked;
    uint8_t seagull_human_racers;
    uint8_t reserved2[7];
    uint64_t lava_contacts, lava_knocked;
    uint8_t damaged_racers;
    uint8_t reserved3[7];
    uint64_t dolmar_contacts, dolmars_knocked;
    uint64_t dolmar_landings;
    uint8_t dolmar_rebound_racers, dolmar_crush_racers;
    uint8_t crush_racers;
    uint8_t reserved4[5];
    uint64_t cannonball_contacts;
    uint64_t cannonball_launches, cannonball_bursts;
    uint8_t cannonball_hit_racers, cannonball_knock_racers;
    uint8_t reserved5[6];
    uint64_t ghost_contacts;
    uint8_t ghost_human_racers;
    uint8_t reserved6[7];
    uint64_t rock_contacts;
    uint64_t rock_states[4];
    uint8_t rock_damage_racers, rock_knock_racers;
    uint8_t reserved7[6];
    uint64_t pier_contacts;
    uint8_t pier_haunt_racers, pier_knock_racers;
    uint8_t haunt_lock_racers;
    uint8_t rider_mask;
    uint8_t haunt_music_start_racers, haunt_music_end_racers;
    uint16_t rider_turns[8];
    uint8_t ghost_item_racers;
    uint8_t reserved8[1];
    uint64_t zebbin_contacts;
    uint8_t zebbin_racers, zebbin_knock_racers;
    uint8_t reserved9[6];
    uint64_t gearnot_contacts;
    uint8_t gearnot_hit_racers, gearnot_knock_racers, gearnot_strong_racers;
    uint8_t reserved10[5];
    uint64_t common_prop_contacts;
    uint8_t prop_rebound_racers, prop_knock_racers, switch_on_racers, switch_off_racers;
    uint8_t reserved11[4];
    uint64_t thundercloud_contacts;
    uint8_t lightning_racers, thundercloud_knock_racers;
    uint8_t reserved12[6];
    uint64_t falling_star_contacts;
    uint8_t star_strike_racers, falling_star_knock_racers;
    uint8_t reserved13[6];
    uint64_t teepee_hits, teepee_rides, teepee_launches;
    uint8_t teepee_bump_racers, teepee_knock_racers, teepee_tick_racers, teepee_ride_racers;
    uint8_t rider_mask2;
    uint8_t reserved14;
    uint16_t rider_turns2[8];
    uint8_t reserved15[2];
    uint32_t body_scales[8];  // Q16.16, 0 meaning 1.0
};
static_assert(sizeof(orvane_mesh_coin_turn_result) == 96);
// Copied and compared as bytes: no hidden padding.
static_assert(std::has_unique_object_representations_v<orvane_mesh_course_actor_events>);
