/*
 * Puts one kart and a few course actors into a contact_world, runs the contact pass and reads back
 * what changed. The pass takes its inputs through one request of pointers and writes its effects
 * to the driver, the touched actor, the results and two queues, one for sounds and one for voices,
 * so a test checks several of these together. An actor takes part once its instance is filled in
 * and the count of its family is raised. Later tests cover refusals, batches and the loudness of
 * the impact voice.
 */
#include "race2d/course_contacts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "support/course_actor_payloads.h"

namespace {

const std::vector<int32_t>& sine() {
    // Built on first use and shared by the worlds. The driver tables hold a raw pointer to its
    // data, so it must outlive them, which a static does.
    static const std::vector<int32_t> table = q15_sine_table();
    return table;
}

// A race's contact inputs with one kart standing at (100, 100) on the ground.
struct contact_world {
    orvane_driver driver{};
    orvane_driver_tables tables{};
    std::unique_ptr<orvane_course_props> props = std::make_unique<orvane_course_props>();
    std::unique_ptr<orvane_lava_bubble_family> lava = std::make_unique<orvane_lava_bubble_family>();
    std::unique_ptr<orvane_dolmar_family> dolmars = std::make_unique<orvane_dolmar_family>();
    std::unique_ptr<orvane_crab_family> crabs = std::make_unique<orvane_crab_family>();
    std::unique_ptr<orvane_seagull_family> seagulls = std::make_unique<orvane_seagull_family>();
    std::unique_ptr<orvane_cannonball_family> cannonballs = std::make_unique<orvane_cannonball_family>();
    std::unique_ptr<orvane_gulpa_family> gulpas = std::make_unique<orvane_gulpa_family>();
    std::unique_ptr<orvane_snowman_family> snowmen = std::make_unique<orvane_snowman_family>();
    std::unique_ptr<orvane_mouse_family> mice = std::make_unique<orvane_mouse_family>();
    std::unique_ptr<orvane_thundercloud_family> clouds = std::make_unique<orvane_thundercloud_family>();
    std::unique_ptr<orvane_falling_star_family> stars = std::make_unique<orvane_falling_star_family>();
    std::unique_ptr<orvane_penguin_family> penguins = std::make_unique<orvane_penguin_family>();
    std::unique_ptr<orvane_fantel_family> fantels = std::make_unique<orvane_fantel_family>();
    orvane_hazard_sound_list sounds{};
    orvane_contact_voice_list voices{};
    // Points at driver, tables, sounds and voices inside this object, so a contact_world must stay
    // where it was built; moving it would leave the request aimed at the old one.
    orvane_course_contacts request{};

    contact_world() {
        driver.full_rules = 1;
        driver.position.position_x_q16 = 100 << 16;
        driver.position.position_y_q16 = 100 << 16;
        driver.kart.motion_component_x = 0x100;
        driver.kart.speed_q16 = 0x20000;
        tables.sine = sine().data();
        tables.sine_count = sine().size();
        // The values are positional: two integers swapped here would still compile and quietly
        // change what the tests see, such as course 7 in the error line or voice character 2. The
        // listener stands on the kart, hence the full volume of 256 in the strike test.
        request = {&driver, &tables, props.get(), lava.get(), dolmars.get(), crabs.get(), seagulls.get(), cannonballs.get(), gulpas.get(), snowmen.get(), mice.get(), clouds.get(), stars.get(), penguins.get(), fantels.get(), &sounds, &voices, 100 << 16, 100 << 16, 0, 2, 5, 7, "Time Trial", 4, 0, 1, 0, 0, {}};
    }

