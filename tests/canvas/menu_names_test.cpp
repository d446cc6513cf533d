/*
 * Checks the lookups behind the menus' driver, course, cup and kart names and their 1 to 5
 * ratings. Answers come from two places: a JSON document, stored or parsed from text, and 3D rows
 * passed in directly or read from an asset pack. Both live in state shared by the whole process,
 * so the fixture resets it around each test, and a test then parses text or sets rows before it
 * asks for names. The small builders at the top make rows and JSON fragments, so a case spells out
 * little more than the values it is about.
 */
#include "canvas/menu_names.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class MenuNames : public ::testing::Test {
protected:
    // The 3D rows are replaced with empty lists besides the reset, so a driver or kart set by one
    // test cannot answer in the next.
    void SetUp() override {
        orvane_menu_names_reset_for_tests();
        orvane_menu_names_set_3d_rows(nullptr, 0, nullptr, 0);
    }
    // Runs the same reset afterwards, so that tests outside this fixture in the same process also
    // start without these rows.
    void TearDown() override { SetUp(); }
};

// Converts to 16.16 fixed point, where 1.0 is 65536. The cast cuts the fraction off: 1.05 gives
// 68812, not 68813.
int32_t q16(double v) { return int32_t(v * 65536.0); }

// Takes weight before speed, the order of the multiplier slots. The row starts zeroed and the copy
// stops one byte short of the name's size, so a long name is cut but still terminated.
orvane_driver_3d_row driver_row(uint32_t id, double weight, double speed, const char* name) {
    orvane_driver_3d_row row{};
    row.driver_id = id;
    row.stat_multipliers[0] = uint32_t(q16(weight));
    row.stat_multipliers[1] = uint32_t(q16(speed));
    std::strncpy(row.name, name, sizeof row.name - 1);
    return row;
}

// Fills the three rated values in the order orvane_menu_kart returns them. The fourth is fixed at
// 1.0, as no test here rates it.
orvane_kart_3d_row kart_row(uint32_t id, double speed, double accel, double handling, const char* name) {
    orvane_kart_3d_row row{};
    row.kart_id = id;
    row.values[0] = q16(speed);
    row.values[1] = q16(accel);
    row.values[2] = q16(handling);
    row.values[3] = q16(1.0);
    std::strncpy(row.name, name, sizeof row.name - 1);
    return row;
}

// Passes the length explicitly, so bytes after the JSON value, such as the trailing text cases,
// are part of what is parsed.
bool parse(const std::string& text) { return orvane_menu_names_parse(text.data(), text.size()) == 1; }

// Gives entries with consecutive ids and no surrounding brackets, so the caller can set them
// inside a list: courses(2) is ids 0 and 1 joined by one comma.
std::string courses(int count, int first_id = 0) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i) s += ",";
        s += "{\"id\":" + std::to_string(first_id + i) + ",\"name\":\"C\"}";
    }
    return s;
}

// Nothing is parsed here, so the answers come from the document that is in force after a reset.
TEST_F(MenuNames, StoredDocumentNamesDriversCoursesAndCups) {
    struct driver {
        uint32_t id;
        const char* name;
        int32_t speed, weight;
    };
    for (const driver& d : {driver{1, "Pallo", 3, 3}, driver{3, "Orla", 5, 1}, driver{8, "Hulgar", 1, 5}}) {
        ASSERT_NE(orvane_menu_driver_name(d.id), nullptr) << d.id;
        EXPECT_STREQ(orvane_menu_driver_name(d.id), d.name);
        int32_t speed = 0, weight = 0;
        ASSERT_EQ(orvane_menu_driver_stats(d.id, &speed, &weight), 1);
        EXPECT_EQ(speed, d.speed);
        EXPECT_EQ(weight, d.weight);
    }
    struct course {
        uint32_t id;
        const char* name;
    };
    for (const course& c : {course{24, "Orla Circuit"}, course{39, "Prismatrack"}, course{64, "PLR Pallo Circuit 1"},
                            course{83, "PLR Prismatrack"}, course{99, "Battle Course 4"}}) {
        ASSERT_NE(orvane_menu_course_name(c.id), nullptr) << c.id;
        EXPECT_STREQ(orvane_menu_course_name(c.id), c.name);
    }
    EXPECT_STREQ(orvane_menu_cup_name(10), "Battle Courses");
    EXPECT_STREQ(orvane_menu_cup_name(0), "Tamsel Cup");
    EXPECT_EQ(orvane_menu_cup_name(11), nullptr);
    EXPECT_EQ(orvane_menu_course_name(1), nullptr);
    EXPECT_EQ(orvane_menu_driver_name(9), nullptr);
    // The sevens are markers: a lookup that fails must return 0 and leave both outputs as they
    // were.
    int32_t speed = 7, weight = 7;
    EXPECT_EQ(orvane_menu_driver_stats(9, &speed, &weight), 0);
    EXPECT_EQ(speed, 7);
    EXPECT_EQ(weight, 7);
}

