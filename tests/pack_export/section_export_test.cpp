// The section export commands end to end on the test kit's sources: the files and manifest,
// their fields against the plan, the variant courses, the runtime-map filter, the acceptance
// file, write failures and determinism.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "pack/asset_pack.h"
#include "pack/character_graphics.h"
#include "pack/hud_layout.h"
#include "pack/item_box_asset.h"
#include "pack/sky_asset.h"
#include "pack_export/section_export.h"
#include "support/export_sources.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty vector, not an error. Tests that read at fixed
// offsets therefore check the size first or rely on a successful export.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The order matters: it is the order in which the export writes the files, and the blocked-file
// test uses the first four names as those finished before "charged-exit.bin".
const char* const section_files[] = {
    "course-manifest.bin",
    "item-box.bin",
    "objects.bin",
    "coins.bin",
    "charged-exit.bin",
    "character-manifest.bin",
    "rules.bin",
    "route.bin",
    "world.bin",
    "material.bin",
    "motion.bin",
    "collision.bin",
    "road.bin",
    "sky.bin",
    "character.bin",
    "minimap.bin",
    "hud.bin",
};

// Gives each test its own directory tree with sources in `in` and results in `out`. A test writes
// sources, runs a command through `run`, then reads the files back from `out`.
class SectionExport : public ::testing::Test {
protected:
    fs::path root;
    fs::path in;
    fs::path out;

    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        root = fs::temp_directory_path() / ("section-export-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, since several tests
        // count files or expect an empty directory.
        fs::remove_all(root);
        in = root / "in";
        out = root / "out";
        fs::create_directories(in);
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(root); }

    void write_sources(const export_sources_plan& plan = {}) {
        ASSERT_TRUE(export_sources_write(export_sources_make(plan), in.string()));
    }

    // Runs a command over the sources; stderr is returned through `err`.
    int run(const char* command, std::string* err = nullptr, const fs::path& output = {}) {
        // The program name, the command and six paths make eight words. The course command also
        // needs the acceptance file, which makes nine; with another count the command is not
        // recognised and returns -1.
        std::vector<std::string> words = {"tova", command, (in / "SKY").string(), (in / "COURSE").string(),
                                          (in / "TILES").string(), (in / "PALETTES").string(), (in / "ROM").string(),
                                          (output.empty() ? out : output).string()};
        if (std::string(command) == "--export-course-pack-sections") words.push_back((in / "METADATA").string());
        std::vector<char*> argv;
        // The pointers lead into the strings in `words`, so that vector must be complete before
        // this loop; adding a word later could move the strings.
        for (std::string& w : words) argv.push_back(w.data());
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int code = orvane_content_import_command(static_cast<int>(argv.size()), argv.data());
        const std::string text = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        // Captured standard output is dropped, while stderr is handed over in full so that tests
        // can compare the exact message.
        if (err) *err = text;
        return code;
    }

    // Reads the file afresh on each call, so the value reflects the latest run. The file must hold
    // at least at + 4 bytes.
    uint32_t u32(const char* file, size_t at) { return orvane_le32(read_file(out / file).data() + at); }
};

