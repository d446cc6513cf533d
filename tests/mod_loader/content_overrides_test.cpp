/*
 * Checks the parsers for replacement UI labels, image texts and kart physics, and the two steps
 * that put parsed values into binary payloads. A test passes JSON text through a cursor to a
 * parser, which fills a result or leaves one error line that names the field. Text entries are
 * then drawn into a copy of an image, and kart records are looked up by ID and written into a
 * motion buffer. The buffers are filled with a marker byte first, so that a byte left alone can be
 * told from one that was written. The refusal tables mostly sit one step past a limit, which pins
 * the limit as well as the message.
 */
#include "mod_loader/content_overrides.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/effect_payloads.h"

namespace {

// The cursor holds two pointers into the text and owns nothing, so the string must outlive the
// parse.
orvane_json_cursor cursor_of(const std::string& text) { return {text.data(), text.data() + text.size()}; }

// Runs any of the three parsers and turns the outcome into one string: empty for success,
// otherwise the error line. The cursor's final position is not examined, so text after the parsed
// value would go unnoticed here.
template <typename Out, typename Parse>
std::string parse_error(const std::string& text, Out* out, Parse parse) {
    orvane_json_cursor c = cursor_of(text);
    char error[ORVANE_CONTENT_ERROR_SIZE] = "";
    if (parse(&c, out, error)) return "";
    return error;
}

std::string repeat(const std::string& item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
    return s;
}

// n comma-separated copies of before + (first + i) % modulo + after.
std::string numbered(const std::string& before, const std::string& after, int n, int first = 1, int modulo = 1000) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + before + std::to_string((first + i) % modulo) + after;
    return s;
}

TEST(UiStrings, ReadsEntriesAndRefusesBadOnes) {
    auto out = std::make_unique<orvane_ui_strings>();
    // The second object gives its value before its ID, so fields are accepted in either order.
    ASSERT_EQ(parse_error(R"([{"id":1,"value":"200CC"},{"value":"5","id":3}])", out.get(), orvane_ui_strings_parse), "");
    ASSERT_EQ(out->count, 2u);
    EXPECT_EQ(out->entries[0].id, 1u);
    EXPECT_STREQ(out->entries[0].value, "200CC");
    EXPECT_EQ(out->entries[1].id, 3u);
    // The same result object is parsed into again, and the count must fall back to 0 and not keep
    // the two earlier entries.
    EXPECT_EQ(parse_error("[]", out.get(), orvane_ui_strings_parse), "");
    EXPECT_EQ(out->count, 0u);

    // "100CCC" has six characters, one more than the "200CC" accepted above for the same ID. The
    // 59-letter value meets a different message, because the string reader's own bound is hit
    // before the label check. The 65 objects carry IDs 1 to 65, so the refusal comes from the
    // count and not from a duplicate ID.
    const struct {
        std::string text, line;
    } cases[] = {
        {R"({})", "strings.records: expected array"},
        {R"([{"id":1,"value":"100CCC"}])", "strings.value: unsupported glyph, empty or longer than original label"},
        {R"([{"id":1,"value":""}])", "strings.value: unsupported glyph, empty or longer than original label"},
        {R"([{"id":1,"value":"10cc"}])", "strings.value: unsupported glyph, empty or longer than original label"},
        {R"([{"id":143,"value":"A"}])", "strings.id: unknown UI string ID"},
        {R"([{"id":0,"value":"A"}])", "strings.id: unknown UI string ID"},
        {R"([{"id":1,"value":")" + std::string(59, 'A') + R"("}])", "strings.value: expected bounded string"},
        {R"([{"id":1,"id":2}])", "strings.id: unknown or duplicate field"},
        {R"([{"id":1,"name":"A"}])", "strings.name: unknown or duplicate field"},
        {R"([{"id":1}])", "strings.records: id and value required"},
        {R"([{"id":1,"value":"A"},{"id":1,"value":"B"}])", "strings.id: duplicate UI string ID"},
        {R"([{"id" 1}])", "strings.records: expected field and colon"},
        {R"([{"id":1 "value":"A"}])", "strings.records: expected comma or brace"},
        {R"([{"id":1,"value":"A"} {"id":2,"value":"B"}])", "strings.records: expected comma or bracket"},
        {"[" + numbered(R"({"id":)", R"(,"value":"A"})", 65) + "]", "strings.records: expected at most64 objects"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text, out.get(), orvane_ui_strings_parse), c.line) << c.text;
}

