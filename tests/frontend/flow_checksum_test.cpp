/*
 * Checks the frontend flow's checksum against a second implementation written out in the test, and
 * against one fixed value. Each test starts from a flow that has been initialised and settled on
 * the title page, then pokes fields directly and compares sums. The reference repeats the order in
 * which fields are absorbed, so moving, adding or resizing a hashed field makes it disagree. The
 * remaining tests draw the line between fields that count and fields that are left out or count
 * only under a condition.
 */
#include "frontend/flow_checksum.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// config holds only pointers to slots and sets, so both arrays are members that live as long as
// the flow. The flow is declared last and is therefore destroyed first.
struct settled_flow {
    orvane_frontend_driver_slot slots[9]{};
    orvane_frontend_course_set sets[1]{{1, 0, 0, 1}};
    std::unique_ptr<orvane_frontend_flow> flow = std::make_unique<orvane_frontend_flow>();

    settled_flow() {
        // Index 4, the centre of the 3 by 3 page, holds id 0, so base ids 5 to 8 sit one cell
        // later than id - 1.
        const uint32_t ids[9] = {1, 2, 3, 4, 0, 5, 6, 7, 8};
        for (int c = 0; c < 9; ++c) slots[c] = {ids[c], 1, 0, 0, 0, 0, 0};
        const orvane_frontend_config config{slots, 9, sets, 1};
        EXPECT_EQ(orvane_frontend_flow_init(flow.get(), &config), 1);
        EXPECT_EQ(orvane_frontend_flow_settle_title(flow.get()), 1);
    }
};

// The absorption steps written out from their definitions, for the settled title flow.
uint32_t reference_settled_checksum(uint8_t platform = 0) {
    // The start value and prime are those of 32-bit FNV-1a. Multiplication wraps modulo 2^32,
    // which unsigned arithmetic guarantees.
    uint32_t s = 0x811C9DC5u;
    const uint32_t prime = 16777619u, byte_m = 0x2545F491u, half_m = 0x9E3779B1u;
    // Absorbs the low byte first: 70 goes in as 0x46, 0, 0, 0. A zero byte still multiplies the
    // state, so leaving out a zero field changes the sum.
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) s = (s ^ ((v >> (8 * i)) & 0xFF)) * prime;
    };
    // The two bytes use different multipliers, so a half is not the same as two calls of byte. The
    // high part is not masked, so v must stay below 65536.
    auto half = [&](uint32_t v) {
        s = (s ^ (v & 0xFF)) * prime;
        s = (s ^ (v >> 8)) * half_m;
    };
    auto byte = [&](uint32_t v) { s = (s ^ v) * byte_m; };
    for (uint32_t v : {2u, 0u, 0u, 70u}) word(v);  // page, target, frame, page ticks
    for (int i = 0; i < 7; ++i) half(0);           // input edges and transition timers
    byte(0), byte(0);                              // transition class menu, title cursor
    byte(0), byte(0), byte(0);                     // mode, class menu, class
    byte(0), byte(4);                              // Time Trial cursor, character cell
    // Platform 0 absorbs nothing, not even the tag. Another platform is XORed in without a
    // multiplication of its own and so merges with the first tag letter: 7 makes the first
    // absorbed byte 'T' ^ 7 = 0x53.
    if (platform != 0) {
        s ^= platform;
        for (char c : {'T', 'A', 'L', 'P'}) s = (s ^ static_cast<uint8_t>(c)) * prime;
    }
    byte(0), byte(0), byte(0), byte(0);           // confirmed, cup, course, course view
    byte(0), half(0), byte(0), byte(0);           // paused, pause buttons, cursor, opening
    for (uint32_t v : {0u, 0u, 0u, 2u}) word(v);  // character, course, finish, event count
    word(0), word(1), byte(1), byte(1);           // (1, 1) on page 1
    word(0), word(2), byte(1), byte(2);           // (1, 2) on page 2
    return s;
}

// The literal catches a change made to the flow and the reference alike, which comparing the two
// alone would let through.
TEST(FlowChecksum, SettledTitleFlowIsPinned) {
    settled_flow f;
    const uint32_t sum = orvane_frontend_flow_checksum(f.flow.get());
    EXPECT_EQ(sum, reference_settled_checksum());
    EXPECT_EQ(sum, 0x76A3F64Fu);
    EXPECT_EQ(orvane_frontend_flow_checksum(nullptr), 0u);
}

