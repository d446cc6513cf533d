/*
 * Exercises the personal-best table store by running real files through its load and update calls
 * and comparing statuses, rows and exact file bytes. Tests build a key block with block(), hand it
 * to an update, then read the file back as text or through a load. A table holds six rows: 0 to 4
 * are totals in rising order, and row 5 is the best lap. Files are either seeded by hand with
 * write_text or produced by earlier updates in the same test, so the order of the calls inside a
 * test matters. Failing writes run in a forked child with a small file-size limit, and the parent
 * then inspects what is left on disk.
 */
#include "hosts/personal_best.h"

#include <gtest/gtest.h>

#include "record_files_kit.h"

namespace {

using namespace record_kit;

constexpr auto OK = ORVANE_TIME_TRIAL_STORE_OK;
constexpr auto MISSING = ORVANE_TIME_TRIAL_STORE_MISSING;
constexpr auto INVALID = ORVANE_TIME_TRIAL_STORE_INVALID;
constexpr auto IO_ERROR = ORVANE_TIME_TRIAL_STORE_IO_ERROR;
constexpr auto INCOMPATIBLE = ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE;

// The 32 digest bytes that key() fills in, 0xC0 + i for i from 0 to 31, as 64 lower-case hex
// digits. The two must change together, or seeded files stop matching the key.
const std::string DIGEST = "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf";
// The key words in file order after the version: words 0 to 5 (7 11 22 33 2 55), then word 7 (77).
// Word 6, the driver, is left out because each row names its own driver, which lets drivers of one
// course share a file.
const std::string HEADER4 = "TOVA-PB 4 7 11 22 33 2 55 77 " + DIGEST + "\n";

// Course 7 is fixed here because HEADER4 spells it out. A roster of 0 keeps the written file at
// version 4, while a nonzero one needs the extra column of version 5.
orvane_time_trial_record_key_block block(uint32_t driver, uint32_t roster = 0) {
    return {key(7, driver), roster};
}

TEST(PersonalBest, UpdateThenLoadWritesVersionFourExactly) {
    temp_dir dir;
    const std::string path = dir.file("course-7-solo.pb");
    const auto b = block(2);
    orvane_personal_best_table table;
    // Starts at a value the store does not report, so the check for 1 below proves that the update
    // wrote it.
    uint32_t new_best = 9;
    EXPECT_EQ(orvane_personal_best_load_table(path.c_str(), &b.key, &table), MISSING);
    // The total 5000 goes to row 0 and the lap 1500 to row 5, each with driver 2. Rows 1 to 4 stay
    // "0 0", the form of an empty row.
    ASSERT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 5000, 1500, &table, &new_best), OK);
    EXPECT_EQ(new_best, 1u);
    EXPECT_EQ(table.rows[0].ticks, 5000u);
    EXPECT_EQ(table.rows[5].ticks, 1500u);
    EXPECT_EQ(read_text(path),
              HEADER4 + "5000 2\n0 0\n0 0\n0 0\n0 0\n1500 2\n");

    // A second driver of the same course: equal total goes after the first and is no new best.
    const auto b5 = block(5);
    ASSERT_EQ(orvane_personal_best_update_table(path.c_str(), &b5, 5000, 1500, &table, &new_best), OK);
    EXPECT_EQ(new_best, 0u);
    EXPECT_EQ(table.rows[1].ticks, 5000u);
    EXPECT_EQ(table.rows[1].driver, 5u);
    EXPECT_EQ(table.rows[5].driver, 2u);  // an equal lap keeps the stored one
    // A lap of 0 brings no lap candidate, so row 5 keeps 1500 by driver 2. The total 4000 goes in
    // front and pushes both 5000 rows down one place.
    ASSERT_EQ(orvane_personal_best_update_table(path.c_str(), &b5, 4000, 0, &table, &new_best), OK);
    EXPECT_EQ(new_best, 1u);
    orvane_personal_best_table loaded;
    // The key of driver 2 also loads the rows of driver 5: the driver word takes no part in
    // matching a file to a key.
    ASSERT_EQ(orvane_personal_best_load_table(path.c_str(), &b.key, &loaded), OK);
    const uint32_t expected[6][2] = {{4000, 5}, {5000, 2}, {5000, 5}, {0, 0}, {0, 0}, {1500, 2}};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(loaded.rows[r].ticks, expected[r][0]) << r;
        EXPECT_EQ(loaded.rows[r].driver, expected[r][1]) << r;
    }
}