TEST_F(SectionExport, RecoveredCommandWritesEverySectionAndTheManifest) {
    write_sources();
    ASSERT_EQ(run("--export-recovered-pack-sections"), 0);
    for (const char* name : section_files) EXPECT_TRUE(fs::exists(out / name)) << name;
    // 17 section files plus the manifest. The exact count also shows that no temporary file stays
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 18);
    // The manifest is compared as one exact string, final newline included. Its entries run by
    // ascending kind, unlike the order in which the files are written, and a version appears just
    // for the route, HUD and motion sections.
    EXPECT_EQ(read_text(out / "manifest.json"),
              "{\"sections\":[{\"kind\":1,\"content_id\":7,\"flags\":3,\"path\":\"course-manifest.bin\"},"
              "{\"kind\":2,\"content_id\":1,\"flags\":3,\"path\":\"character-manifest.bin\"},"
              "{\"kind\":3,\"content_id\":7,\"flags\":3,\"path\":\"rules.bin\"},"
              "{\"kind\":4,\"content_id\":7,\"version\":2,\"flags\":3,\"path\":\"route.bin\"},"
              "{\"kind\":5,\"content_id\":7,\"flags\":3,\"path\":\"world.bin\"},"
              "{\"kind\":6,\"content_id\":7,\"flags\":3,\"path\":\"material.bin\"},"
              "{\"kind\":8,\"content_id\":7,\"path\":\"road.bin\"},{\"kind\":9,\"content_id\":7,\"path\":\"sky.bin\"},"
              "{\"kind\":10,\"content_id\":1,\"path\":\"character.bin\"},"
              "{\"kind\":11,\"content_id\":7,\"path\":\"minimap.bin\"},"
              "{\"kind\":12,\"content_id\":1,\"version\":2,\"path\":\"hud.bin\"},"
              "{\"kind\":13,\"content_id\":1,\"version\":2,\"flags\":3,\"path\":\"motion.bin\"},"
              "{\"kind\":14,\"content_id\":1,\"flags\":3,\"path\":\"collision.bin\"},"
              "{\"kind\":19,\"content_id\":1,\"path\":\"charged-exit.bin\"},"
              "{\"kind\":25,\"content_id\":7,\"flags\":3,\"path\":\"objects.bin\"},"
              "{\"kind\":26,\"content_id\":1,\"path\":\"item-box.bin\"},"
              "{\"kind\":27,\"content_id\":7,\"flags\":3,\"path\":\"coins.bin\"}]}\n");

    const std::vector<uint8_t> crs = read_file(out / "course-manifest.bin");
    // The size is asserted, not just expected, because the reads below use fixed offsets into the
    // vector.
    ASSERT_EQ(crs.size(), 68u);
    EXPECT_EQ(orvane_le32(crs.data() + 8), 1u);       // kind word
    EXPECT_EQ(orvane_le32(crs.data() + 36), 7u);      // minimap id
    EXPECT_EQ(orvane_le32(crs.data() + 40), 1u);      // HUD id
    EXPECT_EQ(orvane_le32(crs.data() + 48), 10108u);  // first acceptance word
    EXPECT_EQ(orvane_le32(crs.data() + 64), 8152u);   // last word
    const std::vector<uint8_t> rules = read_file(out / "rules.bin");
    ASSERT_EQ(rules.size(), 68u);
    // The value sits in the upper 16 bits: 840 << 16 is 55050240.
    EXPECT_EQ(orvane_le32s(rules.data() + 36), 840 << 16);
    EXPECT_EQ(orvane_le32s(rules.data() + 40), 524 << 16);
    EXPECT_EQ(orvane_le16(rules.data() + 46), 5);  // start checkpoint
    EXPECT_EQ(orvane_le32s(rules.data() + 56), 504 << 16);
    EXPECT_EQ(orvane_le16(rules.data() + 60), 3);
    EXPECT_EQ(orvane_le16(rules.data() + 62), 180);
    EXPECT_EQ(orvane_le16(rules.data() + 64), 180);
    EXPECT_EQ(rules[66], 0);
    EXPECT_EQ(read_file(out / "character-manifest.bin").size(), 24u);
    EXPECT_EQ(read_file(out / "motion.bin").size(), 4872u);
    EXPECT_EQ(read_file(out / "collision.bin").size(), 160u);
    // MOT1's class tables: source 1 in mode 0 is 16; row 0 of motion table B turns 1 and 2 into 224.
    const std::vector<uint8_t> motion = read_file(out / "motion.bin");
    // The parts before the class tables add up to 4308. The second table read here starts 256
    // bytes later at 4564, and the extra 4 bytes skip two 16-bit entries to reach the third.
    const size_t class_tables = 4 + 32 + 4096 + 128 + 48;
    EXPECT_EQ(orvane_le16s(motion.data() + class_tables), 16);
    EXPECT_EQ(orvane_le16s(motion.data() + class_tables + 256), 224);
    EXPECT_EQ(orvane_le16s(motion.data() + class_tables + 256 + 4), 72);

    const std::vector<uint8_t> fx = read_file(out / "charged-exit.bin");
    // Each offset is the sum of the sizes before it: 8 + 8 + 8 gives 24, and 24 + 62 gives 86. The
    // last piece ends at 86 + 74 = 160.
    const uint32_t sizes[5] = {8, 8, 8, 62, 74}, offsets[5] = {0, 8, 16, 24, 86}, durations[5] = {2, 3, 4, 4, 2};
    for (int i = 0; i < 5; ++i) {
        // The entries start at byte 32 and take 8 bytes each: a 32-bit offset, then a 16-bit size
        // and a 16-bit duration. Entry 3 is therefore at byte 56.
        EXPECT_EQ(orvane_le32(fx.data() + 32 + 8 * i), offsets[i]);
        EXPECT_EQ(orvane_le16(fx.data() + 36 + 8 * i), sizes[i]);
        EXPECT_EQ(orvane_le16(fx.data() + 38 + 8 * i), durations[i]);
    }
    // The 40 is the table of five 8-byte entries after the 32 leading bytes; the file comes to
    // 8584 bytes.
    EXPECT_EQ(fx.size(), 32u + 40 + 8192 + 160 + 160);

    // Objects of class 0xFFFF0000 only, at tile x 8 in 16.16.
    const std::vector<uint8_t> objects = read_file(out / "objects.bin");
    ASSERT_EQ(orvane_le32(objects.data() + 4), 2u);
    // Tile 10 times 8 is 80, and 80 << 16 equals 10 << 19, so one shift does both the scaling and
    // the fixed-point conversion.
    EXPECT_EQ(orvane_le32s(objects.data() + 8), 10 << 19);
    EXPECT_EQ(orvane_le32s(objects.data() + 12), 20 << 19);
    EXPECT_EQ(orvane_le16(objects.data() + 16), 0x8800);
    EXPECT_EQ(objects[18], 7);
    EXPECT_EQ(objects[19], 30);
    // The same field as byte 19, one 12-byte record further on: records start at bytes 8 and 20,
    // and this is byte 11 of the second.
    EXPECT_EQ(objects[31], 30);
    EXPECT_EQ(u32("coins.bin", 4), 3u);
    EXPECT_EQ(u32("route.bin", 4), 6u);
    // 8 leading bytes and six 12-byte records, 80 bytes in total.
    EXPECT_EQ(read_file(out / "route.bin").size(), 8u + 6 * 12);
    EXPECT_EQ(u32("world.bin", 4), 64u);    // raster width
    EXPECT_EQ(u32("world.bin", 12), 128u);  // terrain width
}