    int collide() { return orvane_course_contacts_collide(&request); }
};

// One solid instance under the kart.
template <typename T>
T& place(T& h, int32_t dx_pixels = 2) {
    // Two pixels aside is close enough for contact, while 300 keeps an instance in the pass but
    // out of reach. The returned reference lets the caller set the state in the same statement.
    h.x_q16 = (100 + dx_pixels) << 16;
    h.y_q16 = 100 << 16;
    h.flags = 3;
    return h;
}

TEST(CourseContacts, GuardAirborneAndContactTimer) {
    // The guard and the hop shield the driver but still count a contact, and in the air the
    // snowman topples all the same. With the contact timer at 2 nothing is counted and nothing
    // changes.
    struct row {
        const char* what;
        uint16_t guard;
        uint8_t hop_mode;
        uint16_t timer;
        uint16_t contacts;
        bool driver_changed;
        bool snowman_toppled;
    } rows[] = {
        {"fresh contact", 0, 0, 0, 1, true, true},
        {"guard", 30, 0, 0, 1, false, false},
        {"airborne", 0, 2, 0, 1, false, true},
        {"contact timer 2", 0, 0, 2, 0, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        contact_world w;
        w.driver.contact_guard_66 = r.guard;
        w.driver.motion.hop_mode = r.hop_mode;
        w.driver.contact_timer_38 = r.timer;
        place(w.snowmen->instances[0]).state = 0x12;
        w.snowmen->count = 1;
        ASSERT_EQ(w.collide(), 1);
        EXPECT_EQ(w.request.results.contacts, r.contacts);
        EXPECT_EQ((w.driver.steering.steering_state_flags & 0x1000u) != 0, r.driver_changed);
        EXPECT_EQ(w.driver.contact_word == 0x8007, r.driver_changed);
        EXPECT_EQ(w.snowmen->instances[0].state, r.snowman_toppled ? 32u : 0x12u);
        EXPECT_EQ(w.request.results.disturbed_objects, r.snowman_toppled ? 1 : 0);
        if (r.driver_changed) {
            EXPECT_EQ(w.driver.contact_timer_38, 8);
            EXPECT_EQ(w.driver.sound_request.sound, 373);
            EXPECT_EQ(w.driver.kart.motion_component_x, w.driver.position.pose_component_x);  // the push
        }
    }
}

TEST(CourseContacts, SeagullStartledOrKnocked) {
    // Without a star the bird is startled to 16 if no bit of 0xF0 is set: 0 changes, while 17 is
    // 0x11 and stays. With a star 17 becomes 240 (0xF0), and 243 has all those bits already and
    // stays. The sound follows the star alone, even when the state does not change.
    struct row {
        uint16_t star;
        uint32_t state, after;
    } rows[] = {
        {0, 16, 16},    // already startled
        {0, 0, 16},     // resting without bits in 0xF0: startled
        {0, 17, 17},    // flying: left alone
        {5, 17, 240},   // star: knocked
        {5, 243, 243},  // gone: stays
    };
    for (const row& r : rows) {
        contact_world w;
        w.driver.invulnerability_timer = r.star;
        place(w.seagulls->instances[0]).state = r.state;
        w.seagulls->count = 1;
        ASSERT_EQ(w.collide(), 1);
        EXPECT_EQ(w.seagulls->instances[0].state, r.after) << r.state << " star " << r.star;
        EXPECT_EQ(w.driver.sound_request.sound, r.star ? 160 : 385);
        EXPECT_EQ(w.driver.steering.steering_state_flags & 0x1000u, 0u);  // a seagull never pushes
    }
}

TEST(CourseContacts, LavaBubbleSmokeOrFlight) {
    {
        // Without a star the driver takes the hit: smoke for 250, a bump and a sound, while the
        // bubble keeps state 0.
        contact_world w;
        place(w.lava->instances[0]);
        w.lava->count = 1;
        ASSERT_EQ(w.collide(), 1);
        EXPECT_EQ(w.driver.recovery_fx_timer, 250);
        EXPECT_EQ(w.request.results.smoke_contacts, 1);
        EXPECT_EQ(w.driver.forward.forward_flags & 0x1000u, 0x1000u);  // a bump
        EXPECT_EQ(w.driver.sound_request.sound, 377);
        EXPECT_EQ(w.lava->instances[0].state, 0);
    }
    {
        // With a star the roles swap: the bubble takes over the kart's motion of 0x100 and is
        // thrown up at 0x30000, and the driver gets a sound but no smoke and no push.
        contact_world w;
        w.driver.invulnerability_timer = 9;
        place(w.lava->instances[0]);
        w.lava->count = 1;
        ASSERT_EQ(w.collide(), 1);
        EXPECT_EQ(w.lava->instances[0].state, 4);
        EXPECT_EQ(w.lava->instances[0].velocity_x, 0x100);
        EXPECT_EQ(w.lava->instances[0].vertical_speed, 0x30000);
        EXPECT_EQ(w.driver.recovery_fx_timer, 0);
        EXPECT_EQ(w.request.results.smoke_contacts, 0);
        EXPECT_EQ(w.driver.steering.steering_state_flags & 0x1000u, 0u);
        EXPECT_EQ(w.driver.sound_request.sound, 160);
    }
}

TEST(CourseContacts, ThundercloudStrikeSpins) {
    contact_world w;
    w.request.clock = 3;
    orvane_hazard_thundercloud& c = place(w.clouds->instances[0]);
    c.height_q16 = 0x40000;
    w.clouds->count = 1;
    ASSERT_EQ(w.collide(), 1);
    EXPECT_EQ(w.driver.lightning_timer, 360);
    EXPECT_EQ(w.request.results.spin_hits, 1);
    EXPECT_EQ(w.request.results.hit_weight, 4);
    ASSERT_EQ(w.request.results.event_count, 1);
    EXPECT_EQ(w.request.results.events[0], 1);
    EXPECT_EQ(w.driver.forward.forward_flags & 0x300u, 0x300u);  // clock bit 0 adds 0x100
    EXPECT_EQ(w.driver.strong_spin_rate, 0x2000);
    EXPECT_EQ(w.driver.recovery_flags_74 & 3u, 3u);
    EXPECT_EQ(w.driver.sound_request.sound, 374);
    // The strike is heard through three channels: 374 in the driver's own request, 162 in the
    // sound list and one queued voice.
    ASSERT_EQ(w.sounds.count, 1);
    EXPECT_EQ(w.sounds.sounds[0], 162);
    ASSERT_EQ(w.voices.count, 1);
    EXPECT_EQ(w.voices.voices[0].volume, 256);
    EXPECT_EQ(w.voices.voices[0].voice_character, 2);
    EXPECT_EQ(w.voices.voices[0].alternate, 1);
    // The motion part holds a second copy of the forward flags, and the two must agree after a
    // hit.
    EXPECT_EQ(w.driver.motion.motion_forward_flags, w.driver.forward.forward_flags);
}

TEST(CourseContacts, StarKnocksADolmarAndAPierGhostVanishes) {
    contact_world w;
    w.driver.invulnerability_timer = 3;
    w.driver.kart.motion_component_x = 2;
    orvane_hazard_dolmar& d = place(w.dolmars->instances[0]);
    d.variant = 7;
    w.dolmars->count = 1;
    ASSERT_EQ(w.collide(), 1);
    EXPECT_EQ(d.state, 37);
    // 384 is 1.5 * 256, so a motion of 2 gives a step of 768.
    EXPECT_EQ(d.step_x, 2 * 384);
    EXPECT_EQ(d.vertical_speed, 0x24000);
    EXPECT_EQ(d.flags & 2, 0);

    // A new world, so no star is active: the ghost vanishes on plain contact and is counted both
    // as vanished and as disturbed.
    contact_world v;
    orvane_course_prop& p = place(v.props->props[0]);
    p.code = 0xA30000u;
    v.props->count = 1;
    ASSERT_EQ(v.collide(), 1);
    EXPECT_EQ(v.request.results.vanished_pier_ghosts, 1);
    EXPECT_EQ(v.request.results.disturbed_objects, 1);
    EXPECT_EQ(v.driver.sound_request.sound, 380);
}

TEST(CourseContacts, SixtyFiveSolidBodiesAndInvalidRequests) {
    contact_world w;
    // Crabs and penguins share one passive set of 64. They stand 300 pixels off, so the failure
    // comes from their number, not from a contact; without the penguin the 64 crabs pass.
    for (int i = 0; i < 64; ++i) place(w.crabs->instances[i], 300);
    w.crabs->count = 64;
    place(w.penguins->instances[0], 300);
    w.penguins->count = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(w.collide(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial passive course actors exceed 64\n");
    w.penguins->count = 0;
    allocation_count_begin();
    EXPECT_EQ(w.collide(), 1);
    EXPECT_EQ(allocation_count_end(), 0u);

    contact_world v;
    v.request.voice_character = 8;
    EXPECT_EQ(v.collide(), 0);
    v.request.voice_character = 0;
    v.request.sector_count = 0;
    EXPECT_EQ(v.collide(), 0);
    v.request.sector_count = 4;
    // Requests in one batch have to share the crab family: a different one refuses the whole call,
    // and the same pair passes once it is put back. A batch of zero is refused too.
    orvane_course_contacts two[2] = {v.request, v.request};
    contact_world other;
    two[1].crabs = other.crabs.get();
    EXPECT_EQ(orvane_course_contacts_collide_many(two, 2), 0);
    two[1].crabs = v.crabs.get();
    EXPECT_EQ(orvane_course_contacts_collide_many(two, 2), 1);
    EXPECT_EQ(orvane_course_contacts_collide_many(two, 0), 0);
    EXPECT_EQ(orvane_course_contacts_collide(nullptr), 0);
}

TEST(CourseContacts, ImpactVoiceVolumeAndCapacity) {
    contact_world w;
    w.request.sound = 0;
    w.request.listener_x = (100 + 300) << 16;  // 300 pixels: 256 - 90000 / 1024 = 169
    ASSERT_EQ(impact_voice(&w.request), 1);
    EXPECT_EQ(w.voices.voices[0].volume, 169);
    EXPECT_EQ(w.voices.voices[0].remote, 1);
    // 600 * 600 / 1024 is 351, more than 256, so the volume would be negative without the floor of
    // 64.
    w.request.listener_x = (100 + 600) << 16;  // out of hearing: raised to 64
    ASSERT_EQ(impact_voice(&w.request), 1);
    EXPECT_EQ(w.voices.voices[1].volume, 64);
    // Setting the count alone makes the queue full. The mute flag is tested before the room, which
    // is why the same full queue then gives 1.
    w.voices.count = 8;
    EXPECT_EQ(impact_voice(&w.request), 0);
    w.request.listener_flags = 0x20;  // muted: nothing queued, but not a failure
    EXPECT_EQ(impact_voice(&w.request), 1);
    EXPECT_EQ(w.voices.count, 8);
}

}  // namespace