TEST(PersonalBest, RosterDriverWritesVersionFiveAndModsVersionSix) {
    temp_dir dir;
    // The mod identity is process-wide, so it has to be reset even when an ASSERT leaves the test
    // early. Otherwise later tests in this process would write version 6 files.
    identity_scope scope;
    const std::string path = dir.file("pb");
    // Seeds a version 4 file, so the next update has to carry rows without a roster column into
    // the wider format.
    write_text(path, HEADER4 + "5000 2\n0 0\n0 0\n0 0\n0 0\n1500 2\n");
    const auto b = block(1, 40);
    orvane_personal_best_table table;
    uint32_t new_best = 0;
    // Roster driver 40 does not fit a two-column row, so the whole file is rewritten as version 5.
    // The old rows gain a roster of 0, and 6000 lands second behind 5000.
    ASSERT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 6000, 0, &table, &new_best), OK);
    EXPECT_EQ(read_text(path),
              "TOVA-PB 5 7 11 22 33 2 55 77 " + DIGEST + "\n5000 2 0\n6000 1 40\n0 0 0\n0 0 0\n0 0 0\n1500 2 0\n");

    const orvane_mod_identity mods = one_mod();
    orvane_mod_identity_set_current(&mods);
    // The version-5 file has no identity: incompatible, so the update replaces it.
    EXPECT_EQ(orvane_personal_best_load_table(path.c_str(), &b.key, &table), INCOMPATIBLE);
    // 7000 is slower than the 5000 and 6000 stored before, yet it counts as a new best because the
    // table starts over under the new identity. The old lap of 1500 is gone as well. The identity
    // line at the end is one_mod(): format 1, one entry, and digest bytes 1 to 8 in hex.
    ASSERT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 7000, 0, &table, &new_best), OK);
    EXPECT_EQ(new_best, 1u);
    EXPECT_EQ(read_text(path),
              "TOVA-PB 6 7 11 22 33 2 55 77 " + DIGEST +
                  "\n7000 1 40\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\nMODS1 1 1 cool 1.0.0 0102030405060708\n");
    EXPECT_EQ(orvane_personal_best_load_table(path.c_str(), &b.key, &table), OK);
    // Same version and digest but another id, which is enough to refuse the file. Running with no
    // mods at all refuses it too.
    const orvane_mod_identity other = one_mod("neat");
    orvane_mod_identity_set_current(&other);
    EXPECT_EQ(orvane_personal_best_load_table(path.c_str(), &b.key, &table), INCOMPATIBLE);
    orvane_mod_identity_set_current(nullptr);
    EXPECT_EQ(orvane_personal_best_load_table(path.c_str(), &b.key, &table), INCOMPATIBLE);
}