// Feeds exported files to the readers the game's pack code provides, so writer and reader are held
// to the same format.
TEST_F(SectionExport, SectionsOpenWithTheirReaders) {
    write_sources();
    ASSERT_EQ(run("--export-recovered-pack-sections"), 0);
    // The section points into `keep`, so the caller's vector must stay alive and unchanged while
    // the section is in use. The content id is 1 for each section here, even for the sky, which
    // the manifest lists under 7.
    auto section = [&](const char* name, uint32_t kind, uint32_t version, std::vector<uint8_t>& keep) {
        keep = read_file(out / name);
        return orvane_asset_pack_section{kind, 1, version, 0, 0, keep.data(), keep.size()};
    };
    std::vector<uint8_t> ibx, hud, car;
    const orvane_asset_pack_section item_box = section("item-box.bin", 26, 1, ibx);
    std::vector<uint8_t> tiles(4096);
    uint16_t colours[16];
    orvane_item_box_asset box{};
    EXPECT_EQ(orvane_item_box_asset_open(&item_box, tiles.data(), tiles.size(), colours, 16, &box), 1);

    const orvane_asset_pack_section hud_section = section("hud.bin", 12, 2, hud);
    std::vector<uint8_t> ht(4096), hundredths(60), art(1792);
    std::vector<uint16_t> hp(96), digits(20), lap(6), separator(2), clock(6), frame(16), graphics(17);
    // Each buffer goes in with its capacity. The last one has room for 17 entries, which is
    // exactly the item graphic count expected below.
    const orvane_hud_buffers hb{{ht.data(), ht.size()}, {hp.data(), hp.size()}, {digits.data(), digits.size()}, {hundredths.data(), hundredths.size()}, {lap.data(), lap.size()}, {separator.data(), separator.size()}, {clock.data(), clock.size()}, {art.data(), art.size()}, {frame.data(), frame.size()}, {graphics.data(), graphics.size()}};
    orvane_hud_asset hud_view{};
    EXPECT_EQ(orvane_hud_asset_open(&hud_section, &hb, &hud_view), 1);
    EXPECT_EQ(hud_view.item_graphic_count, 17u);

    std::vector<uint8_t> sky_bytes;
    const orvane_asset_pack_section sky_section = section("sky.bin", 9, 1, sky_bytes);
    std::vector<uint8_t> sky_tiles(10240), map_a(4096), map_b(4096), map_c(4096);
    uint16_t sky_palette[64];
    // The three map buffers are separate 4096-byte blocks passed as an array of pointers, so they
    // too must outlive the view.
    uint8_t* const maps[3] = {map_a.data(), map_b.data(), map_c.data()};
    orvane_sky_motion_rules rules{};
    orvane_sky_asset sky_view{};
    EXPECT_EQ(orvane_sky_asset_read(&sky_section, &rules, sky_tiles.data(), sky_palette, maps, &sky_view), 1);

    const orvane_asset_pack_section car_section = section("character.bin", 10, 1, car);
    static orvane_character_asset_store store;
    orvane_character_asset character{};
    // This reader reports success as 0, whereas the three above return 1.
    EXPECT_EQ(orvane_character_asset_open_packed(&car_section, &store, &character), 0);
}