TEST_F(MenuNames, ParseCases) {
    // The two lengths sit on either side of the limit: 39 characters is the longest name accepted.
    const std::string name39(39, 'n'), name40(40, 'n');
    std::string ninety_six = "{\"courses\":[" + courses(96) + "]}";
    std::string ninety_seven = "{\"courses\":[" + courses(97) + "]}";
    struct row {
        const char* what;
        std::string text;
        bool ok;
    };
    // Rows mostly come in pairs around a limit. A full table of 96 entries refuses a 97th but
    // still accepts a further list that is empty, since that adds nothing.
    const row rows[] = {
        {"version 1", "{\"version\":1}", true},
        {"version 2", "{\"version\":2}", false},
        {"speed 0", "{\"drivers\":[{\"id\":1,\"name\":\"A\",\"speed\":0,\"weight\":1}]}", false},
        {"speed 6", "{\"drivers\":[{\"id\":1,\"name\":\"A\",\"speed\":6,\"weight\":1}]}", false},
        {"speed in a cup", "{\"cups\":[{\"cup\":1,\"name\":\"A\",\"speed\":3}]}", false},
        {"39 characters", "{\"courses\":[{\"id\":1,\"name\":\"" + name39 + "\"}]}", true},
        {"40 characters", "{\"courses\":[{\"id\":1,\"name\":\"" + name40 + "\"}]}", false},
        {"empty name", "{\"courses\":[{\"id\":1,\"name\":\"\"}]}", false},
        {"unknown top key", "{\"version\":1,\"extra\":1}", false},
        {"unknown entry key", "{\"courses\":[{\"id\":1,\"name\":\"A\",\"art\":2}]}", false},
        {"second id", "{\"courses\":[{\"id\":1,\"id\":2,\"name\":\"A\"}]}", false},
        {"missing name", "{\"courses\":[{\"id\":1}]}", false},
        {"96 entries", ninety_six, true},
        {"97th entry", ninety_seven, false},
        {"empty list after 96", "{\"courses\":[" + courses(96) + "],\"cups\":[]}", true},
        {"trailing text", "{\"version\":1} x", false},
        {"trailing whitespace", "{\"version\":1} \r\n\t", true},
        {"\\u0041", "{\"courses\":[{\"id\":1,\"name\":\"\\u0041\"}]}", true},
        {"\\u0000", "{\"courses\":[{\"id\":1,\"name\":\"\\u0000\"}]}", false},
        {"\\u0080", "{\"courses\":[{\"id\":1,\"name\":\"\\u0080\"}]}", false},
        {"raw UTF-8", "{\"courses\":[{\"id\":1,\"name\":\"\xc3\xa9\"}]}", false},
        {"leading zero", "{\"courses\":[{\"id\":07,\"name\":\"A\"}]}", false},
        {"id 0", "{\"courses\":[{\"id\":0,\"name\":\"A\"}]}", true},
        {"empty object", "{}", false},
    };
    for (const row& r : rows) {
        // Without this, state left by the previous row's parse, failed or not, could carry over
        // into the next one.
        orvane_menu_names_reset_for_tests();
        EXPECT_EQ(parse(r.text), r.ok) << r.what;
    }
}