TEST(PersonalBest, BadFiles) {
    temp_dir dir;
    // Each empty row is 4 characters, so the cases cut it by offset: substr(4) leaves five rows to
    // follow a custom first row, and substr(8) leaves four, one short of a full table.
    const std::string rows6 = "0 0\n0 0\n0 0\n0 0\n0 0\n0 0\n";
    const std::string long_row = std::string(4094, ' ') + "1 0\n";    // 4098 bytes: longer than the buffer
    const std::string fits_row = std::string(4091, ' ') + "200 0\n";  // 4097 bytes with its line feed
    struct file_case {
        const char* name;
        std::string text;
        orvane_time_trial_store_status status;
    };
    // INVALID stands for text that breaks the format, INCOMPATIBLE for a file of an old version,
    // another key or another mod identity. Totals must not fall and must leave no gap: 300 then
    // 200 fails, 300, 0, 200 fails, while 200, 200 passes. Versions 1 and 2 are refused by number
    // whatever follows them, so "1 anything" is INCOMPATIBLE and not INVALID. Blanks are lenient:
    // tabs, a carriage return, leading spaces and plus signs are accepted, but further text or
    // lines are not.
    const file_case cases[] = {
        {"300 0 200", HEADER4 + "300 0\n0 0\n200 0\n0 0\n0 0\n0 0\n", INVALID},
        {"300 200", HEADER4 + "300 0\n200 0\n0 0\n0 0\n0 0\n0 0\n", INVALID},
        {"200 200", HEADER4 + "200 0\n200 0\n0 0\n0 0\n0 0\n0 0\n", OK},
        {"empty row 0", HEADER4 + rows6, INVALID},
        {"empty row with driver", HEADER4 + "200 0\n0 1\n0 0\n0 0\n0 0\n0 0\n", INVALID},
        {"driver 8", HEADER4 + "200 8\n0 0\n0 0\n0 0\n0 0\n0 0\n", INVALID},
        {"63-digit digest", "TOVA-PB 4 7 11 22 33 2 55 77 " + DIGEST.substr(1) + "\n200 0\n" + rows6.substr(4), INVALID},
        {"65-digit digest", "TOVA-PB 4 7 11 22 33 2 55 77 " + DIGEST + "0\n200 0\n" + rows6.substr(4), INVALID},
        {"non-hex digest", "TOVA-PB 4 7 11 22 33 2 55 77 " + DIGEST.substr(1) + "g\n200 0\n" + rows6.substr(4), INVALID},
        {"upper-case digest", "TOVA-PB 4 7 11 22 33 2 55 77 C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF \n200 0\n" + rows6.substr(4), OK},
        {"trailing text", HEADER4.substr(0, HEADER4.size() - 1) + " x\n200 0\n" + rows6.substr(4), INVALID},
        {"row trailing text", HEADER4 + "200 0 x\n" + rows6.substr(4), INVALID},
        {"extra line", HEADER4 + "200 0\n" + rows6.substr(4) + "\n", INVALID},
        {"five rows", HEADER4 + "200 0\n" + rows6.substr(8), INVALID},
        {"version 0", "TOVA-PB 0 7 11 22 33 2 55 77 " + DIGEST + "\n200 0\n" + rows6.substr(4), INVALID},
        {"version 7", "TOVA-PB 7 7 11 22 33 2 55 77 " + DIGEST + "\n200 0\n" + rows6.substr(4), INVALID},
        {"version 1", "TOVA-PB 1 anything\n", INCOMPATIBLE},
        {"version 2", "TOVA-PB 2\n", INCOMPATIBLE},
        {"no version", "TOVA-PB\n", INVALID},
        {"other magic", "TOVA-PX 4\n", INVALID},
        {"empty", "", INVALID},
        {"line longer than the buffer", HEADER4 + long_row + rows6.substr(4), INVALID},
        {"line that just fits", HEADER4 + fits_row + rows6.substr(4), OK},
        {"version 3", "TOVA-PB 3 900 7 11 22 33 2 55 77 4 " + DIGEST + "\n", OK},
        {"version 3 time 0", "TOVA-PB 3 0 7 11 22 33 2 55 77 4 " + DIGEST + "\n", INVALID},
        {"version 3 driver 8", "TOVA-PB 3 900 7 11 22 33 2 55 77 8 " + DIGEST + "\n", INVALID},
        {"version 3 extra line", "TOVA-PB 3 900 7 11 22 33 2 55 77 4 " + DIGEST + "\n0 0\n", INVALID},
        {"blanks and plus signs", "TOVA-PB\t+5 7 11 22 33 2 55 77\r" + DIGEST + " \n 200\t0 +9\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n", OK},
        {"version 6 identity without line feed",
         "TOVA-PB 6 7 11 22 33 2 55 77 " + DIGEST + "\n200 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\nMODS1 1 1 cool 1.0.0 0102030405060708",
         INVALID},
        {"version 6 empty identity",
         "TOVA-PB 6 7 11 22 33 2 55 77 " + DIGEST + "\n200 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\nMODS1 1 0\n",
         INVALID},
        {"version 6 other mods",
         "TOVA-PB 6 7 11 22 33 2 55 77 " + DIGEST + "\n200 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\nMODS1 1 1 cool 1.0.0 0102030405060708\n",
         INCOMPATIBLE},
        {"other course", "TOVA-PB 4 8 11 22 33 2 55 77 " + DIGEST + "\n200 0\n" + rows6.substr(4), INCOMPATIBLE},
        {"other rule word 7", "TOVA-PB 4 7 11 22 33 2 55 78 " + DIGEST + "\n200 0\n" + rows6.substr(4), INCOMPATIBLE},
        {"other digest", "TOVA-PB 4 7 11 22 33 2 55 77 " + DIGEST.substr(0, 63) + "0\n200 0\n" + rows6.substr(4), INCOMPATIBLE},
    };
    // Driver 6 appears in none of the files, so the cases that expect OK also show that the driver
    // word is ignored on loading.
    const auto k = key(7, 6);
    for (const auto& c : cases) {
        const std::string path = dir.file("pb");
        write_text(path, c.text);
        orvane_personal_best_table table;
        EXPECT_EQ(orvane_personal_best_load_table(path.c_str(), &k, &table), c.status) << c.name;
        // A refused file must not leave half-parsed rows behind. In the "300 200" case the first
        // row is well formed by itself, yet row 0 still has to come back as 0.
        if (c.status != OK) {
            EXPECT_EQ(table.rows[0].ticks, 0u) << c.name;
        }
    }

    const std::string path = dir.file("v3");
    // Version 3 holds a single record on one line: the time first, then the key words, the driver
    // and the digest. It loads as row 0 with 900 ticks by driver 4, and since it has no lap, row 5
    // stays empty.
    write_text(path, "TOVA-PB 3 900 7 11 22 33 2 55 77 4 " + DIGEST + "\n");
    orvane_personal_best_table table;
    ASSERT_EQ(orvane_personal_best_load_table(path.c_str(), &k, &table), OK);
    EXPECT_EQ(table.rows[0].ticks, 900u);
    EXPECT_EQ(table.rows[0].driver, 4u);
    EXPECT_EQ(table.rows[5].ticks, 0u);
}

