/*
 * Checks how cup progress is stored, writing real files to a scratch directory and reading back
 * both the raw bytes and the loaded structure. Valid files come from the module's own save; bad
 * ones are edited copies of those bytes, with the hash recomputed where it would otherwise hide
 * the change under test. Ceremonies are recorded against one path, so later calls build on what
 * earlier ones left on disk. Failing writes are provoked in a forked child under a small file size
 * limit, and the parent then inspects the files. The last two tests work purely in memory.
 */
#include "frontend/gp_progress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "mods/mod_identity_record.h"

namespace {

// Gives each test its own directory, so side files such as ".tmp" and ".bad" can be looked for by
// name without meeting those of another test.
class ProgressFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tova-progress-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/gp-progress.bin";
    }
    void TearDown() override {
        // The current mod identity outlives the fixture and decides which version a save writes.
        // Clearing it here, and not only in the test that sets it, keeps a test that stopped at a
        // failed ASSERT from turning later saves into version 2.
        orvane_mod_identity_set_current(nullptr);
        std::filesystem::remove_all(dir_);
    }
    // A file that cannot be opened yields an empty vector and no error, so callers check the size
    // or compare with contents known not to be empty.
    std::vector<uint8_t> bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const std::vector<uint8_t>& b) const {
        // Truncation matters because the bad cases reuse one path: without it the 79-byte case
        // would keep the tail of a longer file written before it.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Re-hashes bytes 16.. into offset 12, as a writer would.
    static void rehash(std::vector<uint8_t>& b) {
        // Needs at least 16 bytes, since the unsigned size would wrap below that. Bytes 0 to 15
        // (magic, version, identity offset and the hash itself) are not covered. The hash is
        // stored low byte first: 0x11223344 becomes 44 33 22 11.
        const uint32_t h = tova_fnv1a32(b.data() + 16, b.size() - 16);
        for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    std::string dir_;
    std::string path_;
};

orvane_gp_progress fresh() {
    // Zeroing alone would not do: an empty trophy slot is 0xFF, while 0 means gold, so init has to
    // run before the structure is used.
    orvane_gp_progress p{};
    orvane_gp_progress_init(&p);
    return p;
}

TEST_F(ProgressFile, FreshSaveIsEightyBytesAndLoadsEqual) {
    orvane_gp_progress p = fresh();
    // This is the last of the 2 x 5 x 3 trophy slots, so a wrong stride in the writer would move
    // it to another offset.
    p.trophies[1][4][2] = 1;
    p.ranks[0][2][1] = 5;
    p.extra_bits = 0x1234;
    ASSERT_EQ(orvane_gp_progress_save(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
    const auto b = bytes();
    ASSERT_EQ(b.size(), 80u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "TOVAGP01");
    EXPECT_EQ(orvane_le16(&b[8]), 1u);
    EXPECT_EQ(orvane_le16(&b[10]), 80u);
    // The hash covers everything after the 16-byte header, here 80 - 16 = 64 bytes.
    EXPECT_EQ(orvane_le32(&b[12]), tova_fnv1a32(b.data() + 16, 64));
    // Trophies start at 16 with 15 bytes a catalog and 3 a cup: 16 + 15 + 12 + 2 = 45, the byte
    // just before the ranks.
    EXPECT_EQ(b[16 + 15 + 12 + 2], 1);  // catalog 1, cup 4, class 2
    // Ranks repeat the trophy layout from offset 46, so catalog 0, cup 2, class 1 lies at 46 + 2 x
    // 3 + 1 = 53. The 30 rank bytes end at 75 and the extra bits follow at 76.
    EXPECT_EQ(b[46 + 6 + 1], 5);
    EXPECT_EQ(orvane_le16(&b[76]), 0x1234u);
    orvane_gp_progress loaded{};
    orvane_mod_identity identity{};
    // A stale count shows that loading a version 1 file resets the identity to no mods instead of
    // leaving the caller's value.
    identity.count = 9;
    ASSERT_EQ(orvane_gp_progress_load_with_mods(path_.c_str(), &loaded, &identity), ORVANE_GP_PROGRESS_OK);
    // Compares whole structures, padding included, which works because both objects were zeroed
    // before they were filled.
    EXPECT_EQ(std::memcmp(&loaded, &p, sizeof p), 0);
    EXPECT_EQ(identity.count, 0u);
    EXPECT_EQ(orvane_gp_progress_load((dir_ + "/none.bin").c_str(), &loaded), ORVANE_GP_PROGRESS_NOT_FOUND);
    EXPECT_EQ(orvane_gp_progress_load("", &loaded), ORVANE_GP_PROGRESS_INVALID_ARGUMENT);
}

TEST_F(ProgressFile, ModsWriteVersionTwoAndAreParsedNotCompared) {
    orvane_mod_identity mods{};
    mods.format = 1;
    mods.count = 1;
    std::strcpy(mods.entries[0].id, "cool");
    std::strcpy(mods.entries[0].version, "1.0.0");
    // The save takes the mods from this global setting, not from an argument. With one mod set it
    // writes version 2 and appends the identity as text from offset 80.
    orvane_mod_identity_set_current(&mods);
    const orvane_gp_progress p = fresh();
    ASSERT_EQ(orvane_gp_progress_save(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
    const auto b = bytes();
    EXPECT_EQ(std::string(b.begin() + 80, b.end()), "MODS1 1 1 cool 1.0.0 0000000000000000");
    EXPECT_EQ(orvane_le16(&b[8]), 2u);
    // With no current mods the file now disagrees with the running state. The load still succeeds
    // and hands the stored identity back, leaving any comparison to the caller.
    orvane_mod_identity_set_current(nullptr);
    orvane_gp_progress loaded{};
    orvane_mod_identity identity{};
    EXPECT_EQ(orvane_gp_progress_load_with_mods(path_.c_str(), &loaded, &identity), ORVANE_GP_PROGRESS_OK);
    EXPECT_EQ(orvane_mod_identity_equal(&identity, &mods), 1);
}

TEST_F(ProgressFile, BadFilesAreBadFormat) {
    const orvane_gp_progress p = fresh();
    ASSERT_EQ(orvane_gp_progress_save(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
    const auto good = bytes();
    struct bad_case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Most cases break one rule in a copy of a valid file. Rehashing after a change in the body
    // makes sure the load refuses the value itself and not merely a hash that no longer matches.
    std::vector<bad_case> cases;
    auto b = good;
    b.push_back(0);
    rehash(b);
    // Version 1 has a fixed size, so even one extra byte covered by a correct hash is refused.
    cases.push_back({"81 bytes in version 1", b});
    b = good;
    b.resize(4177, 'x');
    cases.push_back({"4177 bytes", b});
    b = good;
    // Flips one bit of the stored hash and leaves the body alone, so the hash comparison is the
    // only thing that can refuse this file.
    b[12] ^= 1;
    cases.push_back({"changed hash", b});
    b = good;
    b[16 + 7] = 3;
    rehash(b);
    cases.push_back({"trophy 3", b});
    b = good;
    // The last trophy byte, 16 + 29 = 45. 0xFF means no trophy, and its neighbour 0xFE must not be
    // taken for it.
    b[16 + 29] = 0xFE;
    rehash(b);
    cases.push_back({"trophy 0xFE", b});
    b = good;
    // Ranks run from 0 to 7, so 8 is the first value refused.
    b[46] = 8;
    rehash(b);
    cases.push_back({"rank 8", b});
    b = good;
    b[8] = 3;
    rehash(b);
    cases.push_back({"version 3", b});
    b = good;
    // The identity offset must be exactly 80; 81 is refused even in a version 1 file, which
    // carries no identity.
    b[10] = 81;
    rehash(b);
    cases.push_back({"identity offset", b});
    b = good;
    // The magic lies outside the hashed range, so the stored hash still matches and the magic has
    // to be checked on its own.
    b[0] = 'X';
    cases.push_back({"magic", b});
    b = good;
    b.resize(79);
    cases.push_back({"79 bytes", b});
    b = good;
    b[8] = 2;
    // A well-formed identity with a count of 0. Version 2 needs at least one mod, because progress
    // without mods is written as version 1.
    const std::string empty_identity = "MODS1 1 0";
    b.insert(b.end(), empty_identity.begin(), empty_identity.end());
    rehash(b);
    cases.push_back({"version 2 with no mods", b});
    for (const auto& c : cases) {
        write(c.file);
        orvane_gp_progress out = fresh();
        // A marker value: a failed load must leave the caller's structure as it was, not half
        // filled.
        out.extra_bits = 7;
        EXPECT_EQ(orvane_gp_progress_load(path_.c_str(), &out), ORVANE_GP_PROGRESS_BAD_FORMAT) << c.name;
        EXPECT_EQ(out.extra_bits, 7u) << c.name;
    }
}

TEST_F(ProgressFile, FailedSavesKeepTheOldFile) {
    // A directory at the target path makes the save fail, and the temporary file beside it must be
    // gone afterwards.
    const std::string dir_target = dir_ + "/dir.bin";
    ::mkdir(dir_target.c_str(), 0755);
    const orvane_gp_progress p = fresh();
    EXPECT_EQ(orvane_gp_progress_save(dir_target.c_str(), &p), ORVANE_GP_PROGRESS_IO_ERROR);
    EXPECT_NE(::access((dir_target + ".tmp").c_str(), F_OK), 0);

    ASSERT_EQ(orvane_gp_progress_save(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
    const auto before = bytes();
    // The size limit applies to a whole process and a lowered hard limit cannot normally be raised
    // again, so it is set in a child.
    const pid_t child = ::fork();
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which would kill the child. Ignored, it lets the
        // write fail with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 40 bytes is half of the 80-byte file, so the write cannot complete.
        rlimit r{40, 40};
        ::setrlimit(RLIMIT_FSIZE, &r);
        orvane_gp_progress q = fresh();
        q.extra_bits = 1;
        ::_exit(orvane_gp_progress_save(path_.c_str(), &q));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // _exit hands the save's status to the parent without running the test framework's exit
    // handlers in the child. Status 4 is the I/O error.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    // The old bytes survive because new data goes to "<path>.tmp" first and the real path is
    // untouched until that has succeeded.
    EXPECT_EQ(bytes(), before);
    EXPECT_NE(::access((path_ + ".tmp").c_str(), F_OK), 0);
    // An over-long path is refused as an argument and not reported as an I/O error; with ".tmp"
    // added it would come to 4096 characters.
    EXPECT_EQ(orvane_gp_progress_save((std::string(4092, 'a')).c_str(), &p), ORVANE_GP_PROGRESS_INVALID_ARGUMENT);
}

orvane_gp_ceremony_outcome outcome(uint32_t cup, uint32_t catalog, uint32_t cls, uint32_t place, uint32_t rank,
                                   uint16_t coins) {
    orvane_gp_ceremony_outcome o{};
    o.cup = cup;
    o.catalog = catalog;
    o.engine_class = cls;
    o.trophy_place = place;
    o.rank_grade = rank;
    o.coin_total = coins;
    // Filled with junk so the tests can see that recording a ceremony clears the reserved bytes.
    o.reserved[0] = o.reserved[1] = 0xAA;
    return o;
}

TEST_F(ProgressFile, CeremoniesUnlockTheFifthCupAndExtraCups) {
    // Golds in cups 0 to 2 are not enough. The flag comes up only with the ceremony that completes
    // the four, and it stays 0 in the later ceremony of cup 4.
    for (uint32_t cup = 0; cup < 3; ++cup) {
        auto o = outcome(cup, 0, 1, 0, 3, 50);
        ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
        EXPECT_EQ(o.fifth_cup_unlocked, 0);
        EXPECT_EQ(o.reserved[0], 0);
    }
    auto o = outcome(3, 0, 1, 0, 3, 50);
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    EXPECT_EQ(o.fifth_cup_unlocked, 1);
    orvane_gp_progress p{};
    ASSERT_EQ(orvane_gp_progress_load(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
    // One bit per cup: 31 is cups 0 to 4, 15 is cups 0 to 3. Class 0 has no golds and keeps 15;
    // class 3 is out of range and gives no cups at all.
    EXPECT_EQ(orvane_gp_progress_cup_access(&p, 1), 31u);
    EXPECT_EQ(orvane_gp_progress_cup_access(&p, 0), 15u);
    EXPECT_EQ(orvane_gp_progress_cup_access(&p, 3), 0u);

    // First gold in cup 4 with 120 coins: no extra bit yet (five golds must already be stored).
    o = outcome(4, 0, 1, 0, 3, 120);
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    EXPECT_EQ(o.extra_cup_unlocked, 0);
    EXPECT_EQ(o.fifth_cup_unlocked, 0);
    // A later ceremony of cup 2 with 100 coins earns that cup's extra bit.
    o = outcome(2, 0, 1, 1, 7, 100);
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    EXPECT_EQ(o.extra_cup_unlocked, 1);
    ASSERT_EQ(orvane_gp_progress_load(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
    // The bit number is class + 3 x cup, here 1 + 3 x 2 = 7, so the stored value is 128. Asked per
    // class, the same unlock reads as 1 << 2 = 4, which is cup 2.
    EXPECT_EQ(p.extra_bits, 1u << (1 + 3 * 2));
    EXPECT_EQ(p.trophies[0][2][1], 0);  // silver does not replace gold
    EXPECT_EQ(orvane_gp_progress_extra_cup_access(&p, 1), 4u);
    EXPECT_EQ(orvane_gp_progress_extra_cup_access(&p, 0), 0u);

    // Catalog 1 golds do not open the fifth cup.
    orvane_gp_progress q = fresh();
    for (int u = 0; u < 4; ++u) q.trophies[1][u][0] = 0;
    EXPECT_EQ(orvane_gp_progress_cup_access(&q, 0), 15u);
}

TEST_F(ProgressFile, CeremoniesThatImproveNothingWriteNothing) {
    auto o = outcome(0, 0, 0, 5, 7, 0);  // no trophy, worst rank: the rank still improves on none
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    ASSERT_EQ(::access(path_.c_str(), F_OK), 0);
    // Moves the file's time back to second 1000, so any rewrite by the second, identical ceremony
    // would show as a newer time.
    const timespec old_times[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, path_.c_str(), old_times, 0);
    o = outcome(0, 0, 0, 5, 7, 0);
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    struct stat st {};
    ::stat(path_.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000);

    const std::string other = dir_ + "/other.bin";
    // Catalog 3 has no slots in the progress. The call succeeds, clears the output flags set on
    // the next line and creates no file, even with gold and 300 coins.
    auto c3 = outcome(0, 3, 0, 0, 0, 300);
    c3.extra_cup_unlocked = c3.fifth_cup_unlocked = 1;
    EXPECT_EQ(orvane_gp_progress_record_ceremony(other.c_str(), &c3), ORVANE_GP_PROGRESS_OK);
    EXPECT_EQ(c3.extra_cup_unlocked, 0);
    EXPECT_EQ(c3.fifth_cup_unlocked, 0);
    EXPECT_EQ(c3.reserved[1], 0);
    EXPECT_NE(::access(other.c_str(), F_OK), 0);

    // Places 5 to 7 count as no trophy, but 8 is out of range and makes the outcome invalid.
    auto bad = outcome(0, 0, 0, 8, 0, 0);
    EXPECT_EQ(orvane_gp_progress_record_ceremony(other.c_str(), &bad), ORVANE_GP_PROGRESS_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_gp_progress_record_ceremony(other.c_str(), nullptr), ORVANE_GP_PROGRESS_INVALID_ARGUMENT);
}

TEST_F(ProgressFile, ADamagedFileIsMovedAsideBeforeAnythingIsWrittenInItsPlace) {
    // Correct magic but only 11 bytes, so the file looks like progress and still cannot be loaded.
    const std::vector<uint8_t> damaged = {'T', 'O', 'V', 'A', 'G', 'P', '0', '1', 9, 9, 9};
    write(damaged);
    orvane_gp_progress p{};
    ASSERT_EQ(orvane_gp_progress_load(path_.c_str(), &p), ORVANE_GP_PROGRESS_BAD_FORMAT);

    // A save that fails leaves the damaged file where it was, and no ".bad" beside it.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{40, 40};
        ::setrlimit(RLIMIT_FSIZE, &r);
        const orvane_gp_progress q = fresh();
        ::_exit(orvane_gp_progress_save(path_.c_str(), &q));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The damaged file may be moved aside only once its replacement has been written in full;
    // otherwise a failed save would leave nothing at the path.
    EXPECT_EQ(WEXITSTATUS(status), ORVANE_GP_PROGRESS_IO_ERROR);
    EXPECT_EQ(bytes(), damaged);
    EXPECT_NE(::access((path_ + ".bad").c_str(), F_OK), 0);

    // A ceremony starts from a fresh progress; the damaged bytes are kept as "<path>.bad".
    auto o = outcome(1, 0, 2, 0, 4, 10);
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    std::ifstream in(path_ + ".bad", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), damaged);
    ASSERT_EQ(orvane_gp_progress_load(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
    EXPECT_EQ(p.trophies[0][1][2], 0);
    EXPECT_EQ(p.ranks[0][1][2], 4);
    // Slots the ceremony did not touch hold the empty value, which shows that nothing was taken
    // over from the damaged bytes.
    EXPECT_EQ(p.trophies[0][0][2], 0xFF);

    // A good file is simply replaced: the ".bad" copy stays the damaged one.
    o = outcome(2, 0, 2, 1, 3, 10);
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    std::ifstream again(path_ + ".bad", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), damaged);

    // A second damaged file in turn keeps both copies: the earlier ".bad" is never overwritten.
    const std::vector<uint8_t> second = {'j', 'u', 'n', 'k'};
    write(second);
    // The same outcome is recorded again. Against the earlier progress it would improve nothing
    // and write nothing; the junk file makes the call start fresh, so it has to write.
    ASSERT_EQ(orvane_gp_progress_record_ceremony(path_.c_str(), &o), ORVANE_GP_PROGRESS_OK);
    std::ifstream first_copy(path_ + ".bad", std::ios::binary), second_copy(path_ + ".bad-2", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(first_copy), std::istreambuf_iterator<char>()),
              damaged);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(second_copy), std::istreambuf_iterator<char>()),
              second);
    ASSERT_EQ(orvane_gp_progress_load(path_.c_str(), &p), ORVANE_GP_PROGRESS_OK);
}

TEST(GpProgress, ApplyRefusesOutOfRangeOutcomes) {
    orvane_gp_progress p = fresh();
    // Left uninitialised: the refused calls promise nothing about the flags, which are read only
    // after the call that returns 0.
    uint8_t flags[4];
    const orvane_gp_ceremony_outcome cases[] = {
        outcome(5, 0, 0, 0, 0, 0), outcome(0, 0, 0, 8, 0, 0), outcome(0, 0, 0, 0, 8, 0), outcome(0, 0, 0, 0, 0, 397)};
    for (const auto& o : cases) EXPECT_EQ(orvane_gp_progress_apply_ceremony(&p, &o, 0, 0, flags), 2);
    const auto o = outcome(0, 0, 0, 0, 0, 0);
    // The third and fourth arguments have the ranges of the first and last table index, 2 and 3.
    // Here 2 and 3 are refused, and the highest pair, 1 and 2, is accepted.
    EXPECT_EQ(orvane_gp_progress_apply_ceremony(&p, &o, 2, 0, flags), 2);
    EXPECT_EQ(orvane_gp_progress_apply_ceremony(&p, &o, 0, 3, flags), 2);
    EXPECT_EQ(orvane_gp_progress_apply_ceremony(&p, &o, 1, 2, flags), 0);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[3], 1);
}

TEST(GpProgress, TitleVariantAndNames) {
    orvane_gp_progress p = fresh();
    EXPECT_EQ(orvane_gp_progress_title_variant(&p), 0u);
    // Clears catalog 0 only. Catalog 1 still holds empty slots, so the title variant does not
    // depend on it.
    std::memset(p.trophies[0], 0, sizeof p.trophies[0]);
    EXPECT_EQ(orvane_gp_progress_title_variant(&p), 1u);
    std::memset(p.ranks[0], 0, sizeof p.ranks[0]);
    EXPECT_EQ(orvane_gp_progress_title_variant(&p), 2u);
    p.trophies[0][4][2] = 1;
    EXPECT_EQ(orvane_gp_progress_title_variant(&p), 2u);  // all ranks 0 wins over trophies
    EXPECT_EQ(orvane_gp_progress_title_variant(nullptr), 0u);
    EXPECT_STREQ(orvane_gp_progress_status_name(0), "ok");
    EXPECT_STREQ(orvane_gp_progress_status_name(1), "not found");
    EXPECT_STREQ(orvane_gp_progress_status_name(2), "invalid argument");
    EXPECT_STREQ(orvane_gp_progress_status_name(3), "bad format");
    EXPECT_STREQ(orvane_gp_progress_status_name(4), "I/O error");
    EXPECT_STREQ(orvane_gp_progress_status_name(5), "unknown status");
}

}  // namespace
