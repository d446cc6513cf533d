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

namespace {

// Every key of `keys` over every span of `spans`: the table answers as the course's own lookup.
void expect_answers_as_course(const orvane_course_3d* course, const orvane_course_property_table& table,
                              const std::vector<std::pair<uint32_t, uint32_t>>& spans,
                              const std::set<std::string>& keys) {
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
}

// The edge spans of a table of `rows` rows, META's span and every object's span with its tail.
std::vector<std::pair<uint32_t, uint32_t>> spans_of(const orvane_course_3d* course, uint32_t rows) {
    std::vector<std::pair<uint32_t, uint32_t>> spans = {
        {0, rows}, {0, 0}, {0, 1}, {rows - 1, 1}, {rows - 1, 2}, {rows, 0}, {rows, 1}, {rows + 1, 1}, {0xFFFFFFFFu, 2}, {1, 0xFFFFFFFFu}};
    orvane_course_3d_meta_info meta{};
    EXPECT_TRUE(orvane_course_3d_meta(course, &meta));
    spans.emplace_back(meta.property_first, meta.property_count);
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(course, orvane_course_3d_tag("OBJS"));
    EXPECT_NE(objs, nullptr);
    for (uint32_t row = 0; objs != nullptr && row < objs->rows; ++row) {
        const uint8_t* r = objs->first + uint64_t{row} * 64;
        const uint32_t first = orvane_le32(r + 56), count = orvane_le32(r + 60);
        spans.emplace_back(first, count);
        if (count > 1) spans.emplace_back(first + 1, count - 1);  // a span that starts inside an object's
    }
    return spans;
}

}  // namespace

// The actor fixture's ring, its whole table decoded, and every key it holds with a few absent ones.
class PropertyTable : public testing::Test {
protected:
    void SetUp() override {
        ring = actor_fixture_course();
        ASSERT_EQ(ring->opened, 1) << ring->message;
        course = &ring->course;
        ASSERT_TRUE(orvane_course_property_table_decode(course, &whole));
        keys = {"absent:key", "tova", ""};
        for (uint32_t k = 0; k < whole.count; ++k) keys.insert(whole.rows[k].key);
    }
    decltype(actor_fixture_course()) ring;
    const orvane_course_3d* course = nullptr;
    orvane_course_property_table whole{};
    std::set<std::string> keys;
};

TEST_F(PropertyTable, AnswersAsTheCourseLookup) {
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
    ASSERT_NE(prop, nullptr);
    ASSERT_EQ(whole.count, prop->rows);
    expect_answers_as_course(course, whole, spans_of(course, whole.count), keys);
    EXPECT_EQ(orvane_course_property_table_find(course, &whole, 0, whole.count, nullptr, nullptr), 0);
}

// A table decoded from one span answers every span as the course does: inside it from its rows,
// elsewhere through the course. A span that leaves PROP or holds a row that does not decode does
// not decode.
TEST_F(PropertyTable, ASpanTableAnswersAsTheCourseLookup) {
    const uint32_t rows = whole.count;
    const std::vector<std::pair<uint32_t, uint32_t>> spans = spans_of(course, rows);

    for (const auto& [first, count] : spans) {
        SCOPED_TRACE("decoded " + std::to_string(first) + "+" + std::to_string(count));
        orvane_course_property_table table{};
        const bool within = count == 0 || (first <= rows && count <= rows - first);
        ASSERT_EQ(orvane_course_property_table_decode_span(course, first, count, &table), within);
        if (!within) continue;
        EXPECT_EQ(table.first, first);
        EXPECT_EQ(table.count, count);
        // The span itself, spans inside it, and spans reaching past it (answered by the course).
        std::vector<std::pair<uint32_t, uint32_t>> asked = {{first, count}, {0, rows}, {rows - 1, 2}};
        if (count > 1) asked.insert(asked.end(), {{first + 1, count - 1}, {first, count - 1}});
        if (first > 0) asked.emplace_back(first - 1, count + 1);
        expect_answers_as_course(course, table, asked, keys);
    }

    // A row that does not decode (a type past the last) refuses the spans holding it only.
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
    ASSERT_NE(prop, nullptr);
    uint8_t* type = const_cast<uint8_t*>(prop->first) + uint64_t{rows / 2} * 32 + 4;
    const uint32_t kept = orvane_le32(type);
    orvane_put_le32(type, 9);
    // The row changed after the open: read it as an unopened record's, with every check.
    ring->course.properties_checked = 0;
    orvane_course_property_table table{};
    EXPECT_FALSE(orvane_course_property_table_decode_span(course, rows / 2, 1, &table));
    EXPECT_FALSE(orvane_course_property_table_decode_span(course, 0, rows, &table));
    EXPECT_FALSE(orvane_course_property_table_decode(course, &table));
    EXPECT_TRUE(orvane_course_property_table_decode_span(course, 0, rows / 2, &table));
    EXPECT_TRUE(orvane_course_property_table_decode_span(course, rows / 2 + 1, rows - rows / 2 - 1, &table));
    orvane_put_le32(type, kept);
    ring->course.properties_checked = 1;
}
