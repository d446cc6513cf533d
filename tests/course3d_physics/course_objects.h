// Fixture-ring variants with added course objects, for the motion and collision index tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

struct opened_course {
    c3d_pack pack;
    orvane_course_3d course{};
    int ok = 0;
    // Rewrites one word of a table row of the opened course (bypassing the pack validation).
    void poke(const char (&tag)[5], uint32_t row, uint32_t word, uint32_t value) {
        const orvane_course_3d_table_view* t = orvane_course_3d_table(&course, orvane_course_3d_tag(tag));
        ASSERT_NE(t, nullptr);
        orvane_put_le32(const_cast<uint8_t*>(t->first) + uint64_t{row} * t->stride + 4 * word, value);
    }
    orvane_course_3d_table_view* view(const char (&tag)[5]) {
        for (uint32_t i = 0; i < course.table_count; ++i)
            if (course.tables[i].tag == orvane_course_3d_tag(tag)) return &course.tables[i];
        return nullptr;
    }
};

// An object at (1, 2, 3) m on `route` (none: 0xFFFFFFFF); its OBJS row index.
inline uint32_t add_object(c3d_course& c, uint32_t route = 0xFFFFFFFFu) {
    return c.add_row("OBJS", {1, 96, COURSE3D_FIXTURE_MODEL_ID, 0x10000, 0x20000, 0x30000, 0, 0, 0, 0x40000000,
                              0x10000, 0x10000, 0x10000, route, 0, 0});
}
inline void prop(c3d_course& c, uint32_t row, const char* key, uint32_t type, uint32_t w0, uint32_t w1 = 0,
                 uint32_t w2 = 0) {
    c.add_row_property("OBJS", row, 14, key, type, w0, w1, w2);
}
inline void text(c3d_course& c, uint32_t row, const char* key, const char* value) {
    prop(c, row, key, 3, c.add_string(value));
}
