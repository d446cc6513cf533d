#include "race3d_state/item_boxes.h"

#include <cstring>

#include "base/message.h"
#include "base/payload_bytes.h"
#include "course3d_physics/mesh.h"
#include "gp2d/gp_items.h"

namespace {

constexpr int32_t world = 0x10000000;

uint32_t fail(char* text, size_t size, const orvane_course_3d* course, const char* reason, uint32_t row) {
    tova_message(text, size, "course %u item boxes: invalid %s row %u", course ? course->course_id : 0u, reason, row);
    return 1;
}

uint32_t done(char* text, size_t size) {
    if (text != nullptr && size != 0) text[0] = '\0';
    return 0;
}

// The ITEM table's rows as boxes; false with the row to report. `table` is the ITEM table once
// every row of it decodes (null when the course has none).
bool table_rows(const orvane_course_3d* course, uint32_t* rows, uint32_t* bad_row,
                const orvane_course_3d_table_view** table = nullptr) {
    if (course->table_count > ORVANE_COURSE_3D_MAX_TABLES) {
        *bad_row = course->table_count;
        return false;
    }
    const orvane_course_3d_table_view* t = orvane_course_3d_table(course, orvane_course_3d_tag("ITEM"));
    if (t == nullptr) {
        *rows = 0;
        return true;
    }
    if (t->rows > ORVANE_MESH_ITEM_MAX_BOXES || t->stride != 32 || (t->rows != 0 && t->first == nullptr)) {
        *bad_row = t->rows;
        return false;
    }
    for (uint32_t i = 0; i < t->rows; ++i) {
        orvane_course_3d_item_info row{};
        if (!orvane_course_3d_item(course, i, &row) || row.radius > world || row.cooldown > 0xFFFF) {
            *bad_row = i;
            return false;
        }
    }
    *rows = t->rows;
    if (table != nullptr) *table = t;
    return true;
}

// Row `i` of an ITEM table whose every row was checked this tick: the words the course's own row
// reader gives for it, without finding the table and checking the row again for every racer.
orvane_course_3d_item_info known_row(const orvane_course_3d_table_view* t, uint32_t i) {
    static_assert(sizeof(orvane_course_3d_item_info) == 32);
    const uint8_t* r = t->first + static_cast<size_t>(i) * 32;
    uint32_t words[8];
    for (uint32_t k = 0; k < 8; ++k) words[k] = orvane_le32(r + 4 * k);
    orvane_course_3d_item_info row;
    std::memcpy(&row, words, sizeof row);
    return row;
}

bool in_world(const int32_t v[3]) {
    for (int k = 0; k < 3; ++k)
        if (v[k] < -world || v[k] > world) return false;
    return true;
}

orvane_fixed_3d_vec vec(const int32_t v[3]) { return {v[0], v[1], v[2]}; }

struct candidate {
    uint32_t box;
    uint64_t fraction;
    bool found;
};

// The nearest available box along the racer's move; an equal fraction keeps the earlier box.
candidate search(const orvane_course_3d_table_view* table, const orvane_mesh_item_boxes& boxes,
                 const orvane_mesh_item_box_sample& sample) {
    candidate best{0, 0, false};
    const orvane_fixed_3d_vec from = vec(sample.from), to = vec(sample.to);
    int64_t low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        low[k] = sample.from[k] < sample.to[k] ? sample.from[k] : sample.to[k];
        high[k] = sample.from[k] < sample.to[k] ? sample.to[k] : sample.from[k];
    }
    for (uint32_t b = 0; b < boxes.box_count; ++b) {
        if (boxes.cooldowns[b] != 0) continue;
        const orvane_course_3d_item_info row = known_row(table, b);
        // A hit has a point of the move within the reach of the centre, so a centre farther than
        // the reach outside the move's bounds on any axis is no hit, without the query.
        const int64_t reach = int64_t{sample.radius} + row.radius;
        bool apart = false;
        for (int k = 0; k < 3; ++k)
            apart = apart || row.position[k] < low[k] - reach || row.position[k] > high[k] + reach;
        if (apart) continue;
        const orvane_fixed_3d_vec centre = vec(row.position);
        uint64_t fraction = 0;
        // A query error counts as no hit.
        if (orvane_mesh_query_segment_sphere(&from, &to, &centre, sample.radius + row.radius, &fraction) != 1) continue;
        if (!best.found || fraction < best.fraction) best = {b, fraction, true};
    }
    return best;
}

}  // namespace

uint32_t orvane_mesh_item_boxes_init(orvane_mesh_item_boxes* boxes, const orvane_course_3d* course, char* text,
                                     size_t size) {
    if (boxes == nullptr || course == nullptr) return fail(text, size, course, "placement", 0);
    uint32_t rows = 0, bad = 0;
    if (!table_rows(course, &rows, &bad)) return fail(text, size, course, "placement", bad);
    *boxes = {};
    boxes->box_count = rows;
    return done(text, size);
}

