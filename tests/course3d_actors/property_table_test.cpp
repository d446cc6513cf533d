// The decoded property table answers every span and key lookup as the course's own decoding
// lookup does: found or not, the row that wins, and the refusals of empty and outlying spans.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "course3d_actors/property_table.h"
#include "base/payload_bytes.h"
#include "support/actor_fixture.h"
#include "support/sky_payloads.h"

TEST(PropertyTable, AnswersAsTheCourseLookup) {
    auto ring = actor_fixture_course();
    ASSERT_EQ(ring->opened, 1) << ring->message;
    const orvane_course_3d* course = &ring->course;
    orvane_course_property_table table{};
    ASSERT_TRUE(orvane_course_property_table_decode(course, &table));
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
    ASSERT_NE(prop, nullptr);
    ASSERT_EQ(table.count, prop->rows);

    std::vector<std::pair<uint32_t, uint32_t>> spans = {
        {0, table.count}, {0, 0}, {0, 1}, {table.count - 1, 1}, {table.count - 1, 2}, {table.count, 0},
        {table.count, 1}, {table.count + 1, 1}, {0xFFFFFFFFu, 2}, {1, 0xFFFFFFFFu}};
    orvane_course_3d_meta_info meta{};
    ASSERT_TRUE(orvane_course_3d_meta(course, &meta));
    spans.emplace_back(meta.property_first, meta.property_count);
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(course, orvane_course_3d_tag("OBJS"));
    ASSERT_NE(objs, nullptr);
    for (uint32_t row = 0; row < objs->rows; ++row) {
        const uint8_t* r = objs->first + uint64_t{row} * 64;
        const uint32_t first = orvane_le32(r + 56), count = orvane_le32(r + 60);
        spans.emplace_back(first, count);
        if (count > 1) spans.emplace_back(first + 1, count - 1);  // a span that starts inside an object's
    }
    std::set<std::string> keys = {"absent:key", "tova", ""};
    for (uint32_t k = 0; k < table.count; ++k) keys.insert(table.rows[k].key);

    for (const auto& [first, count] : spans)
        for (const std::string& key : keys) {
            SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count) + " " + key);
            orvane_course_3d_property want{}, got{};
            const int found = orvane_course_3d_property_find(course, first, count, key.c_str(), &want);
            ASSERT_EQ(orvane_course_property_table_find(course, &table, first, count, key.c_str(), &got), found);
            if (!found) continue;
            EXPECT_EQ(got.key, want.key);
            EXPECT_EQ(got.type, want.type);
            EXPECT_EQ(got.value, want.value);
            EXPECT_EQ(got.extra, want.extra);
        }
    EXPECT_EQ(orvane_course_property_table_find(course, &table, 0, table.count, nullptr, nullptr), 0);
}