TEST(PersonalBest, DamagedOrOtherKeyedFilesAreKeptAsideAndANewTableBegins) {
    temp_dir dir;
    const std::string path = dir.file("pb");
    const auto b = block(0);
    orvane_personal_best_table table;
    uint32_t new_best = 0;
    // A damaged file refuses nothing: it moves to "pb.bad" (one line) and the new record is saved.
    const std::string bad = HEADER4 + "300 0\n200 0\n0 0\n0 0\n0 0\n0 0\n";
    write_text(path, bad);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 100, 0, &table, &new_best), OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "record file " + path + " was damaged; kept as " + path + ".bad\n");
    EXPECT_EQ(new_best, 1u);
    EXPECT_EQ(read_text(path + ".bad"), bad);
    EXPECT_EQ(read_text(path), HEADER4 + "100 0\n0 0\n0 0\n0 0\n0 0\n0 0\n");
    // Then the course takes records as usual.
    ASSERT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 90, 0, &table, &new_best), OK);
    EXPECT_EQ(new_best, 1u);
    EXPECT_EQ(table.rows[1].ticks, 100u);

    // A damaged file whose new record cannot be written (a full disk) stays where it was.
    write_text(path, bad);
    // The header alone is 94 bytes, so a limit of 10 makes the write fail early. The lambda runs
    // in a forked child, so t and n are that process's copies and the status comes back as the
    // exit code.
    const int full = run_with_file_limit(10, [&] {
        orvane_personal_best_table t;
        uint32_t n = 0;
        return static_cast<int>(orvane_personal_best_update_table(path.c_str(), &b, 100, 0, &t, &n));
    });
    EXPECT_EQ(full, static_cast<int>(IO_ERROR));
    EXPECT_EQ(read_text(path), bad);
    EXPECT_FALSE(exists(path + ".tmp"));
    // ".bad" already exists from the first round, so a second move would have shown up under this
    // name. Its absence proves that the damaged file is not moved before the new one can be
    // written.
    EXPECT_FALSE(exists(path + ".bad-2"));

    // A second damaged file in turn never overwrites the first copy: it takes the next name.
    const std::string second = "junk\n";
    write_text(path, second);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 100, 0, &table, &new_best), OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "record file " + path + " was damaged; kept as " + path + ".bad-2\n");
    EXPECT_EQ(read_text(path + ".bad"), bad);
    EXPECT_EQ(read_text(path + ".bad-2"), second);

    // One that cannot be read at all (a folder in its place) is left alone.
    const std::string folder = dir.file("folder.pb");
    ::mkdir(folder.c_str(), 0755);
    // The target cannot be read, which is an I/O error and not damage, so nothing is renamed and
    // no new table begins.
    EXPECT_EQ(orvane_personal_best_update_table(folder.c_str(), &b, 100, 0, &table, &new_best), IO_ERROR);
    EXPECT_FALSE(exists(folder + ".bad"));

    // One of another key than its name carries is damaged for that name: kept aside the same way,
    // and a fresh table begins.
    const std::string other = "TOVA-PB 4 7 11 99 33 2 55 77 " + DIGEST + "\n200 0\n0 0\n0 0\n0 0\n0 0\n0 0\n";
    write_text(path, other);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 900, 0, &table, &new_best), OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "record file " + path + " was damaged; kept as " + path + ".bad-3\n");
    EXPECT_EQ(read_text(path + ".bad-3"), other);
    EXPECT_EQ(new_best, 1u);
    EXPECT_EQ(table.rows[0].ticks, 900u);
    EXPECT_EQ(table.rows[1].ticks, 0u);

    // Argument checks.
    EXPECT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 0, 0, &table, &new_best), INVALID);
    EXPECT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 10, 11, &table, &new_best), INVALID);
    auto big_roster = block(0, 256);
    EXPECT_EQ(orvane_personal_best_update_table(path.c_str(), &big_roster, 10, 0, &table, &new_best), INVALID);
    auto big_driver = block(8);
    EXPECT_EQ(orvane_personal_best_update_table(path.c_str(), &big_driver, 10, 0, &table, &new_best), INVALID);
}