TEST(TextData, ReadsEntriesWithDefaultColourAndRefusesBadOnes) {
    auto out = std::make_unique<orvane_text_data>();
    ASSERT_EQ(parse_error(R"([{"id":4096,"value":"HI"},{"id":7,"value":"GO!","color_rgb":16711680}])", out.get(),
                          orvane_text_data_parse),
              "");
    ASSERT_EQ(out->count, 2u);
    EXPECT_EQ(out->entries[0].graphic_id, 4096u);
    // The first entry gave no color_rgb, so it gets white. The second gave 16711680, which is
    // 0xFF0000.
    EXPECT_EQ(out->entries[0].colour, 0xFFFFFFu);
    EXPECT_EQ(out->entries[1].colour, 0xFF0000u);
    EXPECT_STREQ(out->entries[1].value, "GO!");

    // Several rows stand one step outside a range: 49 characters against 48, ID 0, 65 objects
    // against 64, and colour 16777216, which is 0x1000000 and needs a 25th bit.
    const struct {
        std::string text, line;
    } cases[] = {
        {R"([{"id":1,"value":"Hi"}])", "text.value: unsupported character; use uppercase menu glyphs"},
        {R"([{"id":1,"value":")" + std::string(49, 'A') + R"("}])", "text.value: expected1..48 supported characters"},
        {R"([{"id":1,"value":""}])", "text.value: expected1..48 supported characters"},
        {R"([{"id":0,"value":"A"}])", "text.id: integer out of range"},
        {R"([{"id":1,"value":"A","color_rgb":16777216}])", "text.color_rgb: integer out of range"},
        {R"([{"id":1,"value":"A","value":"B"}])", "text.value: unknown or duplicate field"},
        {R"([{"value":"A"}])", "text.records: id and value required"},
        {R"([{"id":1,"value":"A"},{"id":1,"value":"B"}])", "text.id: duplicate graphic ID"},
        {"[" + numbered(R"({"id":)", R"(,"value":"A"})", 65) + "]", "text.records: expected at most64 objects"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text, out.get(), orvane_text_data_parse), c.line) << c.text;
}

// Wraps an image payload as section 15/4096 without copying it, so the payload vector must stay
// alive and unchanged in size while the section is used.
orvane_asset_pack_section image_section(const std::vector<uint8_t>& payload) {
    orvane_asset_pack_section s{};
    s.kind = 15;
    s.content_id = 4096;
    s.version = 1;
    s.flags = 3;
    s.data = payload.data();
    s.size = payload.size();
    return s;
}

TEST(TextData, RendersHiCentredOnATransparentImage) {
    const std::vector<uint8_t> source = effect_direct_image_filled(64, 16, 0xFF123456u);
    orvane_text_data_entry entry{4096, 0xFF0000, "HI"};
    const orvane_asset_pack_section s = image_section(source);
    // The output starts as 0xAA, so a pixel that the renderer skipped would fail the comparison
    // below.
    std::vector<uint8_t> out(source.size(), 0xAA);
    char error[ORVANE_CONTENT_ERROR_SIZE] = "";
    ASSERT_EQ(orvane_text_data_render(&entry, &s, out.data(), error), 1) << error;
    // The first 32 bytes are the image header and are carried over from the source. The source
    // pixels are not: the background is expected to be 0, not 0xFF123456.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 32, source.begin()));
    // Scale 3 from x 21, y 0: "H" (0x5BED) and "I" (0x7497) on a 3x5 grid, 4 columns apart.
    const uint16_t glyphs[2] = {0x5BED, 0x7497};
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint32_t want = 0;
            if (x >= 21 && y < 15) {
                // Works out the expected pixel independently. Two glyphs take 2 * 4 - 1 = 7
                // columns, or 21 pixels at scale 3, and (64 - 21) / 2 rounds down to x 21; five
                // rows take 15 of the 16 lines. Bit 14 is a glyph's top left cell and bits run row
                // by row, so gy 2, col 1 reads bit 7, the middle of the bar in "H". Column 3 is
                // the gap between glyphs.
                const uint32_t gx = (x - 21) / 3, gy = y / 3, k = gx / 4, col = gx % 4;
                if (k < 2 && col < 3 && (glyphs[k] >> (14 - 3 * gy - col)) & 1) want = 0xFFFF0000u;
            }
            const uint32_t got = orvane_le32(out.data() + 32 + 4 * (y * 64 + x));
            ASSERT_EQ(got, want) << x << "," << y;
            lit += got != 0;
        }
    EXPECT_EQ(lit, 180u);  // 20 lit cells of 3 x 3

    entry = {4096, 0xFFFFFF, "ABCDEFGHIJKLMNOPQ"};  // 67 columns do not fit 64
    EXPECT_EQ(orvane_text_data_render(&entry, &s, out.data(), error), 0);
    EXPECT_STREQ(error, "text.value: text does not fit image canvas");
    // The section has the same kind, ID and version as before, so the refusal must come from
    // looking into the payload itself.
    const std::vector<uint8_t> indexed = effect_indexed_image(64, 16);
    const orvane_asset_pack_section si = image_section(indexed);
    entry = {4096, 0xFFFFFF, "HI"};
    EXPECT_EQ(orvane_text_data_render(&entry, &si, out.data(), error), 0);
    EXPECT_STREQ(error, "text.id: expected native frontend image v1");
}

