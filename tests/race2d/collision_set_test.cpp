/*
 * Runs small sets of bodies through the collision functions and checks both the returned status
 * and the exact order of the contact callbacks. In the table test, bodies are added in row order,
 * one collide call runs them, and each callback appends the two names to a shared text that is
 * compared with the row. The other tests cover the capacity of the set, null arguments and a
 * callback that adds a body while the pair loop is running.
 */
#include "race2d/collision_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// body must stay the first member: the set hands callbacks the address of the
// orvane_collision_body, and log_call casts it back to the named_body around it.
struct named_body {
    orvane_collision_body body;
    std::string name;
};

struct call_log {
    std::string text;
};

// Each touching pair gives two entries, one from either side, so a contact of a0 and p0 reads
// "a0>p0 p0>a0".
void log_call(orvane_collision_body* self, orvane_collision_body* other, void* context) {
    auto* log = static_cast<call_log*>(context);
    if (!log->text.empty()) log->text += ' ';
    log->text += reinterpret_cast<named_body*>(self)->name + ">" + reinterpret_cast<named_body*>(other)->name;
}

struct placed {
    char kind;  // 'a' active, 'p' passive
    uint8_t sector;
    int32_t x = 0;
    uint16_t collision_class = 0;
};

struct row {
    const char* what;
    uint32_t n;
    uint32_t mode;
    std::vector<placed> bodies;
    int status;
    const char* calls;
};