// Course 24 writes a version 3 route file with three routes and CPU target rows; course 25 goes
// back to the shorter layout with six records. Between the two, a damaged source checks where the
// export stops.
TEST_F(SectionExport, VariantCoursesTwentyFourAndTwentyFive) {
    export_sources_plan plan;
    plan.course_index = 6;
    plan.track_index = 24;
    write_sources(plan);
    ASSERT_EQ(run("--export-course-pack-sections"), 0);
    EXPECT_EQ(u32("route.bin", 4), 6u);
    EXPECT_EQ(u32("route.bin", 8), 3u);
    EXPECT_EQ(u32("route.bin", 12), 40u);
    const std::vector<uint8_t> route = read_file(out / "route.bin");
    // 16 leading bytes, three routes of six 12-byte records and 40 target rows: 16 + 216 + 40 =
    // 272.
    ASSERT_EQ(route.size(), 16u + 3 * 6 * 12 + 40);
    // Skips the 16 leading bytes and the 72 bytes of route 0, then reads the word at byte 8 of
    // route 1's first record: offset 96.
    EXPECT_EQ(u32("route.bin", 16 + 6 * 12 + 8), 1u);  // route 1's lane word
    EXPECT_EQ(route[16 + 3 * 6 * 12 + 2], 2);          // CPU target rows 0, 1, 2, 0, ...
    EXPECT_NE(read_text(out / "manifest.json").find("{\"kind\":4,\"content_id\":24,\"version\":3,"), std::string::npos);
    EXPECT_EQ(u32("course-manifest.bin", 8), 1u);

    // A CPU target byte above 2 fails before the route file is made.
    export_sources_files files = export_sources_make(plan);
    // Row 39 is the last of the 40, so the check has to reach the end of the table to find it.
    files.rom.bytes[EXPORT_SOURCES_CPU_ROWS + 39] = 3;
    ASSERT_TRUE(export_sources_write(files, in.string()));
    // Emptied so that the checks below see just the files of the failing run, not those of the
    // successful one before it.
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(run("--export-course-pack-sections"), 1);
    EXPECT_TRUE(fs::exists(out / "rules.bin"));
    EXPECT_FALSE(fs::exists(out / "route.bin"));
    EXPECT_FALSE(fs::exists(out / "manifest.json"));

    plan.course_index = 7;
    plan.track_index = 25;
    write_sources(plan);
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(run("--export-course-pack-sections"), 0);
    EXPECT_EQ(u32("course-manifest.bin", 8), 3u);
    EXPECT_EQ(u32("rules.bin", 8), 3u);
    EXPECT_EQ(u32("rules.bin", 48), 2u);
    EXPECT_EQ(u32("rules.bin", 52), 2u);
    // The same byte is 0 for the default course in the first test, so this shows that it follows
    // the chosen course.
    EXPECT_EQ(read_file(out / "rules.bin")[66], 0x85);
    EXPECT_EQ(u32("route.bin", 4), 6u);
    EXPECT_EQ(read_file(out / "route.bin").size(), 8u + 6 * 12);
}