namespace {

// The ITEM table of a course whose rows a committed tick checked: only its shape is looked at.
bool checked_table(const orvane_course_3d* course, uint32_t* rows, const orvane_course_3d_table_view** table) {
    if (course->table_count > ORVANE_COURSE_3D_MAX_TABLES) return false;
    const orvane_course_3d_table_view* t = orvane_course_3d_table(course, orvane_course_3d_tag("ITEM"));
    if (t != nullptr && (t->rows > ORVANE_MESH_ITEM_MAX_BOXES || t->stride != 32 || (t->rows != 0 && t->first == nullptr)))
        return false;
    *rows = t != nullptr ? t->rows : 0;
    *table = t;
    return true;
}

uint32_t boxes_tick(orvane_mesh_item_boxes* boxes, orvane_mesh_item_inventory* inventory,
                    const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                    const orvane_mesh_item_box_sample* samples, uint32_t racer_count,
                    orvane_mesh_item_pickups* pickups, char* text, size_t size, bool trusted) {
    if (boxes == nullptr || inventory == nullptr || course == nullptr || samples == nullptr || pickups == nullptr ||
        rules == nullptr || (!trusted && !orvane_mesh_item_rules_valid(rules)) || racer_count < 1 ||
        racer_count > ORVANE_MESH_ITEM_MAX_RACERS || racer_count != inventory->racer_count)
        return fail(text, size, course, "arguments", 0);
    uint32_t rows = 0, bad = 0;
    const orvane_course_3d_table_view* table = nullptr;
    if (trusted ? !checked_table(course, &rows, &table) : !table_rows(course, &rows, &bad, &table))
        return fail(text, size, course, "placement/count", bad);
    if (rows != boxes->box_count) return fail(text, size, course, "placement/count", 0);
    // The HUD view of a racer below the count fails exactly when the inventory is not valid: one
    // check of it stands for every racer's.
    const bool inventory_ok = orvane_mesh_item_inventory_valid(inventory) != 0;
    for (uint32_t r = 0; r < racer_count; ++r) {
        const orvane_mesh_item_box_sample& s = samples[r];
        if (!in_world(s.from) || !in_world(s.to) || s.radius < 1 || s.radius > world || s.may_collect > 1 ||
            !inventory_ok)
            return fail(text, size, course, "racer sample/inventory", r);
    }

    // Trusted boxes are the caller's own working copy and change in place (part-way on a failure);
    // others change only on success.
    orvane_mesh_item_boxes copy;
    if (!trusted) copy = *boxes;
    orvane_mesh_item_boxes& next = trusted ? *boxes : copy;
    // Cooldowns are set from their rows and only count down, and no tick writes one past the
    // count: on trusted boxes they hold as the last tick left them.
    for (uint32_t b = 0; b < next.box_count; ++b) {
        if (!trusted && next.cooldowns[b] > known_row(table, b).cooldown) return fail(text, size, course, "cooldown", b);
        if (next.cooldowns[b] != 0) --next.cooldowns[b];
    }
    for (uint32_t b = next.box_count; b < ORVANE_MESH_ITEM_MAX_BOXES && !trusted; ++b)
        if (next.cooldowns[b] != 0) return fail(text, size, course, "unused cooldown", b);

    orvane_mesh_item_inventory items = *inventory;
    orvane_mesh_item_pickups taken{};
    candidate candidates[ORVANE_MESH_ITEM_MAX_RACERS] = {};
    for (uint32_t r = 0; r < racer_count; ++r)
        if (samples[r].may_collect == 1 && items.slots[r].held == 0) candidates[r] = search(table, next, samples[r]);

    for (;;) {
        uint32_t winner = racer_count;
        for (uint32_t r = 0; r < racer_count; ++r) {
            if (candidates[r].found &&
                (winner == racer_count || candidates[r].fraction < candidates[winner].fraction))
                winner = r;
        }
        if (winner == racer_count) break;
        const candidate won = candidates[winner];
        const uint32_t step_seed = orvane_gp_item_random(&items.seed);
        orvane_mesh_item_inventory_proposal proposal;
        if (orvane_mesh_item_inventory_collect(&items, rules, winner, 1, step_seed, &proposal) != 0 ||
            orvane_mesh_item_inventory_commit(&items, &proposal, 0) != 0)
            return fail(text, size, course, "pickup inventory", winner);
        const orvane_course_3d_item_info row = known_row(table, won.box);
        next.cooldowns[won.box] = static_cast<uint16_t>(row.cooldown);
        orvane_mesh_item_pickup& p = taken.pickups[taken.pickup_count++];
        p.box = won.box;
        p.fraction = won.fraction;
        p.racer = static_cast<uint8_t>(winner);
        candidates[winner] = {};
        for (uint32_t r = 0; r < racer_count; ++r)
            if (candidates[r].found && candidates[r].box == won.box) candidates[r] = search(table, next, samples[r]);
    }

    if (!trusted) *boxes = next;
    *inventory = items;
    *pickups = taken;
    return done(text, size);
}

}  // namespace

uint32_t orvane_mesh_item_boxes_tick(orvane_mesh_item_boxes* boxes, orvane_mesh_item_inventory* inventory,
                                     const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                     const orvane_mesh_item_box_sample* samples, uint32_t racer_count,
                                     orvane_mesh_item_pickups* pickups, char* text, size_t size) {
    return boxes_tick(boxes, inventory, course, rules, samples, racer_count, pickups, text, size, false);
}

uint32_t orvane_mesh_item_boxes_tick_trusted(orvane_mesh_item_boxes* boxes, orvane_mesh_item_inventory* inventory,
                                             const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                             const orvane_mesh_item_box_sample* samples, uint32_t racer_count,
                                             orvane_mesh_item_pickups* pickups, char* text, size_t size) {
    return boxes_tick(boxes, inventory, course, rules, samples, racer_count, pickups, text, size, true);
}
