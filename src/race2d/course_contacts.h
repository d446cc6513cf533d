// What the player-driven karts touched among the course's hazards and props this tick. One
// collision set holds each requesting driver as an active body and every solid hazard and prop
// as a passive one; the driver's callback resolves each contact (bounce, spin, crush; the
// hazard startled, toppled or knocked away) and counts what the race must act on.
#pragma once

#include <cstdint>

#include "pack/driver.h"
#include "pack/driver_tables.h"
#include "race2d/collision_set.h"
#include "race2d/hazard_motion.h"

// Body kinds (the owner word of a collision body).
constexpr uint16_t ORVANE_BODY_COMMON_PROP = 0x1000;
constexpr uint16_t ORVANE_BODY_DOLMAR = 0x1002;
constexpr uint16_t ORVANE_BODY_CRAB = 0x1003;
constexpr uint16_t ORVANE_BODY_LAVA_BUBBLE = 0x1004;
constexpr uint16_t ORVANE_BODY_FANTEL = 0x1007;
constexpr uint16_t ORVANE_BODY_PIER_GHOST = 0x1008;
constexpr uint16_t ORVANE_BODY_GULPA = 0x1009;
constexpr uint16_t ORVANE_BODY_SEAGULL = 0x100C;
constexpr uint16_t ORVANE_BODY_THUNDERCLOUD = 0x1010;
constexpr uint16_t ORVANE_BODY_FALLING_STAR = 0x1011;
constexpr uint16_t ORVANE_BODY_SNOWMAN = 0x1012;
constexpr uint16_t ORVANE_BODY_CANNONBALL = 0x1013;
constexpr uint16_t ORVANE_BODY_MOUSE = 0x1015;
constexpr uint16_t ORVANE_BODY_PENGUIN = 0x1016;
constexpr uint16_t ORVANE_BODY_TEEPEE = 0x1018;
constexpr uint16_t ORVANE_BODY_ZEBBIN = 0x101B;
constexpr uint16_t ORVANE_BODY_GEARNOT = 0x101C;
constexpr uint16_t ORVANE_BODY_LAKE_ROCK = 0x101D;
constexpr uint16_t ORVANE_BODY_LOCAL_KART = 0x2001;
constexpr uint16_t ORVANE_BODY_OTHER_KART = 0x2002;

// A collision body with its owner's byte (the instance index) and word (the body kind).
struct orvane_contact_body {
    orvane_collision_body head;
    uint8_t owner_index;
    uint16_t kind;
    void* instance;  // the hazard, prop or driver behind the body
};

// The contact voices of one tick, shared by all requests; the race empties it every tick.
constexpr uint32_t ORVANE_CONTACT_VOICE_CAPACITY = 8;
struct orvane_contact_voice {
    uint16_t volume;
    uint8_t voice_character;
    uint8_t remote;     // the request did not sound (another kart's contact)
    uint8_t alternate;  // bit 0x10 of the driver's item cue flags was clear
};
struct orvane_contact_voice_list {
    orvane_contact_voice voices[ORVANE_CONTACT_VOICE_CAPACITY];
    uint32_t serial;
    uint8_t count;
};

constexpr uint32_t ORVANE_CONTACT_EVENT_CAPACITY = 16;
constexpr uint8_t ORVANE_CONTACT_EVENT_SPIN = 1;
constexpr uint8_t ORVANE_CONTACT_EVENT_CRUSH = 4;

// Zeroed by every call; the race reads them right after it.
struct orvane_course_contact_results {
    uint16_t contacts;
    uint16_t spin_hits;
    uint16_t crushes;
    uint16_t hit_weight;  // 4 per spin hit, 8 per crush
    uint8_t events[ORVANE_CONTACT_EVENT_CAPACITY];
    uint8_t event_count;
    uint16_t disturbed_objects;  // vanished pier ghosts, hit teepees, toppled snowmen
    uint8_t vanished_pier_ghosts;
    uint8_t smoke_contacts;  // lava bubbles and lake rocks touched
};

// One request per player-driven kart, filled by the race.
struct orvane_course_contacts {
    orvane_driver* driver;
    const orvane_driver_tables* tables;
    orvane_course_props* props;
    orvane_lava_bubble_family* lava_bubbles;
    orvane_dolmar_family* dolmars;
    orvane_crab_family* crabs;
    orvane_seagull_family* seagulls;
    orvane_cannonball_family* cannonballs;
    orvane_gulpa_family* gulpas;
    orvane_snowman_family* snowmen;
    orvane_mouse_family* mice;
    orvane_thundercloud_family* thunderclouds;
    orvane_falling_star_family* falling_stars;
    orvane_penguin_family* penguins;
    orvane_fantel_family* fantels;
    orvane_hazard_sound_list* sounds;  // the course actor sound queue
    orvane_contact_voice_list* voices;
    int32_t listener_x;
    int32_t listener_y;
    uint32_t listener_flags;  // bit 5 (retired) mutes every sound and voice of the contact
    uint8_t voice_character;  // 0 to 7
    uint32_t clock;
    uint32_t course;
    const char* mode;
    uint16_t sector_count;  // route sectors, 1 to 128
    uint16_t minimum_class;
    uint8_t sound;      // 0 or 1: the contact may queue driver sounds
    uint8_t soft_spin;  // 0 or 1
    uint8_t teepee_victim_index;
    orvane_course_contact_results results;
};

// The driver callback's context.
struct orvane_course_contact_context {
    orvane_course_contacts* request;
    orvane_contact_body* body;
    uint8_t ok;
};

// n (1 to 8) consecutive requests in one collision set. 1 done, 0 failed: invalid or mismatched
// requests, too many bodies (the passive overflow prints "course=%u mode=%s passive course
// actors exceed %u\n"), an invalid route sector, a refused push, or a full event list, voice
// list or sound queue.
int orvane_course_contacts_collide_many(orvane_course_contacts* requests, uint32_t n);
int orvane_course_contacts_collide(orvane_course_contacts* request);
// 1 when the request's solid hazards and props fit one collision set as they stand; 0 (after
// the passive overflow line) when they do not, or for a family or prop count above 64.
int orvane_course_contacts_passive_fit(const orvane_course_contacts* request);

// The driver body's collision callback; context is an orvane_course_contact_context.
void course_driver_contact(orvane_collision_body* driver_body, orvane_collision_body* other, void* context);

// Queues the driver's impact voice: 1 queued or muted, 0 the voice list is full.
int impact_voice(orvane_course_contacts* request);

// Knocks a Dolmar loose with a star (nothing under the guard or without a star).
void orvane_dolmar_contact(orvane_hazard_dolmar* dolmar, uint16_t guard, uint16_t star, int16_t push_x,
                           int16_t push_y);
