/*
 * Drives the model builder through short import runs and compares what it leaves behind: weld
 * indices, fixed-point results, raw table rows and the finished blob and bundle. with_builder
 * supplies a fresh builder for a test body and turns a failure into a string, so a test checks its
 * values inside the body and the failure text after it. Vertices are welded first, then rows,
 * strings and properties are laid down in tables, and finally the tables are serialised. The pack
 * validation test joins these steps by passing a complete fixture course through the builder and
 * opening the result as a pack.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "import/image_encode.h"
#include "import_ferrow/frrw_builder.h"
#include "pack/asset_pack_kind.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"
#include "support/import_harness.h"
#include "base/payload_bytes.h"

namespace {

// An import run wants a source image, but the builder takes its input from the test bodies, so one
// zero byte is enough.
std::vector<uint8_t> no_source{0};

// Runs body on a fresh builder (no required tables, 15 materials); the failure line or "".
std::string with_builder(const std::function<void(frrw_model_builder&)>& body, const char* name = "model",
                         uint32_t model_id = 0) {
    // A builder call that fails does not return to the body: the run ends there and its text
    // arrives here. Whatever a body has to report must therefore be stored in variables outside it
    // before the failing call.
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_builder b;
            frrw_model_init(&b, ctx, name, model_id, nullptr, 0, 15);
            body(b);
        },
        &message);
    return message;
}

std::vector<uint8_t> bytes_of(const ri_buffer* buffer) {
    // The result is a copy, so a test can go on reading a blob or bundle after the run that owned
    // the buffer has ended.
    return std::vector<uint8_t>(buffer->data, buffer->data + buffer->length);
}

// The offset is in bytes and is not checked, so the caller must know that four bytes follow it.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) { return orvane_le32(bytes.data() + offset); }

// Vertices from here differ only in x, colour and node. The rest is fixed at y 2.0 and z -3.0 in
// 16.16, with u 0.5 and v 0.25, so a weld that fails to match can only come from the three
// arguments or the normal.
frrw_corner_vertex corner(int32_t x, uint32_t colour, uint8_t node = 255) {
    frrw_corner_vertex c{};
    c.position[0] = x;
    c.position[1] = 2 << 16;
    c.position[2] = -(3 << 16);
    c.u = 0x8000;
    c.v = 0x4000;
    c.colour = colour;
    c.node = node;
    return c;
}

// Normals count 1 << 30 as 1.0, unlike positions, where 1 << 16 is 1.0.
constexpr int32_t up[3] = {0, 1 << 30, 0};

TEST(FrrwBuilder, RenderVerticesWeldUnlessColourNodeOrNormalDiffer) {
    for (const bool nodes : {false, true}) {
        SCOPED_TRACE(nodes ? "with vertex nodes" : "without vertex nodes");
        EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                      // The node takes part in the weld only when this buffer exists, so it has to
                      // be set before the first vertex is added.
                      if (nodes) b.vertex_nodes = ri_buf(b.context);
                      const frrw_corner_vertex a = corner(1 << 16, 0xFF0000FF, 3);
                      EXPECT_EQ(frrw_render_vertex(&b, &a, up), 0u);
                      // An identical vertex returns the earlier index and adds no row to either
                      // table, nor a byte to the node list.
                      EXPECT_EQ(frrw_render_vertex(&b, &a, up), 0u);
                      EXPECT_EQ(b.tables[FRRW_VERT].row_count, 1u);
                      EXPECT_EQ(b.tables[FRRW_VCOL].row_count, 1u);
                      EXPECT_EQ(b.tables[FRRW_VERT].data->length, 32u);
                      EXPECT_EQ(b.tables[FRRW_VCOL].data->length, 4u);
                      if (nodes) {
                          EXPECT_EQ(b.vertex_nodes->length, 1u);
                      }

                      // Its 32 VERT bytes equal those of row 0. It still needs its own row because
                      // VCOL runs parallel to VERT, one colour per vertex index.
                      const frrw_corner_vertex recoloured = corner(1 << 16, 0x00FF00FF, 3);
                      EXPECT_EQ(frrw_render_vertex(&b, &recoloured, up), 1u);
                      // Only the node differs. With a node list this becomes row 2; without one
                      // the node is ignored and row 0 is found again.
                      const frrw_corner_vertex renoded = corner(1 << 16, 0xFF0000FF, 4);
                      EXPECT_EQ(frrw_render_vertex(&b, &renoded, up), nodes ? 2u : 0u);
                      const int32_t side[3] = {1 << 30, 0, 0};
                      // A different normal splits the vertex as well. The new index is the next
                      // free one: 3 after rows 0 to 2 with nodes, 2 after rows 0 and 1 without.
                      const uint32_t turned = frrw_render_vertex(&b, &a, side);
                      EXPECT_EQ(turned, nodes ? 3u : 2u);
                      EXPECT_EQ(b.tables[FRRW_VERT].row_count, turned + 1);
                      EXPECT_EQ(b.tables[FRRW_VCOL].row_count, turned + 1);
                      if (nodes) {
                          EXPECT_EQ(b.vertex_nodes->length, uint64_t{turned} + 1);
                      }

                      // Row layout: position, normal, u, v; the colour in VCOL.
                      const std::vector<uint8_t> vert = bytes_of(b.tables[FRRW_VERT].data);
                      // The negative z is compared as its two's complement word, and the normal's
                      // three words are those of up.
                      const std::vector<uint32_t> expected = {0x10000, 0x20000, static_cast<uint32_t>(-(3 << 16)), 0,
                                                              1u << 30, 0, 0x8000, 0x4000};
                      for (size_t w = 0; w < expected.size(); ++w) EXPECT_EQ(word_at(vert, 4 * w), expected[w]) << w;
                      // Byte 4 is the colour of row 1, the recoloured vertex, which shows that the
                      // two tables stay in step.
                      EXPECT_EQ(word_at(bytes_of(b.tables[FRRW_VCOL].data), 4), 0x00FF00FFu);
                  }),
                  "");
    }
}

TEST(FrrwBuilder, CollisionVerticesWeldOnTheirTwelveBytes) {
    EXPECT_EQ(with_builder([](frrw_model_builder& b) {
                  const uint32_t rows[3][3] = {{1, 2, 3}, {1, 2, 4}, {1, 2, 3}};
                  std::vector<int32_t> got;
                  for (const auto& row : rows) {
                      uint8_t key[12];
                      // The key is the row's three words in little-endian order, the same twelve
                      // bytes for equal rows.
                      for (int i = 0; i < 3; ++i) orvane_put_le32(key + 4 * i, row[i]);
                      const int32_t found = frrw_weld(&b, 1, key, 12, FRRW_COLV);
                      got.push_back(found);
                      // A miss returns -1 and already counts on the row being added next, so the
                      // caller must append it at once. Here rows 0 and 1 are misses, and the third
                      // row, equal to the first, returns 0.
                      if (found < 0) frrw_words(&b, FRRW_COLV, row, 3);
                  }
                  EXPECT_EQ(got, (std::vector<int32_t>{-1, -1, 0}));
                  EXPECT_EQ(b.tables[FRRW_COLV].row_count, 2u);
              }),
              "");
}

TEST(FrrwBuilder, WeldSetHoldsHalfItsCapacity) {
    // Set 0 goes through the render vertices and set 1 through the collision vertices; both have
    // the same limit and the same message.
    for (const uint32_t set : {0u, 1u}) {
        SCOPED_TRACE(set);
        uint32_t accepted = 0;
        const std::string message = with_builder([&](frrw_model_builder& b) {
            // The bound is inclusive, which makes 32769 distinct vertices, one more than the
            // limit.
            for (uint32_t i = 0; i <= 32768; ++i) {
                if (set == 0) {
                    const frrw_corner_vertex c = corner(static_cast<int32_t>(i), 0xFFFFFFFF);
                    frrw_render_vertex(&b, &c, up);
                } else {
                    const uint32_t row[3] = {i, 0, 0};
                    uint8_t key[12];
                    for (int w = 0; w < 3; ++w) orvane_put_le32(key + 4 * w, row[w]);
                    ASSERT_EQ(frrw_weld(&b, 1, key, 12, FRRW_COLV), -1);
                    frrw_words(&b, FRRW_COLV, row, 3);
                }
                // Reached only when the vertex was taken. The last success is i = 32767, which
                // stores 32768; the call for i = 32768 fails and leaves that value alone.
                accepted = i + 1;
            }
        },
                                                 "far island");
        EXPECT_EQ(accepted, 32768u);
        EXPECT_EQ(message, "far island: more than 32768 distinct vertices");
    }
}

// The weld sets start small and grow: rows welded before each growth are found again after it.
TEST(FrrwBuilder, WeldFindsEveryRowAcrossItsGrowth) {
    for (const uint32_t set : {0u, 1u}) {
        SCOPED_TRACE(set);
        EXPECT_EQ(with_builder([&](frrw_model_builder& b) {
                      // 9000 rows pass every growth step below the full table.
                      const uint32_t count = 9000;
                      // Returns the row index whether the vertex was found or added, so both
                      // passes can expect the same number. For collision rows a miss has just
                      // appended the row, which makes it the last one, row_count - 1.
                      const auto weld = [&](uint32_t i) -> int64_t {
                          if (set == 0) {
                              const frrw_corner_vertex c = corner(static_cast<int32_t>(i * 7), 0xFF000000u | i);
                              return frrw_render_vertex(&b, &c, up);
                          }
                          const uint32_t row[3] = {i, i * 3, 5};
                          uint8_t key[12];
                          for (int w = 0; w < 3; ++w) orvane_put_le32(key + 4 * w, row[w]);
                          const int32_t found = frrw_weld(&b, 1, key, 12, FRRW_COLV);
                          if (found < 0) frrw_words(&b, FRRW_COLV, row, 3);
                          return found < 0 ? int64_t{b.tables[FRRW_COLV].row_count} - 1 : found;
                      };
                      // Pass 0 adds row i at index i. Pass 1 must find it there again, and the row
                      // count staying at 9000 proves that nothing was added twice.
                      for (uint32_t pass = 0; pass < 2; ++pass)
                          for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(weld(i), int64_t{i}) << "pass " << pass;
                      EXPECT_EQ(b.tables[set == 0 ? FRRW_VERT : FRRW_COLV].row_count, count);
                  }),
                  "");
    }
}

// One metre is 20 x 4096 source steps at scale 4096 and 20 x 256 at scale 256, and becomes 65536.
// The factors are thus 0.8 and 12.8: 335544320 x 0.8 = 268435456, exactly 4096 m, is accepted, and
// one step more fails. The two INT64 extremes must fail in the same way and not wrap round to a
// small value that passes.
TEST(FrrwBuilder, UnitsRoundAndStayWithin4096Metres) {
    struct unit_case {
        int64_t value;
        int scale;         // 4096 or 256
        int64_t expected;  // 0 with a failure
        bool fails;
    };
    const unit_case cases[] = {
        {335544320, 4096, 268435456, false},
        {335544321, 4096, 0, true},
        {-335544320, 4096, -268435456, false},
        {-335544321, 4096, 0, true},
        {1, 4096, 1, false},    // 0.8 rounds up
        {-2, 4096, -2, false},  // -1.6
        {20 * 4096, 4096, 0x10000, false},
        {20 * 256, 256, 0x10000, false},
        {20971520, 256, 268435456, false},
        {20971521, 256, 0, true},
        {INT64_MAX, 4096, 0, true},
        {INT64_MIN, 256, 0, true},
    };
    for (const unit_case& c : cases) {
        int64_t got = 0;
        const std::string message = with_builder([&](frrw_model_builder& b) {
            // got keeps its 0 when the conversion fails, because the assignment is never reached.
            got = c.scale == 4096 ? frrw_units(&b, c.value) : frrw_metres(&b, c.value);
        },
                                                 "hill");
        SCOPED_TRACE(c.value);
        if (c.fails) {
            EXPECT_EQ(message, "hill: geometry lies beyond 4096 m");
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(got, c.expected);
        }
    }
}

// Ties move away from zero on both sides: 5 / 2 gives 3 and -5 / 2 gives -3, while -4 / 3 is
// nearer to -1. Other results go to the nearest whole number.
TEST(FrrwBuilder, RoundingHalfAwayFromZero) {
    const int64_t divisions[][3] = {{5, 2, 3}, {-5, 2, -3}, {-4, 3, -1}, {4, 3, 1}, {0, 7, 0}, {7, 2, 4}, {-7, 2, -4}};
    for (const auto& d : divisions) EXPECT_EQ(frrw_round_div(d[0], d[1]), d[2]) << d[0] << " / " << d[1];
    // INT64_MIN has no positive counterpart in 64 bits, so rounding by way of a signed absolute
    // value would overflow here. The exact quotient is -2^61.
    EXPECT_EQ(frrw_round_div(INT64_MIN, 4), INT64_MIN / 4);
    // The product is divided by 65536 with the same rounding: 1 x 0x8000 is half a step and gives
    // 1, 1 x 0x7FFF is just under half and gives 0.
    const int64_t products[][3] = {{0x18000, 0x10000, 0x18000}, {1, 0x8000, 1}, {-1, 0x8000, -1}, {1, 0x7FFF, 0}, {-3, 0x10000, -3}, {0x20000, -0x8000, -0x10000}};
    for (const auto& p : products) EXPECT_EQ(frrw_q16_mul(p[0], p[1]), p[2]) << p[0] << " * " << p[1];
}

TEST(FrrwBuilder, RowsStringsPropertiesAndNames) {
    // Longer than the builder keeps: failure texts carry the first 63 characters of the name.
    const std::string long_name(80, 'n');
    const std::string message = with_builder([](frrw_model_builder& b) {
        EXPECT_EQ(frrw_string(&b, "tova:lit"), 0u);
        // Strings are not shared. The first takes eight letters and a zero byte, so the same text
        // added again starts at 9.
        EXPECT_EQ(frrw_string(&b, "tova:lit"), 9u);
        const uint32_t row = frrw_property(&b, "tova:fog", FRRW_PROP_BOOL, 1, 0);
        const int32_t v[3] = {-1, 2, 3};
        const uint32_t vec = frrw_property_vector(&b, "tova:wind", v);
        EXPECT_EQ(row, 0u);
        EXPECT_EQ(vec, 1u);
        const std::vector<uint8_t> prop = bytes_of(b.tables[FRRW_PROP].data);
        // Each property is eight words: key offset, type, then values padded with zeros. The two
        // earlier strings fill 18 bytes, so the keys start at 18 and 27, and the last one ends at
        // 37, the STRS row count.
        const uint32_t expected[16] = {18, 2, 1, 0, 0, 0, 0, 0, 27, 7, 0xFFFFFFFF, 2, 3, 0, 0, 0};
        for (uint32_t w = 0; w < 16; ++w) EXPECT_EQ(word_at(prop, 4 * w), expected[w]) << w;
        EXPECT_EQ(b.tables[FRRW_STRS].row_count, 37u);
        const uint32_t short_row[2] = {1, 2};
        // Must stay last in the body, since a row of the wrong width ends the run.
        frrw_words(&b, FRRW_TRIS, short_row, 2);
    },
                                             long_name.c_str());
    EXPECT_EQ(message, std::string(63, 'n') + ": TRIS row has 2 words");
}

// The blob's directory entries: tag, offset, rows, width.
struct listed_table {
    std::string tag;
    uint32_t offset, rows, width;
    bool operator==(const listed_table&) const = default;
};

// Reads the table count at byte 24 and then 20-byte entries from byte 64, so entry 1 starts at 84.
// The last word of an entry is expected to be 1.
std::vector<listed_table> directory(const std::vector<uint8_t>& blob) {
    std::vector<listed_table> out;
    for (uint32_t i = 0; i < word_at(blob, 24); ++i) {
        const size_t at = 64 + 20 * i;
        out.push_back({std::string(reinterpret_cast<const char*>(blob.data() + at), 4), word_at(blob, at + 4),
                       word_at(blob, at + 8), word_at(blob, at + 12)});
        EXPECT_EQ(word_at(blob, at + 16), 1u);
    }
    return out;
}

TEST(FrrwBuilder, BlobListsRequiredAndFilledTablesAndPadsStrings) {
    std::vector<uint8_t> blob;
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_builder b;
            // META and VERT stay empty but must still be listed because they are required. CPED is
            // not required and is listed because it gets a row.
            const uint32_t required[] = {FRRW_STRS, FRRW_META, FRRW_VERT};
            frrw_model_init(&b, ctx, "blob", 0, required, 3, 0);
            frrw_string(&b, "abcd");
            const uint32_t edge = 7;
            frrw_words(&b, FRRW_CPED, &edge, 1);
            blob = bytes_of(frrw_model_blob(&b, "C3D1", 42));
        },
        &message);
    ASSERT_EQ(message, "");
    // The header and four entries end at 64 + 80 = 144. The string's five bytes are padded to
    // eight, and the single CPED word follows at 152, which gives 156.
    ASSERT_EQ(blob.size(), 64u + 4 * 20 + 8 + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data()), 4), "C3D1");
    const uint32_t header[] = {1, static_cast<uint32_t>(blob.size()), 42, 0, 64, 4};
    for (uint32_t w = 0; w < 6; ++w) EXPECT_EQ(word_at(blob, 4 + 4 * w), header[w]) << w;
    EXPECT_TRUE(std::all_of(blob.begin() + 28, blob.begin() + 64, [](uint8_t x) { return x == 0; }));
    // Empty tables point at the place where the next data goes, so three entries share 152. STRS
    // counts 5 rows, without its padding.
    const std::vector<listed_table> expected = {
        {"STRS", 144, 5, 1}, {"META", 152, 0, 128}, {"VERT", 152, 0, 32}, {"CPED", 152, 1, 4}};
    EXPECT_EQ(directory(blob), expected);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 144, blob.begin() + 152),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 0, 0, 0, 0}));
    EXPECT_EQ(word_at(blob, 152), 7u);
}

// The fixture course's rows go through the builder table by table; the blob and a bundle of
// two images made through the builder must pass the pack validation in place of the fixture's.
TEST(FrrwBuilder, BlobAndBundlePassPackValidation) {
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    const c3d_course course = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    std::vector<uint8_t> blob, bundle;
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_builder b;
            uint32_t required[15];
            for (uint32_t i = 0; i < 15; ++i) required[i] = i;
            frrw_model_init(&b, ctx, "fixture", 0x700, required, 15, 256);
            for (const c3d_table& t : course.tables) {
                // The table count doubles as the mark for a tag that was not found.
                uint32_t index = FRRW_TABLE_COUNT;
                for (uint32_t i = 0; i < FRRW_TABLE_COUNT; ++i)
                    if (orvane_le32(reinterpret_cast<const uint8_t*>(b.tables[i].tag)) == t.tag) index = i;
                ASSERT_LT(index, FRRW_TABLE_COUNT) << "table outside the layout";
                if (index == FRRW_STRS) {
                    // Offsets survive because the strings go in one after another.
                    size_t start = 0;
                    // Rows refer to strings by byte offset, so each string must land where it was.
                    // A run of zero bytes goes in as empty strings of one byte each, which keeps
                    // later offsets in place.
                    for (size_t i = 0; i < t.bytes.size(); ++i)
                        if (t.bytes[i] == 0) {
                            const std::string text(reinterpret_cast<const char*>(t.bytes.data() + start), i - start);
                            EXPECT_EQ(frrw_string(&b, text.c_str()), start);
                            start = i + 1;
                        }
                    continue;
                }
                for (size_t at = 0; at < t.bytes.size(); at += t.stride) {
                    std::vector<uint32_t> row(t.stride / 4);
                    for (size_t w = 0; w < row.size(); ++w) row[w] = orvane_le32(t.bytes.data() + at + 4 * w);
                    frrw_words(&b, index, row.data(), row.size());
                }
            }
            // Vertices made by the builder always carry a colour row.
            const uint32_t white = 0xFFFFFFFF;
            while (b.tables[FRRW_VCOL].row_count < b.tables[FRRW_VERT].row_count) frrw_words(&b, FRRW_VCOL, &white, 1);
            for (const uint32_t size : {8u, 16u}) {
                ri_buffer* argb = ri_buf(ctx);
                for (uint32_t i = 0; i < size * size; ++i) ri_u32(ctx, argb, 0xFF000000u | i);
                // Taken before the call, because frrw_image raises the count. The id is the model
                // id with the slot in its low bits: 0x700, then 0x701.
                const uint32_t slot = b.texture_count;
                EXPECT_EQ(frrw_image(&b, argb, size, size), 0x700u | slot);
            }
            blob = bytes_of(frrw_model_blob(&b, "C3D1", COURSE3D_FIXTURE_ID));
            bundle = bytes_of(frrw_model_bundle(&b));
        },
        &message);
    ASSERT_EQ(message, "");
    raw_pack_entry* model = c3d_entry(entries, ORVANE_KIND_COURSE_MODEL_3D, COURSE3D_FIXTURE_ID);
    ASSERT_NE(model, nullptr);
    model->payload = blob;
    raw_pack_entry extra;
    extra.kind = ORVANE_KIND_TEXTURE_BUNDLE;
    extra.content_id = 0x700;
    extra.payload = bundle;
    entries.push_back(extra);
    // The bundle was appended at the end, so the entries are put back in order of kind and then id
    // before the pack is built.
    std::sort(entries.begin(), entries.end(), [](const raw_pack_entry& x, const raw_pack_entry& y) {
        return x.kind != y.kind ? x.kind < y.kind : x.content_id < y.content_id;
    });
    c3d_pack pack;
    c3d_pack_build(entries, pack);
    ASSERT_EQ(pack.status, 0);
    EXPECT_EQ(c3d_pack_check(pack.view), "");
    // The bundle starts with 16 header bytes, then 16 per image, so the first image lies at 16 + 2
    // x 16 = 48. The second begins where the first one's length, at byte 24, ends.
    EXPECT_EQ(word_at(bundle, 12), 2u);
    EXPECT_EQ(word_at(bundle, 16), 0x700u);
    EXPECT_EQ(word_at(bundle, 20), 48u);
    EXPECT_EQ(word_at(bundle, 32), 0x701u);
    EXPECT_EQ(word_at(bundle, 36), 48u + word_at(bundle, 24));
    EXPECT_EQ(word_at(bundle, 8), bundle.size());
}

TEST(FrrwBuilder, TheHundredAndTwentyNinthTextureFails) {
    uint32_t made = 0;
    const std::string message = with_builder([&](frrw_model_builder& b) {
        ri_buffer* argb = ri_buf_zero(b.context, 8 * 8 * 4);
        // Only the failing call leaves this loop. The same pixels are passed each time and still
        // use up a new texture, so identical images are not merged, and made counts the 128 calls
        // that returned.
        for (;;) {
            frrw_image(&b, argb, 8, 8);
            ++made;
        }
    },
                                             "crowded");
    EXPECT_EQ(made, 128u);
    EXPECT_EQ(message, "crowded: more than 128 textures");
}

}  // namespace