TEST(CollisionSet, Cases) {
    // Each body gets size 10, so the limit is 20 * 0x4000 = 0x50000. That distance still counts as
    // contact; 0x50001 does not.
    const int32_t touch = (10 + 10) * 0x4000;
    const row rows[] = {
        {"touching distance", 1, 1, {{'a', 0, 0}, {'p', 0, touch}}, 0, "a0>p0 p0>a0"},
        {"one unit further", 1, 1, {{'a', 0, 0}, {'p', 0, touch + 1}}, 0, ""},
        {"two actives touching", 1, 0, {{'a', 0, 0}, {'p', 0, -touch}}, 0, "a0>p0 p0>a0"},
        {"classes 1 and 1", 1, 1, {{'a', 0, 0, 1}, {'p', 0, 0, 1}}, 0, "a0>p0 p0>a0"},
        {"classes 1 and 2", 1, 1, {{'a', 0, 0, 1}, {'p', 0, 0, 2}}, 0, ""},
        {"n = 5: sector 0 reaches every sector", 5, 0, {{'a', 0}, {'p', 4}, {'p', 3}, {'p', 2}, {'p', 1}, {'p', 0}}, 0, "a0>p0 p0>a0 a0>p1 p1>a0 a0>p2 p2>a0 a0>p3 p3>a0 a0>p4 p4>a0"},
        {"n = 20: two sectors either side, across the ring", 20, 0, {{'a', 0}, {'p', 17}, {'p', 18}, {'p', 19}, {'p', 0}, {'p', 1}, {'p', 2}, {'p', 3}}, 0, "a0>p0 p0>a0 a0>p1 p1>a0 a0>p2 p2>a0 a0>p18 p18>a0 a0>p19 p19>a0"},
        {"n = 20: actives 3, 4 and 15", 20, 0, {{'a', 15}, {'a', 4}, {'a', 3}}, 0, "a3>a4 a4>a3 a4>a15 a15>a4"},
        {"n = 20: an empty passive window tests every passive", 20, 0, {{'a', 10}, {'p', 19}, {'p', 0}}, 0, "a10>p0 p0>a10 a10>p19 p19>a10"},
        {"sector 127 is accepted and only reached as second body", 20, 0, {{'a', 127}, {'a', 0}, {'p', 127}}, 0, "a0>a127 a127>a0 a0>p127 p127>a0"},
        {"sector count 0", 0, 0, {{'a', 0}}, 1, ""},
        {"sector count 129", 129, 0, {{'a', 0}}, 1, ""},
        {"mode 2", 5, 2, {{'a', 0}}, 1, ""},
        {"sector 5 of 5", 5, 0, {{'a', 0}, {'p', 5}}, 3, ""},
        {"active sector 5 of 5", 5, 0, {{'a', 5}, {'a', 0}}, 3, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        call_log log;
        // Sized once before a body is added: the set holds pointers into this vector, so growing
        // it in the loop would leave them dangling.
        std::vector<named_body> bodies(r.bodies.size());
        orvane_collision_set set{};
        set.active_count = 9;  // cleared below
        orvane_collision_clear(&set);
        for (size_t i = 0; i < r.bodies.size(); ++i) {
            const placed& p = r.bodies[i];
            named_body& b = bodies[i];
            b.body = {p.x, 0, 0, 10, 10, 10, p.collision_class, p.sector, log_call, &log};
            b.name = std::string(1, p.kind) + std::to_string(p.sector);
            ASSERT_EQ(p.kind == 'a' ? orvane_collision_add_active(&set, &b.body)
                                    : orvane_collision_add_passive(&set, &b.body),
                      0);
        }
        // The log follows sector order, not the order of adding: the n = 5 row adds passives 4, 3,
        // 2, 1, 0 and expects p0 first. Rows with a nonzero status expect an empty log.
        EXPECT_EQ(orvane_collision_collide(&set, r.n, r.mode), r.status);
        EXPECT_EQ(log.text, r.calls);
    }
}

TEST(CollisionSet, CapacityAndNulls) {
    orvane_collision_set set{};
    std::vector<orvane_collision_body> bodies(90);
    for (uint32_t i = 0; i < 24; ++i) ASSERT_EQ(orvane_collision_add_active(&set, &bodies[i]), 0);
    EXPECT_EQ(orvane_collision_add_active(&set, &bodies[24]), 2);  // a 25th active
    // Bodies 0 to 23 fill the active list and 24 is refused, so the passives take 25 to 88 and 89
    // is the one too many.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(orvane_collision_add_passive(&set, &bodies[25 + i]), 0);
    EXPECT_EQ(orvane_collision_add_passive(&set, &bodies[89]), 2);
    EXPECT_EQ(set.active_count, 24);
    EXPECT_EQ(set.passive_count, 64);
    EXPECT_EQ(orvane_collision_add_active(nullptr, &bodies[0]), 1);
    EXPECT_EQ(orvane_collision_add_passive(&set, nullptr), 1);
    EXPECT_EQ(orvane_collision_collide(nullptr, 5, 0), 1);
    orvane_collision_clear(nullptr);
}

// Callbacks that add a body extend the all-pairs loops.
int late_calls = 0;
void count_late(orvane_collision_body*, orvane_collision_body*, void*) { ++late_calls; }
void add_late(orvane_collision_body*, orvane_collision_body*, void* context) {
    auto* set = static_cast<orvane_collision_set*>(context);
    // Static because the set keeps its address after this callback returns. The test of the count
    // lets it be added once, at the first contact.
    static orvane_collision_body late{0, 0, 0, 1, 1, 1, 0, 0, count_late, nullptr};
    if (set->passive_count == 1) orvane_collision_add_passive(set, &late);
}

TEST(CollisionSet, AllPairsRereadTheCounts) {
    orvane_collision_set set{};
    orvane_collision_body a{0, 0, 0, 1, 1, 1, 0, 0, add_late, &set};
    // p has no callback, so collide has to skip a null one; a's add_late is what runs for this
    // pair.
    orvane_collision_body p{0, 0, 0, 1, 1, 1, 0, 0, nullptr, nullptr};
    orvane_collision_add_active(&set, &a);
    orvane_collision_add_passive(&set, &p);
    allocation_count_begin();
    EXPECT_EQ(orvane_collision_collide(&set, 1, 1), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(set.passive_count, 2);
    EXPECT_EQ(late_calls, 1);  // the body added during the loop was tested too
}

}  // namespace