TEST(KartData, ReadsArraysAndProfilesAndWritesThemInPlace) {
    // The values touch the edges of what is accepted: -0 and -32768 for a field that refuses
    // positive numbers, 32767 for a terrain limit, and 132120576, which is 2016 * 65536, for the
    // base speed. Engine 2 is listed before engine 0 to show that order does not matter.
    const std::string text = R"([{"id":13,"brake":[1,2,3,4,5,6,7,-8],
        "forward_target_response":[-0,-1,-2,-3,-4,-5,-6,-32768],
        "time_trial":{"base_speed_q16":65536,"terrain_limits":[1,2,3,4,5,32767]},
        "engines":[{"id":2,"base_speed_q16":132120576,"cpu_heading_steps":[)" +
                             repeat("9", 40) + R"(]},{"id":0,"terrain_limits":[6,5,4,3,2,1]}]}])";
    auto out = std::make_unique<orvane_kart_data>();
    ASSERT_EQ(parse_error(text, out.get(), orvane_kart_data_parse), "");
    ASSERT_EQ(out->count, 1u);
    const orvane_kart_data_record* r = orvane_kart_data_find(out.get(), 13);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(orvane_kart_data_find(out.get(), 14), nullptr);
    EXPECT_EQ(r->engine_count, 2);

    std::vector<uint8_t> motion(ORVANE_KART_DATA_MOTION_MIN_SIZE, 0x77);
    ASSERT_EQ(orvane_kart_data_apply(r, motion.data(), motion.size()), 1);
    EXPECT_EQ(orvane_le16s(motion.data() + 4260), 1);
    EXPECT_EQ(orvane_le16s(motion.data() + 4260 + 14), -8);
    // The eight brake values are 16-bit and fill bytes 4260 to 4275, so 4276 is the first byte
    // after them and must keep its marker.
    EXPECT_EQ(motion[4276], 0x77) << "brake_accelerate not set";
    EXPECT_EQ(orvane_le16s(motion.data() + 38092), 0);
    EXPECT_EQ(orvane_le16s(motion.data() + 38092 + 14), -32768);
    EXPECT_EQ(orvane_le32(motion.data() + 38056), 65536u);
    EXPECT_EQ(orvane_le16s(motion.data() + 38090), 32767);
    // Class blocks start at 38108 and are 452 bytes long, so engine 2 begins at 39012. Its 40
    // heading steps are single bytes at 288 to 327 of the block, and 328 is again the first byte
    // that must stay untouched.
    const uint8_t* block2 = motion.data() + 38108 + 2 * 452;
    EXPECT_EQ(block2[288], 9);
    EXPECT_EQ(block2[327], 9);
    EXPECT_EQ(block2[328], 0x77);
    EXPECT_EQ(orvane_le32(block2 + 416), 132120576u);
    EXPECT_EQ(orvane_le16s(motion.data() + 38108 + 440), 6);
    EXPECT_EQ(orvane_le16s(motion.data() + 38108 + 450), 1);
    // Engine 0 was given terrain limits alone, so its base speed keeps the marker bytes.
    EXPECT_EQ(motion[38108 + 416], 0x77) << "engine 0 base speed not set";
    // A buffer one byte below the minimum size is refused as a whole.
    EXPECT_EQ(orvane_kart_data_apply(r, motion.data(), motion.size() - 1), 0);
}

TEST(KartData, RefusesBadRecords) {
    auto out = std::make_unique<orvane_kart_data>();
    // Both lengths are wrong by one but end in different messages: seven values share a line with
    // the range error, while a ninth value is reported as a wrong length alone.
    const std::string brake7 = "[1,2,3,4,5,6,7]", brake9 = "[1,2,3,4,5,6,7,8,9]";
    // An override must carry an ID and change at least one thing, both for a record and for an
    // engine inside it. The speed 132120577 is one past the accepted maximum. The four engines are
    // numbered 0, 1, 2, 0, and the refusal names their number, not the repeated 0, so the count is
    // checked first. The 17 records have distinct IDs and fail for their number too.
    const struct {
        std::string text, line;
    } cases[] = {
        {R"([{"id":1,"forward_target_response":[0,0,0,0,0,0,0,1]}])",
         "kart_physics.forward_target_response: wrong array length or integer out of range"},
        {R"([{"id":1,"brake":)" + brake7 + "}]", "kart_physics.brake: wrong array length or integer out of range"},
        {R"([{"id":1,"brake":)" + brake9 + "}]", "kart_physics.brake: wrong array length"},
        {R"([{"id":1,"brake":3}])", "kart_physics.brake: expected fixed-size integer array"},
        {R"([{"id":1,"steering_delta":[1,2,3,4,5,6,7,8,9,32768]}])",
         "kart_physics.steering_delta: wrong array length or integer out of range"},
        {R"([{"id":1,"time_trial":{"cpu_target_speeds":[]}}])",
         "kart_physics.profile: unknown, duplicate or unavailable profile field"},
        {R"([{"id":1,"time_trial":{"id":1}}])", "kart_physics.profile: unknown, duplicate or unavailable profile field"},
        {R"([{"id":1,"time_trial":[]}])", "kart_physics.time_trial: expected object"},
        {R"([{"id":1,"engines":[{"id":1}]}])", "kart_physics.profile: engine ID and at least one override required"},
        {R"([{"id":1,"engines":[{"base_speed_q16":1}]}])",
         "kart_physics.profile: engine ID and at least one override required"},
        {R"([{"id":1,"engines":[{"id":3,"base_speed_q16":1}]}])", "kart_physics.id: expected0..2"},
        {R"([{"id":1,"engines":[{"id":1,"base_speed_q16":132120577}]}])",
         "kart_physics.base_speed_q16: expected positive Q16 speed up to2016 units"},
        {R"([{"id":1,"engines":[{"id":1,"base_speed_q16":1},{"id":1,"base_speed_q16":2}]}])",
         "kart_physics.engines.id: duplicate engine ID"},
        {R"([{"id":1,"engines":[)" + numbered(R"({"id":)", R"(,"base_speed_q16":1})", 4, 0, 3) + "]}]",
         "kart_physics.engines: expected at most three engines"},
        {R"([{"id":1,"engines":[]}])", "kart_physics.engines: expected engine array"},
        {R"([{"id":1}])", "kart_physics.record: ID and at least one override required"},
        {R"([{"brake":)" + std::string("[0,0,0,0,0,0,0,0]") + "}]",
         "kart_physics.record: ID and at least one override required"},
        {R"([{"id":0,"brake":[0,0,0,0,0,0,0,0]}])", "kart_physics.id: expected positive motion ID"},
        {R"([{"id":1,"brake":[0,0,0,0,0,0,0,0]},{"id":1,"brake":[0,0,0,0,0,0,0,0]}])",
         "kart_physics.id: duplicate motion ID"},
        {R"([{"id":1,"id":2}])", "kart_physics.id: unknown or duplicate field"},
        {R"([{"id":1 "brake":[]}])", "kart_physics.id: expected comma or brace"},
        {"[" + numbered(R"({"id":)", R"(,"brake":[0,0,0,0,0,0,0,0]})", 17) + "]",
         "kart_physics.records: expected at most16 objects"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text, out.get(), orvane_kart_data_parse), c.line) << c.text;
}

}  // namespace