TEST_F(MenuNames, ParsedValuesAnswerAndTheFirstOfTwoWins) {
    ASSERT_TRUE(parse("{\"courses\":[{\"id\":0,\"name\":\"\\u0041b\"},{\"id\":0,\"name\":\"Second\"}],"
                      "\"cups\":[{\"name\":\"Z\",\"cup\":4}]}"));
    EXPECT_STREQ(orvane_menu_course_name(0), "Ab");
    EXPECT_STREQ(orvane_menu_cup_name(4), "Z");
    EXPECT_EQ(orvane_menu_driver_name(1), nullptr);  // the table replaced the stored document
}

TEST_F(MenuNames, FailedParseLeavesTheTableEmptyForGood) {
    // The second entry lacks a name, which fails the whole text. Course 24 was complete but must
    // not survive, and cup 0 and driver 1, which the stored document would name, must not come
    // back either.
    EXPECT_FALSE(parse("{\"courses\":[{\"id\":24,\"name\":\"Partial\"},{\"id\":2}]}"));
    EXPECT_EQ(orvane_menu_course_name(24), nullptr);
    EXPECT_EQ(orvane_menu_cup_name(0), nullptr);
    EXPECT_EQ(orvane_menu_driver_name(1), nullptr);
    // 3D drivers still answer.
    const orvane_driver_3d_row d = driver_row(1, 1.0, 1.0, "Model One");
    orvane_menu_names_set_3d_rows(&d, 1, nullptr, 0);
    EXPECT_STREQ(orvane_menu_driver_name(1), "Model One");
    int32_t speed = 0, weight = 0;
    EXPECT_EQ(orvane_menu_driver_stats(1, &speed, &weight), 1);
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(weight, 3);
}

TEST_F(MenuNames, DriverRatingsFromThreeDRows) {
    // A document entry may give a speed without a weight: the text parses, but the pair of ratings
    // is incomplete.
    ASSERT_TRUE(parse("{\"drivers\":[{\"id\":1,\"name\":\"Half\",\"speed\":4}]}"));
    // Driver 1 also appears in the document, which takes precedence, so the name "Hidden" must not
    // show. The other three exist in the rows alone.
    const orvane_driver_3d_row rows[] = {driver_row(1, 1.0, 1.0, "Hidden"), driver_row(20, 1.0, 1.05, "Fast"),
                                         driver_row(21, 1.0, 0.95, "Slow"), driver_row(22, 2.0, 1.0, "Heavy")};
    orvane_menu_names_set_3d_rows(rows, 4, nullptr, 0);
    int32_t speed = 9, weight = 9;
    // A document driver with speed only answers 0 even beside a 3D row; its name still answers.
    EXPECT_EQ(orvane_menu_driver_stats(1, &speed, &weight), 0);
    EXPECT_EQ(speed, 9);
    EXPECT_STREQ(orvane_menu_driver_name(1), "Half");
    struct want {
        uint32_t id;
        int32_t speed, weight;
    };
    // A multiplier of 1.0 rates 3. Speed 1.05 rates 5 and 0.95 rates 1, while a weight of 2.0
    // rates 5.
    for (const want& w : {want{20, 5, 3}, want{21, 1, 3}, want{22, 3, 5}}) {
        ASSERT_EQ(orvane_menu_driver_stats(w.id, &speed, &weight), 1) << w.id;
        EXPECT_EQ(speed, w.speed) << w.id;
        EXPECT_EQ(weight, w.weight) << w.id;
    }
}