TEST_F(SectionExport, CourseFiveFiltersTheRuntimeMapObjectsOnlyForTheCourseCommand) {
    export_sources_plan plan;
    plan.course_index = 5;
    write_sources(plan);
    // Terrain tiles (1, 1) and (2, 1) share source tile 0x40; (3, 1) stands on 0x41 and its
    // class needs no private tile.
    const size_t terrain = 4 + 24 + 64 * 64;
    ASSERT_EQ(run("--export-course-pack-sections"), 0);
    std::vector<uint8_t> world = read_file(out / "world.bin");
    // Terrain is 128 tiles wide, so + 128 + 1 is tile (1, 1). It and its neighbour show the same
    // new tile 0xD0 because they share a source tile.
    EXPECT_EQ(world[terrain + 128 + 1], 0xD0);
    EXPECT_EQ(world[terrain + 128 + 2], 0xD0);
    EXPECT_EQ(world[terrain + 128 + 3], 0x41);
    // Runs into the same directory, so "world.bin" is replaced. Without the filter the object at
    // (3, 1) gets a private tile as well, the next free one, 0xD1.
    ASSERT_EQ(run("--export-maskel-pack-sections"), 0);
    world = read_file(out / "world.bin");
    EXPECT_EQ(world[terrain + 128 + 1], 0xD0);
    EXPECT_EQ(world[terrain + 128 + 3], 0xD1);
    // The road file carries the tileset with the alias tiles copied in.
    const std::vector<uint8_t> road = read_file(out / "road.bin");
    // Tiles are 64 bytes each after 24 leading bytes, so 0x40 starts at 4120 and 0xD0 at 13336.
    EXPECT_EQ(std::memcmp(road.data() + 24 + 0xD0 * 64, road.data() + 24 + 0x40 * 64, 64), 0);
}

