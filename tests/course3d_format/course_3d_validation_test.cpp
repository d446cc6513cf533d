// Each validation message from one changed field of the fixture ring, and the pack-level checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "course3d_format/course_3d.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"

namespace {

using edit_fn = std::function<void(std::vector<raw_pack_entry>&, c3d_course&)>;

// One case of a table-driven test. The name labels a failed expectation, edit changes the raw
// sections or the decoded course before the pack is written, and want is the complete message
// expected, with an empty string meaning the pack must be accepted.
struct variant {
    const char* name;
    edit_fn edit;
    std::string want;
};

// Spells out the whole expected text, so the cases pin the wording as well as the place. With the
// default course, line("GRID", 3, "x") gives "3D course=300 table=GRID row=3: x". Cases about
// shared sections pass course 0, since no single course owns those.
std::string line(const char* table, uint32_t row, const char* reason, uint32_t course = 300) {
    return "3D course=" + std::to_string(course) + " table=" + table + " row=" + std::to_string(row) + ": " + reason;
}

// The fixture is generated on the first call and then shared by all tests in the process. It is
// returned const because a change here would leak into later cases; build works on a copy instead.
const std::vector<raw_pack_entry>& base_entries() {
    static const std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    return entries;
}

// Turns one edit into a finished pack. The edit sees two forms of the data: entries holds the raw
// sections, for faults in catalogs, profiles or textures, and c is the decoded course 300, for
// faults in its header and tables.
void build(const edit_fn& edit, c3d_pack& pack) {
    std::vector<raw_pack_entry> entries = base_entries();
    c3d_course c = c3d_course_of(entries, 300);
    edit(entries, c);
    // Storing has to follow the edit, because c is a separate decoded copy and changes made to it
    // reach the pack only when it is written back into entries.
    c3d_store(entries, c);
    c3d_pack_build(entries, pack);
}

// Looks at the raw bytes rather than the fields, so pointers, counts and any padding all have to
// be zero. The caller fills the record with 0xAB first, which means that a record left untouched
// by a failed open does not pass.
bool all_zero(const orvane_course_3d& c) {
    const auto* p = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof c; ++i)
        if (p[i]) return false;
    return true;
}

// An all-ones word means that a row refers to nothing. The camera and object rows use it in their
// reference words, and the case on respawns writes it over a gate index to show that a racing
// course refuses it there.
constexpr uint32_t none = 0xFFFFFFFFu;

// A camera with every intro property; order -1 leaves the order out.
void intro_camera(c3d_course& c, int32_t order) {
    // Words 8 and 9 are 1.0 and 256.0 in 16.16 fixed point. They must differ in this order: the
    // camera frustum case sets both to 0x10000 and is refused for it. The row is otherwise valid,
    // so that the intro cases fail on their properties alone.
    const uint32_t row = c.add_row("CAMR", {0, 0, 0x20000, 0, 0, 0, 0x40000000, 8192, 0x10000, 0x1000000, none, none,
                                            0, 0, 0, 0});
    // The 14 is the word of a CAMR row where its property span begins; the case without a fov end
    // reads that same word back to find the first PROP row.
    if (order >= 0) c.add_row_property("CAMR", row, 14, "tova:intro-order", 0, static_cast<uint32_t>(order));
    // The order of these calls matters to the case that disables the fov end. With an intro order
    // present, the ticks are the second property and the fov end the third, which that case
    // reaches as first + 2.
    c.add_row_property("CAMR", row, 14, "tova:camera-ticks", 0, 120);
    c.add_row_property("CAMR", row, 14, "tova:camera-fov-end", 0, 9000);
    c.add_row_property("CAMR", row, 14, "tova:camera-target-begin", 7, 0, 0, 0);
    c.add_row_property("CAMR", row, 14, "tova:camera-target-end", 7, 0x10000, 0, 0);
}

// Builds a texture bundle: a 16-byte header, one 16-byte directory entry per image, then the
// images padded to four bytes. It writes ids in the order given and does not sort or check them,
// so a test can produce a bundle with repeated ids.
std::vector<uint8_t> txb1(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& images) {
    std::vector<uint8_t> out = {'T', 'X', 'B', '1'};
    le_append32(out, 1);
    // Holds the place of the total size, which is known only at the end and is then written over
    // these four bytes at offset 8.
    le_append32(out, 0);
    le_append32(out, static_cast<uint32_t>(images.size()));
    // The first image starts right behind the directory. For two images that is 16 + 16 * 2 = 48.
    size_t at = 16 + 16 * images.size();
    for (const auto& [id, image] : images) {
        le_append32(out, id);
        le_append32(out, static_cast<uint32_t>(at));
        // The directory records the unpadded size, while the running offset below advances by the
        // padded one.
        le_append32(out, static_cast<uint32_t>(image.size()));
        le_append32(out, 0);
        // Rounds up to a multiple of four, so an image of 13 bytes moves the next offset by 16.
        // This must agree with the zero bytes appended in the second loop, or the directory would
        // point into the wrong image.
        at += (image.size() + 3) & ~size_t{3};
    }
    // Padding by the total length of out equals padding each image by itself, because the header
    // and directory are 16 * (n + 1) bytes and so the first image already starts on a multiple of
    // four.
    for (const auto& [id, image] : images) {
        out.insert(out.end(), image.begin(), image.end());
        while (out.size() % 4) out.push_back(0);
    }
    le_put32(out, 8, static_cast<uint32_t>(out.size()));
    return out;
}

// Wraps a payload as a pack entry without looking at it, which lets the cases add malformed
// sections. The payload is taken by value and moved into the entry.
raw_pack_entry section(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version = 1) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

}  // namespace