TEST_F(MenuNames, KartRatingsAreRelativeToTheLoadedKarts) {
    // Speeds of 1.0, 1.125 and 1.25 put Mid exactly halfway. Handling is equal for the three, so
    // there is no spread to rate.
    const orvane_kart_3d_row karts[] = {kart_row(1, 1.0, 2.0, 1.0, "Low"), kart_row(2, 1.125, 1.0, 1.0, "Mid"),
                                        kart_row(3, 1.25, 1.5, 1.0, "High")};
    EXPECT_EQ(orvane_menu_names_set_3d_rows(nullptr, 0, karts, 3), 3);
    // The lowest value of the set rates 1, the highest 5 and the midpoint 3. Acceleration runs
    // 2.0, 1.0, 1.5 and so gives 5, 1, 3.
    const int32_t want_speed[] = {1, 3, 5}, want_accel[] = {5, 1, 3};
    for (uint32_t id = 1; id <= 3; ++id) {
        int32_t r[3] = {};
        ASSERT_NE(orvane_menu_kart(id, r), nullptr);
        EXPECT_EQ(r[0], want_speed[id - 1]) << id;
        EXPECT_EQ(r[1], want_accel[id - 1]) << id;
        EXPECT_EQ(r[2], 3) << id;
    }
    // The ratings pointer may be null when the caller wants just the name.
    EXPECT_STREQ(orvane_menu_kart(2, nullptr), "Mid");
    int32_t untouched[3] = {7, 7, 7};
    EXPECT_EQ(orvane_menu_kart(4, untouched), nullptr);
    EXPECT_EQ(untouched[0], 7);

    // Setting rows replaces the earlier set, and ratings are worked out again. Kart 2 rated 1 for
    // acceleration among three, but alone it has nothing to compare with and rates 3 throughout.
    orvane_menu_names_set_3d_rows(nullptr, 0, &karts[1], 1);
    int32_t one[3] = {};
    ASSERT_NE(orvane_menu_kart(2, one), nullptr);
    EXPECT_EQ(one[0], 3);
    EXPECT_EQ(one[1], 3);
    EXPECT_EQ(one[2], 3);

    // A null pack yields 0 drivers and empties the karts too, despite the function's name.
    EXPECT_EQ(orvane_menu_names_set_3d_drivers(nullptr), 0);
    EXPECT_EQ(orvane_menu_kart(2, one), nullptr);
}

TEST_F(MenuNames, PackRowsFillTheThreeDCaches) {
    // The buffers start zeroed, which also terminates the names copied in below without their
    // final null. The broken row stays all zeros and so lacks the DRV3 mark.
    std::vector<uint8_t> driver(64, 0), kart(80, 0), broken(64, 0);
    std::memcpy(driver.data(), "DRV3", 4);
    driver[4] = 2;                                           // donor driver
    // Sets the third byte of each little-endian 32-bit word, at offsets 14, 18, 22 and 26:
    // 0x00010000 is 65536, or 1.0.
    for (int i = 0; i < 4; ++i) driver[12 + 4 * i + 2] = 1;  // 1.0 each
    std::memcpy(driver.data() + 32, "Pack Driver", 11);
    std::memcpy(kart.data(), "KRT3", 4);
    kart[12] = 3;  // mesh id
    for (int i = 0; i < 4; ++i) kart[28 + 4 * i + 2] = 1;
    std::memcpy(kart.data() + 48, "Pack Kart", 9);
    orvane_asset_pack_section sections[4]{};
    sections[0].kind = 5;
    // The second member is the id under which the row later answers: 40 for the driver, 41 for the
    // kart, 42 for the broken row.
    sections[1] = {110, 40, 1, 3, 1, driver.data(), driver.size()};
    sections[2] = {111, 41, 1, 3, 1, kart.data(), kart.size()};
    sections[3] = {110, 42, 1, 3, 1, broken.data(), broken.size()};
    orvane_asset_pack pack{};
    pack.sections = sections;
    pack.section_count = 4;
    ::testing::internal::CaptureStderr();
    // The result is 1 although a kart loads as well, so the kart is not added to the drivers. A
    // bad row is reported by its section id and skipped without stopping the rest.
    EXPECT_EQ(orvane_menu_names_set_3d_drivers(&pack), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Models: invalid 3D driver row 42; skipped\n");
    ASSERT_NE(orvane_menu_driver_name(40), nullptr);
    EXPECT_STREQ(orvane_menu_driver_name(40), "Pack Driver");
    EXPECT_EQ(orvane_menu_driver_name(42), nullptr);
    EXPECT_STREQ(orvane_menu_kart(41, nullptr), "Pack Kart");
}

}  // namespace
