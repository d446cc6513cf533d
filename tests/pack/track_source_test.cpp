// Course data file, course selection and metadata, object streams, class words and the runtime
// map alias, on the section export's fixture sources and hand-made variants of them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/payload_bytes.h"
#include "pack/track_source.h"
#include "support/export_sources.h"
#include "support/le_bytes.h"
#include "support/synthetic_course_track.h"

namespace {

// Runs the course import, selection, metadata, stream and alias functions on fixture data, then on
// copies with one thing changed, and compares the status of each. blob_of turns a byte vector into
// an asset with the same fields an import would set, so later stages can be tested without a file.
// alias_fixture bundles the map, tiles and tables that the alias step edits in place, which is why
// each scenario builds its own. Both holders keep pointers into their own vectors: a copy would
// still point at the original's storage.
struct blob_holder {
    std::vector<uint8_t> bytes;
    orvane_track_asset asset{};
};

// The defaults agree with the fixture ROM, where course 4 selects track 7; metadata building
// refuses any other pairing used here.
blob_holder blob_of(std::vector<uint8_t> bytes, uint32_t course_index = 4, uint32_t track_index = 7) {
    blob_holder h;
    h.bytes = std::move(bytes);
    // Set after the move, since the pointer has to refer to the storage h now owns. 196 is the
    // size of the table of 49 four-byte offsets that precedes the blobs in the file.
    h.asset = {h.bytes.data(), h.bytes.size(), course_index, track_index, 196,
               static_cast<uint32_t>(196 + h.bytes.size())};
    return h;
}

TEST(TrackSource, CourseDataFileOffsetTable) {
    const export_sources_files files = export_sources_make();
    std::vector<uint8_t> blob(files.course.size());
    orvane_track_asset a{};
    ASSERT_EQ(orvane_track_asset_import(files.course.data(), files.course.size(), 4, 7, blob.data(), blob.size(), &a), 0);
    EXPECT_EQ(a.start_offset, 196u);
    EXPECT_EQ(a.end_offset, files.course.size());
    EXPECT_EQ(a.size, files.course.size() - 196);
    EXPECT_EQ(std::memcmp(a.bytes, files.course.data() + 196, a.size), 0);

    // The whole table is checked, not just the entries for the wanted track: entry 30 makes an
    // import of track 7 fail. An offset of 195 would point into the table itself, and track 3
    // fails because its blob has no bytes.
    struct variant {
        const char* name;
        void (*change)(std::vector<uint8_t>&);
        uint32_t track;
        uint64_t capacity_cut;
        int want;
    } variants[] = {
        {"decreasing table", [](std::vector<uint8_t>& f) { le_put32(f, 4 * 30, 197); }, 7, 0, 3},
        {"before the table", [](std::vector<uint8_t>& f) { le_put32(f, 0, 195); }, 7, 0, 3},
        {"past the end", [](std::vector<uint8_t>& f) { le_put32(f, 4 * 48, static_cast<uint32_t>(f.size() + 1)); }, 7, 0, 3},
        {"empty blob", [](std::vector<uint8_t>&) {}, 3, 0, 3},
        {"blob 48 runs to the end", [](std::vector<uint8_t>& f) {
             // With entries 8 to 48 all at 196, the last blob has no following entry and must end
             // at the end of the file. It covers the same bytes as blob 7 did, so the same
             // capacity is enough.
             for (uint32_t i = 8; i < 49; ++i) le_put32(f, 4 * i, 196);
         },
         48, 0, 0},
        {"destination one short", [](std::vector<uint8_t>&) {}, 7, 1, 4},
        {"track 49", [](std::vector<uint8_t>&) {}, 49, 0, 1},
        {"short file", [](std::vector<uint8_t>& f) { f.resize(195); }, 7, 0, 2},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::vector<uint8_t> file = files.course;
        v.change(file);
        // Larger than any blob, so the claimed capacity is what limits the import and not the real
        // storage.
        std::vector<uint8_t> out(file.size() + 1);
        // a supplies the size here and is also the output of the call below. The cases therefore
        // depend on a failed import leaving a.size alone.
        const uint64_t capacity = a.size - v.capacity_cut;
        EXPECT_EQ(orvane_track_asset_import(file.data(), file.size(), 4, v.track, out.data(), capacity, &a), v.want);
    }
}

TEST(TrackSource, CourseSelectionAndMetadata) {
    export_sources_files files = export_sources_make();
    std::vector<uint8_t>& rom = files.rom.bytes;
    uint32_t track = 0, sky = 0;
    ASSERT_EQ(orvane_source_course_selection(rom.data(), rom.size(), 4, &track, &sky), 0);
    EXPECT_EQ(track, 7u);
    EXPECT_EQ(sky, 1u);
    // The table at 0xE7FEC (950252) holds 56 four-byte entries and ends at 950476. One byte less
    // is refused although the entry for course 4 is still complete.
    EXPECT_EQ(orvane_source_course_selection(rom.data(), 950475, 4, &track, &sky), 2);
    EXPECT_EQ(orvane_source_course_selection(rom.data(), rom.size(), 56, &track, &sky), 2);
    EXPECT_EQ(orvane_source_course_selection(rom.data(), rom.size(), 5, &track, &sky), 3);  // a zero entry
    std::vector<uint8_t> low = rom;
    // Entry 4 lies 16 bytes into the table. 0x7FFFFFF is one below 0x8000000 and is refused. The
    // edit goes into a copy, as rom is needed intact further down.
    orvane_put_le32(low.data() + 0xE7FEC + 16, 0x7FFFFFF);
    EXPECT_EQ(orvane_source_course_selection(low.data(), low.size(), 4, &track, &sky), 3);

    blob_holder h = blob_of(export_sources_course_blob());
    orvane_source_course_metadata m{};
    ASSERT_EQ(orvane_source_course_metadata_build(rom.data(), rom.size(), 4, &h.asset, &m), 0);
    EXPECT_EQ(m.checkpoint_count, 6);
    // The last of the six checkpoints, counted from 0.
    EXPECT_EQ(m.start_checkpoint, 5);
    // Tiles are 8 pixels wide and positions carry 16 fraction bits: tile 100 plus 40 pixels is
    // 840, stored as 840 << 16.
    EXPECT_EQ(m.start_x, (100 * 8 + 40) << 16);
    EXPECT_EQ(m.start_y, (62 * 8 + 28) << 16);
    EXPECT_EQ(m.finish_line, (62 * 8 + 8) << 16);

    // The boundary stream starts at the blob's u32 at 152; its records follow.
    const uint32_t boundaries = orvane_le32(h.bytes.data() + 152);
    // The first three edits leave none or two records with id 0x8B, and exactly one is required.
    // Records are four bytes long, so at + 4 is the id of the second. The stream start is passed
    // in because a lambda used as a plain function pointer can't capture it.
    struct change {
        const char* name;
        void (*apply)(std::vector<uint8_t>&, uint32_t boundaries);
        int want;
    } changes[] = {
        {"no 0x8B boundary", [](std::vector<uint8_t>& b, uint32_t at) { b[at] = 0x8C; }, 6},
        {"two 0x8B boundaries", [](std::vector<uint8_t>& b, uint32_t at) { b[at + 4] = 0x8B; }, 6},
        {"empty boundary stream", [](std::vector<uint8_t>& b, uint32_t at) { b[at] = 0; }, 6},
        {"one checkpoint", [](std::vector<uint8_t>& b, uint32_t) { b[SYNTHETIC_COURSE_ROUTE_BLOCK] = 1; }, 4},
        {"boundary stream outside", [](std::vector<uint8_t>& b, uint32_t) { le_put32(b, 152, 0xFFFFFF); }, 5},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = h.bytes;
        c.apply(bytes, boundaries);
        blob_holder v = blob_of(bytes);
        EXPECT_EQ(orvane_source_course_metadata_build(rom.data(), rom.size(), 4, &v.asset, &m), c.want);
        EXPECT_STREQ(orvane_source_course_status_name(c.want), c.want == 6   ? "bad_start_finish"
                                                               : c.want == 5 ? "bad_boundary_stream"
                                                                             : "bad_track_block");
    }
    // The bytes are valid, but the asset claims track 8 while the ROM maps course 4 to track 7.
    blob_holder other = blob_of(h.bytes, 4, 8);
    EXPECT_EQ(orvane_source_course_metadata_build(rom.data(), rom.size(), 4, &other.asset, &m), 3);
    EXPECT_STREQ(orvane_source_course_status_name(7), "invalid_status");
    EXPECT_STREQ(orvane_source_course_status_name(-1), "invalid_status");
}

TEST(TrackSource, ObjectStreamsAndTheirRecords) {
    blob_holder h = blob_of(export_sources_course_blob());
    orvane_track_object_stream objects{}, coins{}, boundaries{};
    // The stream argument is the byte offset of a 32-bit start field in the blob; 144 serves the
    // coins and 152 the boundaries.
    ASSERT_EQ(orvane_track_object_stream_open(&h.asset, ORVANE_TRACK_OBJECT_STREAM, &objects), 0);
    ASSERT_EQ(orvane_track_object_stream_open(&h.asset, ORVANE_TRACK_COIN_STREAM, &coins), 0);
    ASSERT_EQ(orvane_track_object_stream_open(&h.asset, ORVANE_TRACK_BOUNDARY_STREAM, &boundaries), 0);
    EXPECT_EQ(objects.count, 3u);
    orvane_track_raw_object o{};
    ASSERT_EQ(orvane_track_raw_object_read(&objects, 0, &o), 0);
    // Objects sit at the middle of their tile, 4 pixels in, and use 16 fraction bits. The coins
    // below are in whole pixels at the tile's corner.
    EXPECT_EQ(o.x, uint32_t(10 * 8 + 4) << 16);
    EXPECT_EQ(o.y, uint32_t(20 * 8 + 4) << 16);
    EXPECT_EQ(o.record.parameter, 7);
    // Valid indexes are 0 to count - 1, so 3 is the first one refused.
    EXPECT_EQ(orvane_track_raw_object_read(&objects, 3, &o), 5);
    orvane_track_coin c{};
    ASSERT_EQ(orvane_track_coin_read(&coins, 2, &c), 0);
    EXPECT_EQ(c.x, 72u);
    EXPECT_EQ(c.y, 80u);
    EXPECT_EQ(c.height, 192);
    uint32_t raw = 0;
    ASSERT_EQ(orvane_track_object_stream_read(&coins, 0, &raw), 0);
    // Read as a little-endian word: bytes 80 05 06 01 hold the id, tile x, tile y and a last byte.
    EXPECT_EQ(raw, 0x01060580u);
    uint32_t width = 0;
    ASSERT_EQ(orvane_track_boundary_width(&boundaries, &width), 0);
    // Gives 504, the same pixel value as the finish line in the metadata test.
    EXPECT_EQ(width, 62u * 8 + 8);

    // A zero start is an empty stream; a stream without its terminator fails with 4; a header
    // outside the blob with 2 and a start outside with 3.
    std::vector<uint8_t> bytes = h.bytes;
    le_put32(bytes, 144, 0);
    blob_holder empty = blob_of(bytes);
    ASSERT_EQ(orvane_track_object_stream_open(&empty.asset, ORVANE_TRACK_COIN_STREAM, &coins), 0);
    EXPECT_EQ(coins.count, 0u);
    bytes = h.bytes;
    // Leaves room for one record. All four bytes become 0x80, so the blob ends before a terminator
    // turns up.
    le_put32(bytes, 144, static_cast<uint32_t>(bytes.size() - 4));
    std::fill(bytes.end() - 4, bytes.end(), 0x80);
    blob_holder open_end = blob_of(bytes);
    EXPECT_EQ(orvane_track_object_stream_open(&open_end.asset, ORVANE_TRACK_COIN_STREAM, &coins), 4);
    EXPECT_EQ(coins.count, 0u);  // zeroed before the walk
    // Only three bytes remain at this offset, too few for the start field.
    EXPECT_EQ(orvane_track_object_stream_open(&h.asset, static_cast<uint32_t>(h.bytes.size() - 3), &coins), 2);
    le_put32(bytes, 144, static_cast<uint32_t>(bytes.size()));
    blob_holder outside = blob_of(bytes);
    EXPECT_EQ(orvane_track_object_stream_open(&outside.asset, ORVANE_TRACK_COIN_STREAM, &coins), 3);
}

TEST(TrackSource, ClassWordsDecode) {
    const export_sources_files files = export_sources_make();
    const std::vector<uint8_t>& rom = files.rom.bytes;
    orvane_track_decoded_object d{};
    // Status 4 still fills in the class word and its offset, so a caller can look at the marker.
    EXPECT_EQ(orvane_track_object_decode(rom.data(), rom.size(), 4, 0x81, &d), 4);  // marker word
    EXPECT_EQ(d.class_word, 0xFFFF0000u);
    EXPECT_EQ(d.class_word_offset, 0xF0E08u + 4 * 0x81);
    EXPECT_EQ(orvane_track_object_decode(rom.data(), rom.size(), 4, 0x83, &d), 0);
    EXPECT_EQ(orvane_track_object_uses_runtime_map_alias(d.class_word), 1);
    // 0x90 is the last id that has a word for course 4; 0x91 is out of range.
    EXPECT_EQ(orvane_track_object_decode(rom.data(), rom.size(), 4, 0x91, &d), 2);
    EXPECT_EQ(orvane_track_object_decode(rom.data(), rom.size(), 3, 0x01, &d), 3);
    EXPECT_EQ(orvane_track_object_decode(rom.data(), rom.size(), 29, 0x01, &d), 3);
    EXPECT_EQ(orvane_track_object_decode(rom.data(), rom.size(), 5, 0x02, &d), 0);
    // Course 5 reads from a different table than course 4, again with 4 bytes per id.
    EXPECT_EQ(d.class_word_offset, 0xF1060u + 8);
    // The ROM ends after three of the four bytes of the last word.
    EXPECT_EQ(orvane_track_object_decode(rom.data(), 0xF0E08 + 4 * 0x90 + 3, 4, 0x90, &d), 2);

    // Markers aren't a simple threshold: upper halves 0xFFF0 and 0xFFF8 give 4, while 0xFFF1
    // between them decodes. The alias answer is tested on the word alone, separately from the
    // decode status.
    const struct {
        uint32_t word;
        int marker;
        int alias;
    } words[] = {{0xFFF80000u, 4, 0}, {0xFFF0FFFFu, 4, 0}, {0xFFF10000u, 0, 0}, {0x00980001u, 0, 1}, {0x00070000u, 0, 0}, {0x00860000u, 0, 1}};
    for (const auto& w : words) {
        std::vector<uint8_t> copy = rom;
        orvane_put_le32(copy.data() + 0xF0E08 + 4 * 0x85, w.word);
        EXPECT_EQ(orvane_track_object_decode(copy.data(), copy.size(), 4, 0x85, &d), w.marker) << std::hex << w.word;
        EXPECT_EQ(orvane_track_object_uses_runtime_map_alias(w.word), w.alias) << std::hex << w.word;
    }

    orvane_track_object_actor actor{};
    ASSERT_EQ(orvane_track_object_actor_init(0xC0002, &actor), 0);
    EXPECT_EQ(actor.supported, 1);
    EXPECT_EQ(actor.words[0], 0x8081000u);
    EXPECT_EQ(orvane_track_object_actor_init(0xC0003, &actor), 4);
    // The same actor was supported a moment ago, so a failed init has to clear the flag.
    EXPECT_EQ(actor.supported, 0);
}

struct alias_fixture {
    std::vector<uint8_t> map = std::vector<uint8_t>(64 * 64, 1);
    std::vector<uint8_t> tileset = std::vector<uint8_t>(16384);
    std::vector<uint8_t> table = std::vector<uint8_t>(256, 9);
    std::vector<uint8_t> copy = std::vector<uint8_t>(256);
    orvane_track_material material{};
    std::vector<uint8_t> stream_bytes;
    orvane_track_object_stream stream{};