// The baseline for the other tests: if the unedited fixture were refused, a refusal in an edited
// case would prove nothing about the edit.
TEST(Course3dValidation, FixtureOpensAndValidates) {
    c3d_pack pack;
    build([](auto&, auto&) {}, pack);
    ASSERT_EQ(pack.status, 0);
    EXPECT_EQ(c3d_pack_check(pack.view), "");
    orvane_course_3d course;
    // Starting from a non-empty text shows that a successful open clears the message instead of
    // leaving the buffer alone.
    char message[256] = "stale";
    ASSERT_EQ(orvane_course_3d_open(&pack.view, 300, &course, message, sizeof message), 1);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(course.course_id, 300u);
    // The directory cases rely on this count. Seventeen tables occupy rows 0 to 16, so the first
    // table a case adds is reported as row 17 and the next as row 18.
    EXPECT_EQ(course.table_count, 17u);
    // The opened course points back at the caller's view and does not hold a copy, so the view has
    // to outlive the course.
    EXPECT_EQ(course.pack, &pack.view);
}

TEST(Course3dValidation, EachFaultFromOneChangedField) {
    // Row numbers in these messages depend on the fixture. A property added by a case is reported
    // as row 113, sometimes under table META rather than PROP when the fault concerns a course
    // setting. The second argument when adding a property is its type: 0 is an integer, 1 fixed
    // point, 2 a boolean, 4 a reference to a section by kind and id, 5 an object row and 7 a
    // vector. Changing the fixture's property or table count means updating these rows.
    const std::vector<variant> cases = {
        {"header version", [](auto&, c3d_course& c) { c.header[1] = 2; }, line("header", 0, "invalid header/version/reserved fields")},
        {"header reserved", [](auto&, c3d_course& c) { c.header[9] = 1; }, line("header", 0, "invalid header/version/reserved fields")},
        {"header course id", [](auto&, c3d_course& c) { c.header[3] = 301; }, line("header", 0, "invalid header/version/reserved fields")},
        {"63-byte payload", [](auto& e, c3d_course& c) { c.tables.clear(); c.header[2] = 63; },
         line("header", 0, "invalid header/version/reserved fields")},
        {"33 tables", [](auto&, c3d_course& c) { c.header[6] = 33; }, line("directory", 0, "invalid directory span")},
        {"directory offset", [](auto&, c3d_course& c) { c.header[5] = 62; }, line("directory", 0, "invalid directory span")},
        {"unknown tag flagged critical",
         [](auto&, c3d_course& c) { c3d_table& t = c.table("ZZZZ"); t.flags = 1; t.bytes = {1, 2, 3, 4}; },
         line("directory", 17, "unknown required table or invalid count/stride/span/flags")},
        {"required table not flagged", [](auto&, c3d_course& c) { c.table("VERT").flags = 0; },
         line("directory", 2, "unknown required table or invalid count/stride/span/flags")},
        {"wrong stride", [](auto&, c3d_course& c) { c.table("GRID").stride = 16; },
         line("directory", 13, "unknown required table or invalid count/stride/span/flags")},
        {"rows past the payload", [](auto&, c3d_course& c) { c.table("PROP").rows = 100000; },
         line("directory", 16, "unknown required table or invalid count/stride/span/flags")},
        {"table inside the directory", [](auto&, c3d_course& c) { c.table("META").offset = 100; },
         line("directory", 1, "table overlaps directory")},
        {"two empty tables of one tag",
         [](auto&, c3d_course& c) {
             // Asking for a tag that is not there yet creates an empty table. With no bytes in
             // either table there is nothing to overlap, so the refusal must come from the
             // repeated tag.
             c.table("ABCD");
             c3d_table t;
             t.tag = c.table("ABCD").tag;
             t.stride = 4;
             // Appended directly, because a second lookup of ABCD would return the table that
             // already exists instead of making another.
             c.tables.push_back(t);
         },
         line("directory", 18, "duplicate or overlapping table")},
        {"overlapping tables", [](auto&, c3d_course& c) { c.table("RTND").offset = 404; },
         line("directory", 11, "duplicate or overlapping table")},
        {"required table missing", [](auto&, c3d_course& c) { c.drop_table("GRID"); },
         line("GRID", 0, "required table missing or empty")},
        {"required table empty", [](auto&, c3d_course& c) { c.table("RTHD").bytes.clear(); c.table("RTND"); },
         line("RTHD", 0, "required table missing or empty")},
        {"unterminated strings", [](auto&, c3d_course& c) { c.table("STRS").bytes.push_back('x'); },
         line("STRS", 0, "invalid UTF-8 or unterminated strings")},
        {"overlong UTF-8", [](auto&, c3d_course& c) { for (uint8_t b : {0xC0, 0x80, 0x00}) c.table("STRS").bytes.push_back(b); },
         line("STRS", 0, "invalid UTF-8 or unterminated strings")},
        {"key without colon", [](auto&, c3d_course& c) { c.add_property("nocolon", 0, 1); },
         line("PROP", 113, "invalid key/type/reserved or unsupported required property")},
        {"property type 8", [](auto&, c3d_course& c) { c.add_property("tova:x", 8, 1); },
         line("PROP", 113, "invalid key/type/reserved or unsupported required property")},
        {"boolean 2", [](auto&, c3d_course& c) { c.add_property("tova:x", 2, 2); }, line("PROP", 113, "invalid value or reference")},
        {"missing section", [](auto&, c3d_course& c) { c.add_property("tova:x", 4, 101, 5); }, line("PROP", 113, "invalid value or reference")},
        {"object row", [](auto&, c3d_course& c) { c.add_property("tova:x", 5, 0); }, line("PROP", 113, "invalid value or reference")},
        {"laps 0 outside battle", [](auto&, c3d_course& c) { c.set_word("META", 0, 4, 0); },
         line("META", 0, "invalid metadata/units/flags/properties")},
        {"modes 0", [](auto&, c3d_course& c) { c.set_word("META", 0, 3, 0); }, line("META", 0, "invalid metadata/units/flags/properties")},
        {"fog end before start", [](auto&, c3d_course& c) { c.set_word("META", 0, 14, 0x03000000); },
         line("META", 0, "invalid metadata/units/flags/properties")},
        {"META reserved", [](auto&, c3d_course& c) { c.set_word("META", 0, 30, 1); },
         line("META", 0, "invalid metadata/units/flags/properties")},
        {"half music reference", [](auto&, c3d_course& c) { c.set_word("META", 0, 8, 5); }, line("META", 0, "missing music reference")},
        {"preview texture", [](auto&, c3d_course& c) { c.set_word("META", 0, 9, 77); }, line("META", 0, "missing preview/minimap/sky texture")},
        {"minimap without corners",
         [](auto& e, c3d_course& c) {
             // Supplies a real true-colour image under id 5, so the reference resolves and the
             // missing corner properties are the fault that remains.
             e.push_back(section(101, 5, effect_direct_image(4, 4)));
             c.set_word("META", 0, 10, 5);
         },
         line("META", 0, "minimap needs a true-colour image and tova:minimap-low < tova:minimap-high")},
        {"minimap corners share x",
         [](auto& e, c3d_course& c) {
             e.push_back(section(101, 5, effect_direct_image(4, 4)));
             c.set_word("META", 0, 10, 5);
             // Both corners have x = 1.0, while y runs properly from 0 to 1.0. One axis in order
             // is therefore not enough, and equal values do not count as less.
             c.add_meta_property("tova:minimap-low", 7, 0x10000, 0);
             c.add_meta_property("tova:minimap-high", 7, 0x10000, 0x10000);
         },
         line("META", 0, "minimap needs a true-colour image and tova:minimap-low < tova:minimap-high")},
        {"default profile missing", [](auto&, c3d_course& c) { c.set_word("META", 0, 22, 999); },
         line("META", 0, "missing or invalid physics profile")},
        {"class profile of the wrong kind", [](auto&, c3d_course& c) { c.add_meta_property("tova:physics-100cc", 4, 103, 300); },
         line("META", 1, "invalid class physics asset")},
        {"class profile not loading",
         [](auto& e, c3d_course& c) {
             // Copies the working profile, so that the new section differs from a valid one just
             // in its id and in the zeroed word.
             raw_pack_entry copy = *c3d_entry(e, 102, 300);
             copy.content_id = 301;
             // The id is held twice, in the entry and at byte 12 of the payload. Both have to
             // change together, or the profile would also be faulty for a mismatch, which the item
             // rules case below tests separately.
             le_put32(copy.payload, 12, 301);
             le_put32(copy.payload, 16, 0);  // content word 0
             e.push_back(copy);
             c.add_meta_property("tova:physics-50cc", 4, 102, 301);
         },
         line("META", 0, "missing or invalid class physics profile")},
        {"item rules of the wrong kind", [](auto&, c3d_course& c) { c.add_meta_property("tova:item-rules", 4, 102, 300); },
         line("META", 113, "invalid item rules asset")},
        {"item rules not loading",
         [](auto& e, c3d_course& c) {
             raw_pack_entry copy = *c3d_entry(e, 103, 300);
             copy.content_id = 7;
             e.push_back(copy);  // id word 300 disagrees with content id 7
             // The reference itself is good, since a section of kind 103 with id 7 is now in the
             // pack. That moves the failure from the check of the asset's kind to the loading of
             // its contents.
             c.add_meta_property("tova:item-rules", 4, 103, 7);
         },
         line("META", 113, "missing or invalid MIR1 item rules")},
        {"item boost beyond the class speed",
         [](auto& e, c3d_course&) {
             // An 80 m/s kart (pair 19 = profile values 38, 39) with a 4.0 boost passes 256 m/s.
             le_put32(c3d_entry(e, 102, 300)->payload, 4 * (8 + 38), 0x500000);
             le_put32(c3d_entry(e, 102, 300)->payload, 4 * (8 + 39), 0x500000);
             // Parameter words start at byte 32, so parameter 33 sits at byte 164. The value is
             // 4.0 in 16.16, and 80 m/s times 4.0 is 320 m/s, above the bound of 256.
             le_put32(c3d_entry(e, 103, 300)->payload, 32 + 4 * 33, 0x40000);
         },
         line("META", 0, "item boost exceeds class physics speed bound")},
        {"chase eye alone", [](auto&, c3d_course& c) { c.add_meta_property("tova:camera-eye", 7, 0, static_cast<uint32_t>(-0x20000), 0x20000); },
         line("META", 0, "tova:camera-eye and tova:camera-target come together")},
        {"chase eye too close",
         [](auto&, c3d_course& c) {
             // The eye is 0.5 m behind the foot (-0x8000), short of the required 1 m. Its height
             // of 2 m is above the target's 1 m, and both vectors are present, so the distance is
             // the one rule broken.
             c.add_meta_property("tova:camera-eye", 7, 0, static_cast<uint32_t>(-0x8000), 0x20000);
             c.add_meta_property("tova:camera-target", 7, 0, 0, 0x10000);
         },
         line("META", 0, "chase eye must be 1 m or more behind the foot, not below its target")},
        {"kart scale", [](auto&, c3d_course& c) { c.add_meta_property("tova:kart-scale", 1, 0x1FFF); },
         line("META", 113, "tova:kart-scale must be fixed in [0.125, 4]")},
        {"camera fov", [](auto&, c3d_course& c) { c.add_meta_property("tova:camera-fov", 0, 1819); },
         line("META", 113, "tova:camera-fov must be an integer of 1820..21846 turns/65536")},
        {"camera vector x", [](auto&, c3d_course& c) { c.add_meta_property("tova:camera-target", 7, 1, 0, 0); },
         line("META", 113, "chase camera vectors need x 0, |y| <= 16 m and z in [0, 16] m")},
        {"two collision vertices",
         [](auto&, c3d_course& c) {
             // A collision vertex is three words, or 12 bytes, so 24 bytes leave two vertices. The
             // message names VERT row 0 even though COLV is the table that is short.
             c.table("COLV").bytes.resize(24);
         },
         line("VERT", 0, "mesh needs three vertices")},
        {"vertex normal", [](auto&, c3d_course& c) { c.set_word("VERT", 5, 5, 0); }, line("VERT", 5, "invalid position or unit normal")},
        {"collision vertex far away", [](auto&, c3d_course& c) { c.set_word("COLV", 2, 0, 0x10000001); },
         line("COLV", 2, "invalid position or unit normal")},
        {"vertex colours", [](auto&, c3d_course& c) { c.add_row("VCOL", {0xFFFFFFFF}); }, line("VCOL", 0, "vertex attribute count mismatch")},
        {"second texture coordinates", [](auto&, c3d_course& c) { c.add_row("UV2S", {0, 0}); }, line("UV2S", 0, "vertex attribute count mismatch")},
        {"degenerate triangle", [](auto&, c3d_course& c) { c.set_word("TRIS", 1, 2, c.word("TRIS", 1, 0)); },
         line("TRIS", 1, "degenerate triangle or invalid index")},
        {"triangle material", [](auto&, c3d_course& c) { c.set_word("TRIS", 3, 3, 9); }, line("TRIS", 3, "degenerate triangle or invalid index")},
        {"collision zone", [](auto&, c3d_course& c) { c.set_word("COLT", 4, 6, 0); },
         line("COLT", 4, "invalid collision triangle/reference/flags")},
        {"collision reserved", [](auto&, c3d_course& c) { c.set_word("COLT", 0, 4, 1); },
         line("COLT", 0, "invalid collision triangle/reference/flags")},
        {"material texture", [](auto&, c3d_course& c) { c.set_word("MATS", 2, 1, 55); }, line("MATS", 2, "invalid texture")},
        {"material ratio", [](auto&, c3d_course& c) { c.set_word("MATS", 0, 7, 0x10001); }, line("MATS", 0, "ratio outside 0..1")},
        {"alpha cutoff", [](auto&, c3d_course& c) { c.set_word("MATS", 4, 8, 0x10001); }, line("MATS", 4, "ratio outside 0..1")},
        {"material flags", [](auto&, c3d_course& c) { c.set_word("MATS", 0, 9, 0x31); }, line("MATS", 0, "invalid flags/properties")},
        {"material presence", [](auto&, c3d_course& c) { c.add_row_property("MATS", 1, 10, "tova:present-in", 0, 0x100000); },
         line("MATS", 1, "invalid flags/properties")},
        {"animation material",
         [](auto&, c3d_course& c) {
             // Gives the animation a valid key to own, which leaves material 99 as the fault.
             c.add_row("TXSR", {0x10000, 0, 0, 0x10000, 0, 0});
             // The five words are the material, the kind (0 for matrix keys, 1 for pattern keys),
             // the number of frames, the first key row and the number of keys.
             c.add_row("TXAN", {99, 0, 1, 0, 1});
         },
         line("TXAN", 0, "invalid material/kind/frames/span")},
        {"matrix key count", [](auto&, c3d_course& c) {
             c.add_row("TXSR", {0x10000, 0, 0, 0x10000, 0, 0});
             c.add_row("TXSR", {0x10000, 0, 0, 0x10000, 0, 0});
             // Three frames with two matrix keys. Both keys exist, so the span is inside the table
             // and the count is what is refused. Pattern animations differ: the cases below give
             // four frames one or two keys without drawing this message.
             c.add_row("TXAN", {0, 0, 3, 0, 2});
         },
         line("TXAN", 0, "invalid material/kind/frames/span")},
        {"duplicate animation", [](auto&, c3d_course& c) {
             c.add_row("TXSR", {0x10000, 0, 0, 0x10000, 0, 0});
             c.add_row("TXAN", {0, 0, 1, 0, 1});
             // An exact repeat of the previous row. Each row would be valid alone, and the message
             // names the second one, row 1, as the duplicate.
             c.add_row("TXAN", {0, 0, 1, 0, 1});
         },
         line("TXAN", 1, "duplicate material animation")},
        {"matrix word", [](auto&, c3d_course& c) {
             // One step beyond 256.0, which is 0x1000000 in 16.16. The accepted cases further down
             // use exactly 0x1000000, so the two together fix the limit as inclusive.
             c.add_row("TXSR", {0x10000, 0, 0, 0x10000, 0, 0x1000001});
             c.add_row("TXAN", {0, 0, 1, 0, 1});
         },
         line("TXSR", 0, "texture matrix outside +-256")},
        {"pattern key from frame 1", [](auto& e, c3d_course& c) {
             e.push_back(section(101, 5, effect_direct_image(2, 2)));
             // A pattern key is a frame followed by a texture id. Texture 5 exists and frame 1 is
             // below the four frames of the animation, so the fault is that nothing covers frame
             // 0.
             c.add_row("TXPT", {1, 5});
             c.add_row("TXAN", {0, 1, 4, 0, 1});
         },
         line("TXPT", 0, "pattern keys must ascend from frame 0 to valid textures")},
        {"pattern keys on one frame", [](auto& e, c3d_course& c) {
             e.push_back(section(101, 5, effect_direct_image(2, 2)));
             c.add_row("TXPT", {0, 5});
             // Repeats frame 0, which shows that the frames must strictly ascend. The first key is
             // correct, so the message points at row 1.
             c.add_row("TXPT", {0, 5});
             c.add_row("TXAN", {0, 1, 4, 0, 2});
         },
         line("TXPT", 1, "pattern keys must ascend from frame 0 to valid textures")},
        {"surface kind", [](auto&, c3d_course& c) { c.set_word("SURF", 2, 0, 10); }, line("SURF", 2, "invalid surface type/flags/properties")},
        {"surface coefficient", [](auto&, c3d_course& c) { c.set_word("SURF", 0, 2, static_cast<uint32_t>(-1)); }, line("SURF", 0, "invalid physical coefficient")},
        {"jump distance off a ramp", [](auto&, c3d_course& c) { c.add_row_property("SURF", 0, 10, "tova:jump-max-distance", 1, 0x10000); }, line("SURF", 0, "invalid jump-max-distance property/applicability")},
        {"grid quaternion", [](auto&, c3d_course& c) { c.set_word("GRID", 3, 6, 0); }, line("GRID", 3, "invalid spawn transform/flags")},
        {"item cooldown", [](auto&, c3d_course& c) { c.set_word("ITEM", 1, 5, 0); }, line("ITEM", 1, "invalid item placement")},
        {"object model", [](auto&, c3d_course& c) {
             c.add_row("OBJS", {1, 96, 2, 0, 0, 0, 0, 0, 0, 0x40000000, 0x10000, 0x10000, 0x10000, none, 0, 0});
         },
         line("OBJS", 0, "invalid object transform/reference")},
        {"respawn without a gate", [](auto&, c3d_course& c) { c.set_word("RESP", 0, 7, none); }, line("RESP", 0, "invalid respawn transform/reference/flags")},
        {"camera frustum", [](auto&, c3d_course& c) { c.add_row("CAMR", {0, 0, 0, 0, 0, 0, 0x40000000, 8192, 0x10000, 0x10000, none, none, 0, 0, 0, 0}); }, line("CAMR", 0, "invalid camera transform/frustum/reference")},
        {"intro shot without fov end", [](auto&, c3d_course& c) {
             intro_camera(c, 0);
             const uint32_t first = c.word("CAMR", 0, 14);
             // Renames the key instead of removing the property, which keeps the camera's property
             // span the same length. Row first + 2 is the fov end, the third property that
             // intro_camera adds when the order is not negative.
             c.set_word("PROP", first + 2, 0, c.add_string("tova:unused"));
         },
         line("CAMR", 0, "intro shot needs a unique tova:intro-order, tova:camera-ticks, tova:camera-fov-end, "
                         "tova:camera-target-begin/end and a kind-2 route")},
        {"intro orders 0, 1, 3", [](auto&, c3d_course& c) { intro_camera(c, 0); intro_camera(c, 1); intro_camera(c, 3); }, line("CAMR", 2, "intro shot orders must run 0..count-1")},
        {"zone half-extent", [](auto&, c3d_course& c) { c.add_row("ZONE", {0, 0, 0, 0x10000, 0, 0x10000, 0, 0, 0, 0x40000000, 0, 0, 0, 5}); }, line("ZONE", 0, "invalid zone transform/properties/flags")},
        {"sound zone without a sound", [](auto&, c3d_course& c) {
             // The last word listed, word 13, selects the kind of zone: 1 is a gravity path, 2 a
             // glide path, 3 a sound and 4 a particle emitter. Position, half-extents and rotation
             // are valid here so that the check of the kind's own properties is reached.
             const uint32_t z = c.add_row("ZONE", {0, 0, 0, 0x10000, 0x10000, 0x10000, 0, 0, 0, 0x40000000, 0, 0, 0, 3});
             // The value 4 lies within 1..65535, but type 1 stores it as fixed point where an
             // integer is needed.
             c.add_row_property("ZONE", z, 17, "tova:sound", 1, 4);
         },
         line("ZONE", 0, "sound emitter needs an integer tova:sound 1..65535 and tova:sound-period 0..65535")},
        {"gravity path naming itself", [](auto&, c3d_course& c) {
             // Word 12 carries a gravity of -1.0, which meets the first demand of the message and
             // leaves the successor as the fault. The glide path case below leaves that word at 0
             // instead.
             const uint32_t z = c.add_row("ZONE", {0, 0, 0, 0x10000, 0x10000, 0x10000, 0, 0, 0, 0x40000000, 0, 0,
                                                   static_cast<uint32_t>(-0x10000), 1});
             // The added zone is row 0 of its table, so a successor of 0 makes the point name
             // itself.
             c.add_row_property("ZONE", z, 17, "tova:gravity-next", 0, 0);
         },
         line("ZONE", 0, "gravity-path point needs gravity, a kind-1 tova:gravity-next and boolean tova:anti-gravity")},
        {"glide path without gravity", [](auto&, c3d_course& c) { c.add_row("ZONE", {0, 0, 0, 0x10000, 0x10000, 0x10000, 0, 0, 0, 0x40000000, 0, 0, 0, 2}); }, line("ZONE", 0, "glide-path point needs gravity, a kind-2 tova:glide-next and boolean tova:glide-cannon")},
        {"emitter zone", [](auto&, c3d_course& c) {
             const uint32_t z = c.add_row("ZONE", {0, 0, 0, 0x10000, 0x10000, 0x10000, 0, 0, 0, 0x40000000, 0, 0, 0, 4});
             // The property is present and has the integer type, but 0 is not positive.
             c.add_row_property("ZONE", z, 17, "tova:emitter", 0, 0);
         },
         line("ZONE", 0, "particle emitter needs a positive integer tova:emitter")},
        {"gate half-extent", [](auto&, c3d_course& c) { c.set_word("CPNT", 2, 9, 0); }, line("CPNT", 2, "invalid gate/edge span/flags")},
        {"gate axis along its normal", [](auto&, c3d_course& c) { for (uint32_t w = 6; w < 9; ++w) c.set_word("CPNT", 1, w, c.word("CPNT", 1, w - 3)); }, line("CPNT", 1, "invalid gate/edge span/flags")},
        {"gate vectors far from unit", [](auto&, c3d_course& c) { for (uint32_t w = 3; w < 9; ++w) c.set_word("CPNT", 1, w, 0x80000000u); }, line("CPNT", 1, "invalid gate/edge span/flags")},
        {"gate successor", [](auto&, c3d_course& c) { c.set_word("CPED", 3, 0, 9); }, line("CPED", 3, "invalid successor gate")},
        {"node radius", [](auto&, c3d_course& c) { c.set_word("RTND", 2, 3, 0); }, line("RTND", 2, "invalid route node/edge span/flags")},
        {"node successor", [](auto&, c3d_course& c) { c.set_word("RTED", 1, 0, 99); }, line("RTED", 1, "invalid successor node")},
        {"node span outside", [](auto&, c3d_course& c) { c.set_word("RTHD", 1, 2, 9); }, line("RTHD", 1, "ownership span outside graph table")},
        {"overlapping edge spans", [](auto&, c3d_course& c) { c.set_word("RTND", 0, 6, 2); }, line("RTND", 1, "overlapping ownership spans")},
        {"unowned edge", [](auto&, c3d_course& c) { c.add_row("RTED", {0}); }, line("RTED", 0, "unowned graph rows")},
        {"unreachable gate", [](auto&, c3d_course& c) { c.set_word("CPED", 0, 0, 0); }, line("CPNT", 0, "unreachable checkpoint gate")},
        {"route kind", [](auto&, c3d_course& c) { c.set_word("RTHD", 0, 0, 3); }, line("RTHD", 0, "invalid route kind/span/start/flags")},
        {"undeclared cycle", [](auto&, c3d_course& c) { c.set_word("RTHD", 0, 4, 0); }, line("RTED", 3, "successor leaves route or undeclared cycle")},
        {"edge leaving its route", [](auto&, c3d_course& c) { c.set_word("RTED", 2, 0, 5); }, line("RTED", 2, "successor leaves route or undeclared cycle")},
        {"unreachable route node", [](auto&, c3d_course& c) { c.set_word("RTED", 1, 0, 0); }, line("RTHD", 0, "unreachable route node")},
        {"catalog slot", [](auto& e, c3d_course&) { le_put32(c3d_entry(e, 100, 300)->payload, 24, 1); }, line("C3C1", 0, "catalog disagrees with META")},
        {"catalog reserved", [](auto& e, c3d_course&) { le_put32(c3d_entry(e, 100, 300)->payload, 36, 1); }, line("C3C1", 0, "missing or malformed catalog row")},
    };
    for (const variant& v : cases) {
        if (v.want.empty()) continue;
        c3d_pack pack;
        build(v.edit, pack);
        // The container itself must open. The edits damage what the sections say, not how the pack
        // is stored, and without a valid view the calls below would have nothing to check.
        ASSERT_EQ(pack.status, 0) << v.name;
        orvane_course_3d course;
        // Fills the record with a recognisable pattern, so the later test for zeros proves that a
        // refused open wipes it and leaves no half-filled pointers for a caller to use.
        std::memset(&course, 0xAB, sizeof course);
        char message[512] = "";
        EXPECT_EQ(orvane_course_3d_open(&pack.view, 300, &course, message, sizeof message), 0) << v.name;
        // Comparing the full text also fixes the order of the checks. Where an edit breaks several
        // rules, the message must come from the one that is tested first.
        EXPECT_EQ(std::string(message), v.want) << v.name;
        EXPECT_TRUE(all_zero(course)) << v.name;
        // Checking the whole pack must stop at the same fault with the same words as opening the
        // one course, so the two ways in cannot drift apart.
        EXPECT_EQ(c3d_pack_check(pack.view), v.want) << v.name;
    }
}