TEST(PersonalBest, SixthWorseTotalLeavesTheFileUntouched) {
    temp_dir dir;
    const std::string path = dir.file("pb");
    const std::string text = HEADER4 + "100 0\n200 0\n300 0\n400 0\n500 0\n50 0\n";
    write_text(path, text);
    // Sets the file's times far in the past, so even a rewrite with identical bytes would show as
    // a changed modification time.
    const timespec old_times[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), old_times, 0);
    const long before = mtime_ns(path);
    const auto b = block(0);
    orvane_personal_best_table table;
    uint32_t new_best = 5;
    // Both values only tie. A total of 500 would go after the stored 500 in row 4, which is sixth
    // place and off the table, and a lap of 50 keeps the stored 50. With nothing to change, the
    // call reports OK, fills the table and skips the write.
    EXPECT_EQ(orvane_personal_best_update_table(path.c_str(), &b, 500, 50, &table, &new_best), OK);
    EXPECT_EQ(new_best, 0u);
    EXPECT_EQ(table.rows[4].ticks, 500u);
    EXPECT_EQ(mtime_ns(path), before);
    EXPECT_EQ(read_text(path), text);
}

TEST(PersonalBest, FailedWritesKeepTheOldFile) {
    temp_dir dir;
    const auto b = block(0);
    orvane_personal_best_table table;
    uint32_t new_best = 0;
    const std::string dir_target = dir.file("dir.pb");
    ::mkdir(dir_target.c_str(), 0755);
    EXPECT_EQ(orvane_personal_best_update_table(dir_target.c_str(), &b, 100, 0, &table, &new_best), IO_ERROR);
    EXPECT_FALSE(exists(dir_target + ".tmp"));

    const std::string path = dir.file("pb");
    const std::string text = HEADER4 + "100 0\n0 0\n0 0\n0 0\n0 0\n0 0\n";
    write_text(path, text);
    // 50 would take first place from 100, so the update does have to write. The 20-byte limit
    // stops it inside the 94-byte header, and the old file must survive with no temporary file
    // left.
    const int result = run_with_file_limit(20, [&] {
        orvane_personal_best_table t;
        uint32_t n = 0;
        return static_cast<int>(orvane_personal_best_update_table(path.c_str(), &b, 50, 0, &t, &n));
    });
    // The exit code is the status cast to int, so this pins its number and not just its name.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(read_text(path), text);
    EXPECT_FALSE(exists(path + ".tmp"));
}

TEST(PersonalBest, Wrappers) {
    temp_dir dir;
    const std::string path = dir.file("pb");
    const auto b = block(3, 12);
    uint32_t ticks = 9;
    uint32_t new_best = 0;
    // Filled with ones, so the zero checked after the MISSING load proves that the row is cleared
    // when there is no file.
    orvane_personal_best_row row{1, 1, 1};
    EXPECT_EQ(orvane_personal_best_load_record(path.c_str(), &b.key, &row), MISSING);
    EXPECT_EQ(row.ticks, 0u);
    EXPECT_EQ(orvane_personal_best_update(path.c_str(), &b, 700, &ticks, &new_best), OK);
    EXPECT_EQ(ticks, 700u);
    // The single-row forms hand back the best total, here 600 after it beats 700, together with
    // its roster driver.
    EXPECT_EQ(orvane_personal_best_update_record(path.c_str(), &b, 600, &row, &new_best), OK);
    EXPECT_EQ(row.ticks, 600u);
    EXPECT_EQ(row.roster_driver, 12u);
    EXPECT_EQ(orvane_personal_best_load(path.c_str(), &b.key, &ticks), OK);
    EXPECT_EQ(ticks, 600u);
    // A null output is refused even though the file and the key are good.
    EXPECT_EQ(orvane_personal_best_load(path.c_str(), &b.key, nullptr), INVALID);
    EXPECT_EQ(orvane_personal_best_update_record(path.c_str(), &b, 600, nullptr, &new_best), INVALID);
}

}  // namespace