// b differs from a in seven fields, yet the sums agree while motion_installed is 0. Setting that
// flag must then part them.
TEST(FlowChecksum, ConstantTablesAndUninstalledMotionAreNotCovered) {
    settled_flow a;
    settled_flow b;
    b.flow->sine[7] = 1234;
    b.flow->heading_rules.groups[0].letter_count = 3;
    b.flow->config.slot_count = 18;
    b.flow->mesh_cup_count = 5;
    b.flow->heading_letters[0].x = 99;
    b.flow->menu_scales[2] = 300;
    b.flow->heading_active = 1;
    EXPECT_EQ(orvane_frontend_flow_checksum(a.flow.get()), orvane_frontend_flow_checksum(b.flow.get()));
    b.flow->motion_installed = 1;
    EXPECT_NE(orvane_frontend_flow_checksum(a.flow.get()), orvane_frontend_flow_checksum(b.flow.get()));
}

TEST(FlowChecksum, EventsAndChoicesChangeIt) {
    settled_flow a;
    const uint32_t before = orvane_frontend_flow_checksum(a.flow.get());
    EXPECT_EQ(orvane_frontend_flow_checksum(a.flow.get()), before);
    // Settling left two events queued. Removing them must change the sum, and the emptied flow
    // becomes the baseline for the changes below.
    orvane_frontend_flow_consume_events(a.flow.get());
    const uint32_t consumed = orvane_frontend_flow_checksum(a.flow.get());
    EXPECT_NE(consumed, before);
    struct change {
        const char* name;
        void (*apply)(orvane_frontend_flow&);
    };
    // Lambdas without captures convert to the plain function pointer in change. Where an entry
    // sets two fields, the test shows only that the pair alters the sum.
    const change changes[] = {
        {"mesh request", [](orvane_frontend_flow& f) { f.mesh_request = 1; }},
        {"versus option", [](orvane_frontend_flow& f) { f.players = 2; f.versus_options[3] = 1; }},
        {"kart id", [](orvane_frontend_flow& f) { f.kart_count = 1; f.kart_id = 5; }},
        {"ghost cursor", [](orvane_frontend_flow& f) { f.ghost_choices = 4; f.ghost_cursor = 2; }},
        {"pause cursor", [](orvane_frontend_flow& f) { f.pause_menu.cursor = 1; }},
        {"race option in mode 2", [](orvane_frontend_flow& f) { f.mode = 2; f.race_options[1] = 1; }},
        {"dialog on page 10", [](orvane_frontend_flow& f) { f.page = 10; f.dialog_yes = 1; }},
    };
    for (const change& c : changes) {
        // A fresh flow for each entry keeps one change from hiding or helping the next.
        settled_flow b;
        orvane_frontend_flow_consume_events(b.flow.get());
        c.apply(*b.flow);
        EXPECT_NE(orvane_frontend_flow_checksum(b.flow.get()), consumed) << c.name;
    }
    settled_flow hidden;
    orvane_frontend_flow_consume_events(hidden.flow.get());
    hidden.flow->race_options[1] = 1;  // only hashed in mode 2
    hidden.flow->dialog_yes = 1;       // only hashed on page 10
    EXPECT_EQ(orvane_frontend_flow_checksum(hidden.flow.get()), consumed);
}

TEST(FlowChecksum, PlatformJoinsTheTagBeforeTheFirstMultiplication) {
    // 'T' is the edge case: XORed with the tag's first letter it gives 0, so that step only
    // multiplies. The other tag letters still go in, which keeps the sum apart from platform 0.
    for (uint8_t platform : {uint8_t{1}, uint8_t{7}, uint8_t{'T'}, uint8_t{254}}) {
        settled_flow f;
        f.flow->platform = platform;
        EXPECT_EQ(orvane_frontend_flow_checksum(f.flow.get()), reference_settled_checksum(platform)) << int(platform);
    }
    settled_flow t;
    t.flow->platform = 'T';
    settled_flow none;
    EXPECT_NE(orvane_frontend_flow_checksum(t.flow.get()), orvane_frontend_flow_checksum(none.flow.get()));
}

}  // namespace