// These faults lie in sections beside those of course 300, such as a second catalog row, a spare
// profile or an unreferenced texture. The test therefore asks for a check of the whole pack and
// does not open a course.
TEST(Course3dValidation, PackLevelChecks) {
    // The cast is there because c3d_entry is called with a mutable vector. The shared fixture must
    // still not be written through it; the references stay valid because the vector is static, and
    // the cases copy an entry before changing it.
    const raw_pack_entry& catalog = *c3d_entry(const_cast<std::vector<raw_pack_entry>&>(base_entries()), 100, 300);
    const raw_pack_entry& items = *c3d_entry(const_cast<std::vector<raw_pack_entry>&>(base_entries()), 103, 300);
    const raw_pack_entry& physics = *c3d_entry(const_cast<std::vector<raw_pack_entry>&>(base_entries()), 102, 300);
    // Takes the entry by value and gives the copy a new id in both places. The id word in the
    // payload is at byte 16 for a catalog row (kind 100) and at byte 12 for the profiles and item
    // rules.
    const auto with_id = [](raw_pack_entry e, uint32_t id) {
        e.content_id = id;
        le_put32(e.payload, e.kind == 100 ? 16 : 12, id);
        return e;
    };
    const std::vector<variant> cases = {
        {"second course on the same cup and slot",
         [&](auto& e, c3d_course& c) {
             // Clones the whole course under id 301. The clone needs its own catalog row as well,
             // which repeats the cup and slot of course 300 and so makes the pair ambiguous.
             c3d_course copy = c;
             copy.course_id = 301;
             // Stored here by hand because build writes back only c. Without this the new catalog
             // row would have no course, which is the fault of the next case.
             c3d_store(e, copy);
             e.push_back(with_id(catalog, 301));
         },
         line("C3C1", 0, "ambiguous cup/slot", 301)},
        {"catalog without course", [&](auto& e, c3d_course&) { e.push_back(with_id(catalog, 302)); },
         line("C3C1", 0, "missing course", 302)},
        {"catalog row size", [&](auto& e, c3d_course&) { raw_pack_entry r = with_id(catalog, 302); le_put32(r.payload, 12, 20); e.push_back(r); },
         line("C3C1", 0, "invalid catalog row", 302)},
        {"profile stored as version 1", [&](auto& e, c3d_course&) { raw_pack_entry r = with_id(physics, 400); r.version = 1; e.push_back(r); },
         line("KPH2", 400, "invalid physics profile", 0)},
        {"profile with content word 0", [&](auto& e, c3d_course&) { raw_pack_entry r = with_id(physics, 400); le_put32(r.payload, 16, 0); e.push_back(r); },
         line("KPH2", 400, "invalid physics profile", 0)},
        {"item parameter -1", [&](auto& e, c3d_course&) { raw_pack_entry r = with_id(items, 400); le_put32(r.payload, 32 + 4 * 3, 0xFFFFFFFFu); e.push_back(r); },
         line("MIR1", 400, "invalid or excessive item profiles", 0)},
        {"item word 0x10000", [&](auto& e, c3d_course&) { raw_pack_entry r = with_id(items, 400); le_put32(r.payload, 224 + 4 * 12, 0x10000); e.push_back(r); },
         line("MIR1", 400, "invalid or excessive item profiles", 0)},
        {"257 item rules",
         [&](auto& e, c3d_course&) {
             // Ids 1000 to 1255 add 256 sections to the fixture's one, 257 in total. The message
             // names 1255, the section that goes over the limit.
             for (uint32_t id = 1000; id < 1256; ++id) e.push_back(with_id(items, id));
         },
         line("MIR1", 1255, "invalid or excessive item profiles", 0)},
        {"indexed course texture", [](auto& e, c3d_course&) { e.push_back(section(101, 9, effect_indexed_image(2, 2))); },
         line("texture", 9, "invalid kind101 image", 0)},
        {"texture too large", [](auto& e, c3d_course&) { e.push_back(section(101, 9, effect_direct_image(4096, 977))); },
         line("texture", 9, "invalid kind101 image", 0)},
        {"bundle header", [](auto& e, c3d_course&) { auto b = txb1({{5, effect_direct_image(2, 2)}}); le_put32(b, 4, 2); e.push_back(section(108, 4, b)); },
         line("TXB1", 4, "invalid texture bundle header", 0)},
        {"bundle ids 5, 5",
         [](auto& e, c3d_course&) { e.push_back(section(108, 4, txb1({{5, effect_direct_image(2, 2)}, {5, effect_direct_image(2, 2)}}))); },
         line("TXB1", 4, "bundle entries must ascend and hold valid images", 0)},
    };
    for (const variant& v : cases) {
        c3d_pack pack;
        build(v.edit, pack);
        ASSERT_EQ(pack.status, 0) << v.name;
        EXPECT_EQ(c3d_pack_check(pack.view), v.want) << v.name;
    }
    // 256 item rules sections, a 4000 x 1000 texture and an ascending bundle are fine.
    c3d_pack pack;
    build([&](auto& e, c3d_course&) {
        // Stops one id earlier than the refused case: 255 added sections and the fixture's own
        // make exactly 256.
        for (uint32_t id = 1000; id < 1255; ++id) e.push_back(with_id(items, id));
        // This image has 4,000,000 pixels and passes, while the refused one of 4096 x 977 has
        // 4,001,792. The narrower image being accepted does not by itself show a limit on width.
        e.push_back(section(101, 9, effect_direct_image(4000, 1000)));
        e.push_back(section(108, 4, txb1({{5, effect_direct_image(2, 2)}, {6, effect_direct_image(3, 3)}})));
    },
          pack);
    EXPECT_EQ(c3d_pack_check(pack.view), "");
    char message[128] = "stale";
    // Without a pack there is no course or section to blame, so the message falls back to course 0
    // and the table name "pack".
    EXPECT_EQ(orvane_course_3d_validate_pack(nullptr, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=0 table=pack row=0: invalid arguments");
    orvane_asset_pack empty_view{};
    const std::vector<uint8_t> empty = raw_pack_write({});
    // Opening an asset pack reports success as 0, whereas the course functions return 1 for
    // success. The view is opened over the bytes in empty, which stay alive until the test ends.
    ASSERT_EQ(orvane_asset_pack_open(empty.data(), empty.size(), &empty_view), 0);
    // A pack with no courses at all is valid, and the stale text in the buffer is cleared just as
    // it is for a full pack.
    EXPECT_EQ(orvane_course_3d_validate_pack(&empty_view, message, sizeof message), 1);
    EXPECT_STREQ(message, "");
}

TEST(Course3dValidation, BattleArenaAndTolerances) {
    // The battle option: modes 16, laps 0, no gates, respawns with gate -1.
    std::vector<raw_pack_entry> entries = course3d_fixture_entries({true});
    c3d_pack pack;
    c3d_pack_build(entries, pack);
    ASSERT_EQ(pack.status, 0);
    EXPECT_EQ(c3d_pack_check(pack.view), "");
    // The same course admitted to VS as well is refused at META.
    c3d_course c = c3d_course_of(entries, 300);
    // Word 3 of META is the set of modes: 24 is 16 for battle plus 8 for VS. The laps stay at 0,
    // which is allowed for a course that is battle only and refused as soon as another mode is
    // included.
    c.set_word("META", 0, 3, 24);
    c3d_store(entries, c);
    // The catalog row repeats the modes at byte 28. Changing it as well keeps the two in
    // agreement, so the refusal is about META and not about the catalog.
    le_put32(c3d_entry(entries, 100, 300)->payload, 28, 24);
    c3d_pack_build(entries, pack);
    EXPECT_EQ(c3d_pack_check(pack.view), line("META", 0, "invalid metadata/units/flags/properties"));

    // The permitted side of rules tested above: values exactly on a limit, an unknown table that
    // is not marked as required, and intro shots whose rows are not in playing order but whose
    // orders still cover 0 and 1.
    const std::vector<variant> accepted = {
        {"unknown table with flags 0", [](auto&, c3d_course& c) { c.table("ZZZZ").bytes = {1, 2, 3, 4}; }, ""},
        {"tables touching end to end", [](auto&, c3d_course&) {}, ""},
        {"matrix word 0x1000000",
         [](auto&, c3d_course& c) {
             c.add_row("TXSR", {0x10000, 0, 0, 0x10000, 0, 0x1000000});
             c.add_row("TXAN", {0, 0, 1, 0, 1});
         },
         ""},
        {"empty string first", [](auto&, c3d_course& c) { c.set_word("META", 0, 1, 0); }, ""},
        {"intro shots 0 and 1", [](auto&, c3d_course& c) { intro_camera(c, 1); intro_camera(c, 0); }, ""},
        {"kart scale 4.0", [](auto&, c3d_course& c) { c.add_meta_property("tova:kart-scale", 1, 0x40000); }, ""},
    };
    for (const variant& v : accepted) {
        c3d_pack p;
        build(v.edit, p);
        EXPECT_EQ(c3d_pack_check(p.view), "") << v.name;
    }
    c3d_pack p;
    // An unknown table must not merely be tolerated. The lines below look it up by tag and read
    // its contents, so a program can carry extra tables of its own.
    build([](auto&, c3d_course& c) { c.table("ZZZZ").bytes = {1, 2, 3, 4}; }, p);
    orvane_course_3d course;
    // A null message buffer of size 0 is accepted, for callers that do not want the text.
    ASSERT_EQ(orvane_course_3d_open(&p.view, 300, &course, nullptr, 0), 1);
    const orvane_course_3d_table_view* t = orvane_course_3d_table(&course, orvane_course_3d_tag("ZZZZ"));
    ASSERT_NE(t, nullptr);
    // The four bytes form a single row, and the third byte is read back to show that the view
    // points at the table's own data.
    EXPECT_EQ(t->rows, 1u);
    EXPECT_EQ(t->first[2], 3);
    // Missing course, null pack, null buffer.
    char message[128] = "stale";
    EXPECT_EQ(orvane_course_3d_open(&p.view, 301, &course, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=301 table=header row=0: missing course or invalid arguments");
    // With a capacity of 0 the buffer must not be touched, not even to end the string. The text
    // therefore still speaks of course 301 from the call before, although this call asked for 300.
    EXPECT_EQ(orvane_course_3d_open(nullptr, 300, &course, message, 0), 0);
    EXPECT_STREQ(message, "3D course=301 table=header row=0: missing course or invalid arguments");
}

TEST(Course3dValidation, SettingsWithoutMetadata) {
    // A record without tables (never opened) reaches every settings reader's first refusal.
    orvane_course_3d bare{};
    // An id unlike the fixture's shows that the messages take the course number from the record
    // passed in.
    bare.course_id = 12;
    char message[256] = "";
    orvane_course_3d_chase_info chase;
    EXPECT_EQ(orvane_course_3d_chase(&bare, &chase, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=12 table=META row=0: invalid chase metadata");
    uint32_t id = 0;
    EXPECT_EQ(orvane_course_3d_item_rules(&bare, &id, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=12 table=META row=0: invalid item rule metadata");
    // The 0 asks for the first speed class. Each of the three settings readers has its own wording
    // for the absent META table, so a message tells which reader refused.
    EXPECT_EQ(orvane_course_3d_physics_profile(&bare, 0, &id, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=12 table=META row=0: missing physics metadata");
    orvane_course_3d_meta_info meta;
    // This reader and the next take no message buffer, so the return value of 0 is the whole of
    // their answer.
    EXPECT_EQ(orvane_course_3d_meta(&bare, &meta), 0);
    EXPECT_EQ(orvane_course_3d_has_physics_profile(&bare, 300), 0);
    orvane_course_3d_catalog_row row;
    // A null pack gives a message with course 0, while the count below has no way to report an
    // error and answers 0, so a loop over the catalog simply does not run.
    EXPECT_EQ(orvane_course_3d_catalog_at(nullptr, 0, &row, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=0 table=C3C1 row=0: invalid arguments");
    EXPECT_EQ(orvane_course_3d_catalog_count(nullptr), 0u);
}