    alias_fixture() {
        // 256 tiles of 64 bytes, each filled with its own number, so a copied tile shows where it
        // came from.
        for (size_t i = 0; i < tileset.size(); ++i) tileset[i] = static_cast<uint8_t>(i / 64);
        material = {table.data(), 256, 0, nullptr, 0};
    }
    void objects(std::initializer_list<std::pair<uint8_t, uint8_t>> tiles) {
        // Four leading bytes let the stream start at offset 4, since a start of 0 stands for an
        // empty stream.
        stream_bytes.assign(4, 0);
        for (auto [x, y] : tiles) {
            const uint8_t r[4] = {0x83, x, y, 0};
            stream_bytes.insert(stream_bytes.end(), r, r + 4);
        }
        stream_bytes.insert(stream_bytes.end(), 4, 0);
        // Filled in last, because the inserts above may move the storage. The end offset is the
        // position of the four zero terminator bytes.
        stream = {stream_bytes.data(), stream_bytes.size(), 0, 4, static_cast<uint32_t>(stream_bytes.size() - 4),
                  static_cast<uint32_t>(tiles.size())};
    }
    int apply(orvane_track_runtime_map_alias* out) {
        return orvane_track_runtime_map_apply_object_stream(&stream, map.data(), map.size(), 64, 64, tileset.data(),
                                                            tileset.size(), &material, copy.data(), copy.size(), out);
    }
};

TEST(TrackSource, RuntimeMapAliasTiles) {
    static orvane_track_runtime_map_alias alias;
    alias_fixture f;
    // Cells 5 and 6 show tile 0x20 and cell 7 keeps tile 1, so three objects need only two alias
    // tiles.
    f.map[5] = 0x20;
    f.map[6] = 0x20;
    f.objects({{5, 0}, {6, 0}, {7, 0}});
    ASSERT_EQ(f.apply(&alias), 0);
    EXPECT_EQ(alias.entry_count, 3u);
    EXPECT_EQ(alias.alias_count, 2u);  // two objects on one source tile share 0xD0
    EXPECT_EQ(f.map[5], 0xD0);
    EXPECT_EQ(f.map[6], 0xD0);
    EXPECT_EQ(f.map[7], 0xD1);
    EXPECT_EQ(f.tileset[0xD0 * 64], 0x20);
    // The last byte of the second alias tile: all 64 bytes were copied from tile 1.
    EXPECT_EQ(f.tileset[0xD1 * 64 + 63], 0x01);
    // copy starts as zeros, so a 9 at an index below 0xD0 shows that the whole table is carried
    // over, not just the alias entries.
    EXPECT_EQ(f.copy[200], 9);

    // Sixteen distinct tiles use 0xD0 to 0xDF; a seventeenth fails and writes nothing.
    alias_fixture g;
    for (uint8_t i = 0; i < 17; ++i) g.map[i] = static_cast<uint8_t>(0x30 + i);
    g.objects({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}});
    ASSERT_EQ(g.apply(&alias), 0);
    EXPECT_EQ(g.map[15], 0xDF);
    alias_fixture h;
    for (uint8_t i = 0; i < 17; ++i) h.map[i] = static_cast<uint8_t>(0x30 + i);
    h.objects({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}});
    EXPECT_EQ(h.apply(&alias), 4);
    // An unchanged first cell shows that running out of alias tiles is detected before the map is
    // touched.
    EXPECT_EQ(h.map[0], 0x30);

    alias_fixture bad;
    // The map is 64 tiles wide, so the last valid column is 63.
    bad.objects({{64, 0}});
    EXPECT_EQ(bad.apply(&alias), 3);
    alias_fixture small;
    small.objects({});
    // Tile 0xDF is index 223 and needs 224 entries. The table is refused even though the stream
    // has no objects. Shrinking doesn't move the vector's storage, but the separate table_size has
    // to be lowered too.
    small.table.resize(223);
    small.material.table_size = 223;
    EXPECT_EQ(small.apply(&alias), 2);
}

}  // namespace