// The file must hold exactly six decimal numbers separated by white space, each fitting 32 bits. A
// leading plus sign and leading zeros are fine. The last two numbers may be zero, but a zero in
// the second or fourth place is refused.
TEST_F(SectionExport, AcceptanceFileRules) {
    write_sources();
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"4 10108 7424 7147 7133 8152\n", true},
        {"+4\t0010108\r\n7424 7147 7133 8152 \v\f", true},
        {"4 10108 7424 7147 7133", false},
        {"4 10108 7424 7147 7133 8152 9", false},
        {"4 10108 7424 7147 7133 8152x", false},
        {"4 10108 7424 7147 7133 a", false},
        {"4 10108 7424 7147 7133 12345678901", false},
        {"4 10108 7424 7147 7133 4294967296", false},
        {"4 10108 7424 7147 7133 4294967295", true},
        {"4 0 7424 7147 7133 8152", false},
        {"4 10108 7424 0 7133 8152", false},
        {"4 10108 7424 7147 0 0", true},
        {"4 10108+7424 7147 7133 8152", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The stream is a temporary, so it is closed and its text is on disk before the command
        // runs.
        std::ofstream(in / "METADATA", std::ios::binary) << c.text;
        fs::remove_all(out);
        fs::create_directories(out);
        std::string err;
        const int code = run("--export-course-pack-sections", &err);
        if (c.accepted) {
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(err, "invalid course export acceptance file\n");
            // The acceptance file is checked before anything is written, so a refusal leaves no
            // section behind.
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
    // A missing file gives the same message as a malformed one.
    fs::remove(in / "METADATA");
    std::string err;
    EXPECT_EQ(run("--export-course-pack-sections", &err), 1);
    EXPECT_EQ(err, "invalid course export acceptance file\n");
}

TEST_F(SectionExport, FailuresLeaveWholeFilesOnlyAndRunsAreByteIdentical) {
    write_sources();
    ASSERT_EQ(run("--export-recovered-pack-sections"), 0);
    const fs::path second = root / "second";
    fs::create_directories(second);
    ASSERT_EQ(run("--export-recovered-pack-sections", nullptr, second), 0);
    for (const char* name : section_files) EXPECT_EQ(read_file(out / name), read_file(second / name)) << name;
    EXPECT_EQ(read_file(out / "manifest.json"), read_file(second / "manifest.json"));

    // The fifth file cannot be saved: four whole files stay, no manifest, no temporary.
    const fs::path blocked = root / "blocked";
    // A directory under the name of the output file makes saving it fail without any change of
    // permissions.
    fs::create_directories(blocked / "charged-exit.bin");
    EXPECT_EQ(run("--export-recovered-pack-sections", nullptr, blocked), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_file(blocked / section_files[i]), read_file(out / section_files[i]));
    EXPECT_FALSE(fs::exists(blocked / "manifest.json"));
    EXPECT_FALSE(fs::exists(blocked / "charged-exit.bin.tmp"));
    // This file comes right after the blocked one, so its absence shows that the export stops at
    // the first failure.
    EXPECT_FALSE(fs::exists(blocked / "character-manifest.bin"));

    // A "%s/%s" path over 1,023 characters fails; nothing is cut short.
    fs::path deep = root;
    while (deep.string().size() < 1000) deep /= std::string(60, 'd');
    // Each step of the loop adds a separator and 60 characters, so a single name stays short while
    // the whole path grows past 1000.
    fs::create_directories(deep);
    EXPECT_EQ(run("--export-recovered-pack-sections", nullptr, deep), 1);
    EXPECT_TRUE(fs::is_empty(deep));

    // Commands with the wrong word count are not the export's.
    char a[] = "tova", b[] = "--export-course-pack-sections", x[] = "x";
    char* eight[] = {a, b, x, x, x, x, x, x};
    // -1 means the command was not taken, unlike 1 for an export that ran and failed. The course
    // command needs nine words and the other one eight, so each is tried here with the other's
    // count.
    EXPECT_EQ(orvane_content_import_command(8, eight), -1);
    char c[] = "--export-maskel-pack-sections";
    char* nine[] = {a, c, x, x, x, x, x, x, x};
    EXPECT_EQ(orvane_content_import_command(9, nine), -1);
}

TEST_F(SectionExport, DumpAndCourseFailuresNameTheirStep) {
    export_sources_files files = export_sources_make();
    const struct {
        const char* name;
        // Lambdas without captures convert to this plain function pointer; one that captures would
        // not compile here.
        void (*change)(export_sources_files&);
        const char* line;
    } cases[] = {
        {"short dump", [](export_sources_files& f) { f.rom.bytes.resize(950475); },
         "source course selection failed: bad_track_table\n"},
        {"zero entry", [](export_sources_files& f) { std::fill_n(f.rom.bytes.begin() + 0xE7FEC + 16, 4, 0); },
         "source course selection failed: bad_track_definition\n"},
        {"dump of 0xEDA00 bytes", [](export_sources_files& f) { f.rom.bytes.resize(0xEDA00); },
         "vector effect table build failed\n"},
        {"no start boundary", [](export_sources_files& f) {
             // The offset stored at byte 196 + 152 counts from byte 196, so a stored 100 would
             // lead to byte 296.
             const uint32_t at = 196 + orvane_le32(f.course.data() + 196 + 152);
             f.course[at] = 0x8C;
         },
         "source course metadata failed: bad_start_finish\n"},
        {"empty input", [](export_sources_files& f) { f.tiles.clear(); }, "cannot read TILES (empty or unreadable): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so one change cannot carry over into the next.
        export_sources_files changed = files;
        c.change(changed);
        ASSERT_TRUE(export_sources_write(changed, in.string()));
        std::string err;
        EXPECT_EQ(run("--export-recovered-pack-sections", &err), 1);
        // An input that cannot be read is named with its path.
        std::string line = c.line;
        // The directory is known only at run time, so the table holds just the start of this
        // message and the path is added here.
        if (line.starts_with("cannot read ")) line += (in / "TILES").string() + "\n";
        EXPECT_EQ(err, line);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

}  // namespace
