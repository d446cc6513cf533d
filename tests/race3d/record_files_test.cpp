// The 3D record files in a temporary data directory: paths, personal bests, ghosts and cup
// records, and what a damaged or foreign file and a crowded temporary name do.
#include "race3d/record_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "support/mesh_time_trial_run.h"

namespace {

// Owns one fresh directory per test: mkdtemp makes it and the destructor deletes it with its
// contents when the test's scope ends, even after a failed ASSERT returns early. No test can
// therefore meet records, temporaries or .bad copies left by another.
struct temp_dir {
    std::string path;
    temp_dir() {
        // mkdtemp writes the unique suffix over the six X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char name[] = "/tmp/tova-mesh3d-XXXXXX";
        path = mkdtemp(name);
    }
    ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Opens at the end so that tellg gives the size, then rewinds for a single read. A file that
// cannot be opened gives an empty vector, exactly as a zero-length file does.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Truncates and rewrites an existing file in place, so its inode and permission bits stay as they
// were. The store functions are bypassed, which is how the tests plant damaged contents under a
// record's name.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Tells whether a save replaced a file: saves go through a temporary name, so a new record shows
// up with another inode and an unchanged one means nothing was written. 0 stands for a file that
// is not there.
ino_t inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Keeps only the nine permission bits, so results compare directly with 0600 or 0700. A missing
// file gives 0.
mode_t mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The key of the time trial records. Its first four values reappear in the file name as course
// 300, driver 2, profile 300 and r1; the path test depends on them.
orvane_mesh_compatibility compatibility(uint32_t kart = 0) {
    orvane_mesh_compatibility c{300, 2, 300, 1, 4389, 262144, {}, kart};
    // Byte i is its position within 16 times 0x11: i = 1 gives 17 = 0x11, i = 15 gives 255 = 0xff,
    // and i = 16 starts again at 0x00. Every byte then has two equal hex digits.
    for (int i = 0; i < 32; ++i) c.content_digest[i] = static_cast<uint8_t>((i % 16) * 17);
    return c;
}

// The digest built by compatibility() and cup_key(), in lower case hex as the file names spell it.
// A change to either loop must be repeated here.
constexpr const char* digest_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The cup counterpart of compatibility(): cup 7, class 2, driver 3 and four different courses,
// with the same digest. Only the first three numbers and the digest enter the file name, not the
// course ids.
orvane_mesh_cup_key cup_key() {
    orvane_mesh_cup_key k{7, 2, 3, {300, 301, 302, 303}, {}};
    for (int i = 0; i < 32; ++i) k.content_digest[i] = static_cast<uint8_t>((i % 16) * 17);
    return k;
}

TEST(MeshRecordFiles, PathsSpellTheKeyAndMakeThePrivateFolder) {
    temp_dir dir;
    char path[4096];
    // Kart 0 leaves the kart part out of the name, while kart 5 adds "-kart-5" after the driver.
    const orvane_mesh_compatibility kart0 = compatibility(), kart5 = compatibility(5);
    // The third argument picks the kind of file: 0 gives the .pb name and 1 the .ghost name.
    ASSERT_EQ(orvane_mesh_store_path(dir.path.c_str(), &kart5, 0, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir.path + "/mesh3d/course-300-driver-2-kart-5-profile-300-r1-" + digest_hex + ".pb");
    // Asking for a path already creates the mesh3d folder, open to its owner alone, before any
    // record is saved.
    EXPECT_EQ(mode(dir.path + "/mesh3d"), 0700u);
    ASSERT_EQ(orvane_mesh_store_path(dir.path.c_str(), &kart0, 1, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir.path + "/mesh3d/course-300-driver-2-profile-300-r1-" + digest_hex + ".ghost");
    const orvane_mesh_cup_key key = cup_key();
    ASSERT_EQ(orvane_mesh_cup_store_path(dir.path.c_str(), &key, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir.path + "/mesh3d/cup-7-class-2-driver-3-" + digest_hex + ".cup");

    // Each refused input differs from an accepted one in a single respect. Driver 0 is not a valid
    // key, although kart 0 is.
    orvane_mesh_compatibility no_driver = kart0;
    no_driver.driver = 0;
    orvane_mesh_cup_key repeated = key;
    // The courses become 300, 301, 302, 301; a cup key must name four different ones.
    repeated.courses[3] = 301;
    // A regular file used as the data directory: no mesh3d folder can be made beneath it.
    const std::string file = dir.path + "/plain";
    write_file(file, {1});
    // The calls run while this table is being filled, so the loop below only compares stored
    // results. For the short buffer, the name adds 110 characters to the directory (8 for the
    // folder, 35 for the key, 64 for the digest, 3 for the extension), and 100 bytes beyond the
    // directory cannot hold it.
    const struct {
        const char* what;
        int result;
    } refused[] = {
        {"empty data directory", orvane_mesh_store_path("", &kart0, 0, path, sizeof path)},
        {"invalid record", orvane_mesh_store_path(dir.path.c_str(), &no_driver, 0, path, sizeof path)},
        {"no room for the NUL", orvane_mesh_store_path(dir.path.c_str(), &kart0, 0, path, dir.path.size() + 100)},
        {"the folder is a file", orvane_mesh_store_path(file.c_str(), &kart0, 0, path, sizeof path)},
        {"two equal course ids", orvane_mesh_cup_store_path(dir.path.c_str(), &repeated, path, sizeof path)},
    };
    for (const auto& k : refused) EXPECT_EQ(k.result, 0) << k.what;
}

// Runs a chain of updates on one file, each starting from the record the step before left. Total
// and lap are kept independently, so the stored pair may come from two different runs.
TEST(MeshRecordFiles, PersonalBestsKeepTheBetterTotalAndLap) {
    temp_dir dir;
    const orvane_mesh_compatibility c = compatibility();
    char path[4096];
    ASSERT_EQ(orvane_mesh_store_path(dir.path.c_str(), &c, 0, path, sizeof path), 1);
    orvane_mesh_personal_best best{};
    // Starts at a value no update reports, so the check for 1 below proves that the call wrote it.
    uint32_t improved = 9;
    // The path call made the folder but no file, and a missing record has a status of its own,
    // apart from a damaged one.
    EXPECT_EQ(orvane_mesh_personal_best_load(path, &c, &best), ORVANE_MESH_STORE_NOT_FOUND);
    const orvane_mesh_personal_best first{3000, 900};
    ASSERT_EQ(orvane_mesh_personal_best_update(path, &c, &first, &best, &improved), ORVANE_MESH_STORE_OK);
    EXPECT_EQ(improved, 1u);
    EXPECT_EQ(mode(path), 0600u);
    const std::vector<uint8_t> stored = read_file(path);
    // The layout checked here: 8 bytes of magic at 0, the total at 72, the best lap at 76, and at
    // 80 a 64-bit FNV-1a checksum over the 80 bytes before it, all little-endian.
    ASSERT_EQ(stored.size(), 88u);
    EXPECT_EQ(std::memcmp(stored.data(), "TOVA3PBS", 8), 0);
    EXPECT_EQ(orvane_le32(stored.data() + 72), 3000u);
    EXPECT_EQ(orvane_le64(stored.data() + 80), tova_fnv1a64(stored.data(), 80));

    // The order matters. 3100/850 against 3000/900 improves only the lap and leaves 3000/850;
    // 2900/950 then improves only the total and leaves 2900/850. Either gain sets improved, while
    // equal values are no gain.
    const struct {
        orvane_mesh_personal_best run, expected;
        uint32_t improved;
    } steps[] = {
        {{3100, 850}, {3000, 850}, 1},
        {{3000, 900}, {3000, 850}, 0},
        {{3000, 850}, {3000, 850}, 0},
        {{2900, 950}, {2900, 850}, 1},
        {{2800, 700}, {2800, 700}, 1},
    };
    for (const auto& s : steps) {
        // Taken before the update, because a run that improves nothing must leave the file itself
        // alone, not rewrite it with equal contents.
        const ino_t before = inode(path);
        ASSERT_EQ(orvane_mesh_personal_best_update(path, &c, &s.run, &best, &improved), ORVANE_MESH_STORE_OK);
        EXPECT_EQ(best.total_ticks, s.expected.total_ticks) << s.run.total_ticks << "/" << s.run.best_lap_ticks;
        EXPECT_EQ(best.best_lap_ticks, s.expected.best_lap_ticks) << s.run.total_ticks << "/" << s.run.best_lap_ticks;
        EXPECT_EQ(improved, s.improved);
        if (s.improved == 0) { EXPECT_EQ(inode(path), before) << "no write"; }
        // Loading over best shows that the file holds the merged record, and not just the output
        // argument.
        ASSERT_EQ(orvane_mesh_personal_best_load(path, &c, &best), ORVANE_MESH_STORE_OK);
        EXPECT_EQ(best.total_ticks, s.expected.total_ticks);
    }
    // Runs that no record accepts: a zero total and lap, a lap longer than its whole run, and a
    // total of 216001 ticks.
    const orvane_mesh_personal_best refused[] = {{0, 0}, {100, 101}, {216001, 5}};
    for (const auto& run : refused)
        EXPECT_EQ(orvane_mesh_personal_best_update(path, &c, &run, &best, &improved), ORVANE_MESH_STORE_INVALID);
}

// A damaged file under a record's name would block every later record for its key: it is kept
// aside (a second one never over the first copy) and the new record takes the name.
TEST(MeshRecordFiles, DamagedRecordsOfEachKindAreKeptAsideForTheNewOne) {
    // Puts personal bests, ghosts and cup records through the same damage, save and load cycle,
    // using one pair of closures per kind.
    temp_dir dir;
    const orvane_mesh_compatibility c = compatibility();
    auto course = mesh_tt_course_open();
    ASSERT_TRUE(course->opened);
    const mesh_tt_recording run = mesh_tt_record(*course, false);
    ASSERT_EQ(run.status, 0u);
    const orvane_mesh_cup_key key = cup_key();
    // The seeds for the personal best and the cup are worse than what the save closures store
    // later, so those saves have something to write even over a sound record.
    const orvane_mesh_personal_best seed{3000, 900};
    const orvane_mesh_cup_result first{1, 30, {1000, 1000, 1000, 1000}, {1, 1, 0, 2}};
    orvane_mesh_personal_best best{};
    orvane_mesh_cup_result cup_best{};
    uint32_t improved = 0;
    // Receives the name under which a save put a damaged file aside, or an empty string if it
    // moved nothing.
    char kept[4200];

    // Each kind: a path, a sound file of its own, a save of a new record and a load of it.
    struct kind {
        const char* name;
        std::string path;
        // The bytes of the seed record, from which each damaged version is made afresh.
        std::vector<uint8_t> good;
        std::function<uint32_t()> save;
        std::function<uint32_t()> load;
    };
    // The closures are assigned after all entries exist and reach their path through kinds[0] to
    // kinds[2]. The positions must therefore stay fixed: reordering the entries would pair a
    // closure with another kind's file.
    std::vector<kind> kinds;
    kinds.push_back({"personal best", dir.path + "/best.pb", {}, nullptr, nullptr});
    kinds.push_back({"ghost", dir.path + "/run.ghost", {}, nullptr, nullptr});
    kinds.push_back({"cup record", dir.path + "/cup.cup", {}, nullptr, nullptr});
    kinds[0].save = [&] {
        const orvane_mesh_personal_best faster{1000, 300};
        return orvane_mesh_personal_best_update(kinds[0].path.c_str(), &c, &faster, &best, &improved, kept,
                                                sizeof kept);
    };
    kinds[0].load = [&] { return orvane_mesh_personal_best_load(kinds[0].path.c_str(), &c, &best); };
    // The loaded buffer belongs to the caller and is released with free. Only the status matters
    // here, and free does nothing if the pointer is still null.
    kinds[1].load = [&] {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        const uint32_t status = orvane_mesh_ghost_load(kinds[1].path.c_str(), &course->compatibility, &bytes, &size);
        std::free(bytes);
        return status;
    };
    kinds[1].save = [&] {
        // The host passes what its load found: a file that does not load for this key is damaged.
        const uint32_t found = kinds[1].load();
        // The other two kinds judge the old file inside their update, but the ghost save has to be
        // told. A file for another key counts as damaged too; every other status passes 0, with
        // which a sound ghost is replaced and no copy kept.
        const int damaged = found == ORVANE_MESH_STORE_INVALID || found == ORVANE_MESH_STORE_INCOMPATIBLE;
        return orvane_mesh_ghost_save(kinds[1].path.c_str(), &course->compatibility, run.stream.data(),
                                      run.stream.size(), damaged, kept, sizeof kept);
    };
    kinds[2].save = [&] {
        // Rank 0 beats the seed's rank 1, so this result wins before points or ticks are compared.
        const orvane_mesh_cup_result winner{0, 252, {1, 1, 1, 1}, {0, 0, 0, 0}};
        return orvane_mesh_cup_store_update(kinds[2].path.c_str(), &key, &winner, &cup_best, &improved, kept,
                                            sizeof kept);
    };
    kinds[2].load = [&] { return orvane_mesh_cup_store_load(kinds[2].path.c_str(), &key, &cup_best); };
    ASSERT_EQ(orvane_mesh_personal_best_update(kinds[0].path.c_str(), &c, &seed, &best, &improved), 0u);
    ASSERT_EQ(orvane_mesh_ghost_save(kinds[1].path.c_str(), &course->compatibility, run.stream.data(),
                                     run.stream.size()),
              0u);
    ASSERT_EQ(orvane_mesh_cup_store_update(kinds[2].path.c_str(), &key, &first, &cup_best, &improved), 0u);
    for (kind& k : kinds) k.good = read_file(k.path);

    // 10 << 20 is 10,485,760 bytes, far larger than a sound personal best of 88 or cup record of
    // 128.
    std::vector<uint8_t> junk(10u << 20);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : junk) {
        // A linear congruential generator with a fixed start, so every run writes the same junk.
        // The top byte is used because the low bits of such a generator, taken modulo a power of
        // two, repeat after short periods.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    // Each function gets its own copy of the sound bytes, so damages never add up. The two flips
    // leave a personal best's checksum stale, and the loop below asks only that the load is not
    // OK, not which status it gives.
    const struct {
        const char* what;
        std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
    } damages[] = {
        {"truncated", [](std::vector<uint8_t> b) { b.resize(b.size() / 2); return b; }},
        {"one flipped byte", [](std::vector<uint8_t> b) { b[9] ^= 0x10; return b; }},
        {"zero length", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }},
        {"10 MB of junk", [&](std::vector<uint8_t>) { return junk; }},
        {"a header of other content", [](std::vector<uint8_t> b) { b[17] ^= 1; return b; }},
    };
    for (kind& k : kinds) {
        std::vector<std::vector<uint8_t>> copies;
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(k.name) + ", " + d.what);
            const std::vector<uint8_t> damaged = d.damage(k.good);
            write_file(k.path, damaged);
            // Proves that the damage is noticed; otherwise the save would simply replace a sound
            // record and the name check would test nothing.
            ASSERT_NE(k.load(), ORVANE_MESH_STORE_OK);
            ASSERT_EQ(k.save(), ORVANE_MESH_STORE_OK);
            // Added before the name is worked out, so that size() is the running number of this
            // copy.
            copies.push_back(damaged);
            // The first copy is .bad and later ones count from 2, so five damages end at .bad-5.
            // The numbering starts again for each kind, since the names extend that kind's own
            // path.
            const std::string aside = k.path + (copies.size() == 1 ? ".bad" : ".bad-" + std::to_string(copies.size()));
            EXPECT_EQ(std::string(kept), aside);
            EXPECT_EQ(k.load(), ORVANE_MESH_STORE_OK) << "the new record was not saved";
            EXPECT_EQ(mode(k.path), 0600u);
        }
        // Every damaged file is still there, each under its own name.
        for (size_t i = 0; i < copies.size(); ++i) {
            // Here i counts from 0, so the second copy, at i = 1, is .bad-2. Comparing the
            // contents shows that no later copy overwrote an earlier one.
            const std::string aside = k.path + (i == 0 ? ".bad" : ".bad-" + std::to_string(i + 1));
            EXPECT_EQ(read_file(aside), copies[i]) << k.name << " " << aside;
        }
        // A sound record is replaced in place, with nothing kept aside.
        write_file(k.path, k.good);
        ASSERT_EQ(k.save(), ORVANE_MESH_STORE_OK) << k.name;
        // The buffer still holds the .bad-5 name from the last damaged round, so an empty string
        // proves that the save cleared it.
        EXPECT_STREQ(kept, "") << k.name;

        // What cannot be read at all (here a folder) stays as it is and takes no record.
        std::system(("rm -rf '" + k.path + "' && mkdir '" + k.path + "' && touch '" + k.path + "/keep'").c_str());
        // A folder is neither moved aside nor replaced. The file inside keeps it from being empty,
        // so removing it as an empty folder would not work either.
        EXPECT_EQ(k.save(), ORVANE_MESH_STORE_IO_ERROR) << k.name;
        EXPECT_EQ(read_file(k.path + "/keep"), std::vector<uint8_t>{}) << k.name;
        struct stat st {};
        EXPECT_TRUE(stat(k.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << k.name;
    }
}

// Breaks one part of the personal best's form at a time and checks the load status. A file that is
// malformed gives INVALID; a sound one belonging to another key gives INCOMPATIBLE.
TEST(MeshRecordFiles, PersonalBestFormChecks) {
    temp_dir dir;
    const orvane_mesh_compatibility c = compatibility();
    const std::string path = dir.path + "/best.pb";
    orvane_mesh_personal_best best{};
    uint32_t improved = 0;
    const orvane_mesh_personal_best seed{3000, 900};
    ASSERT_EQ(orvane_mesh_personal_best_update(path.c_str(), &c, &seed, &best, &improved), ORVANE_MESH_STORE_OK);
    const std::vector<uint8_t> good = read_file(path);
    // Applies a change to a fresh copy of the sound file and then renews the checksum. Without
    // that, every case would fail on the checksum and the field checks would go untested.
    const auto with = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        // The checksum sits at a fixed offset, so the 89-byte case still has a correct one and is
        // wrong only in its length.
        orvane_put_le64(b.data() + 80, tova_fnv1a64(b.data(), 80));
        return b;
    };
    orvane_mesh_compatibility other_course = c;
    other_course.course = 301;
    // The limits are tested closely: a lap of 3001 is one tick above the stored total of 3000. The
    // checksum case bypasses the helper and flips a bit in byte 81, inside the stored checksum,
    // leaving the record's fields untouched.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const orvane_mesh_compatibility* key;
        uint32_t status;
    } cases[] = {
        {"89 bytes", with([](auto& b) { b.push_back(0); }), &c, ORVANE_MESH_STORE_INVALID},
        {"total 0", with([](auto& b) { orvane_put_le32(b.data() + 72, 0); }), &c, ORVANE_MESH_STORE_INVALID},
        {"lap above total", with([](auto& b) { orvane_put_le32(b.data() + 76, 3001); }), &c,
         ORVANE_MESH_STORE_INVALID},
        {"a wrong checksum", [&] { auto b = good; b[81] ^= 1; return b; }(), &c, ORVANE_MESH_STORE_INVALID},
        {"version 2", with([](auto& b) { orvane_put_le32(b.data() + 8, 2); }), &c, ORVANE_MESH_STORE_INVALID},
        {"empty", {}, &c, ORVANE_MESH_STORE_INVALID},
        {"another course", good, &other_course, ORVANE_MESH_STORE_INCOMPATIBLE},
    };
    for (const auto& k : cases) {
        write_file(path, k.bytes);
        EXPECT_EQ(orvane_mesh_personal_best_load(path.c_str(), k.key, &best), k.status) << k.what;
    }
}

// Takes a recorded time trial through save and load, then checks that both directions refuse a
// stream that is cut short or made for another key.
TEST(MeshRecordFiles, GhostsAreValidatedCompleteStreams) {
    temp_dir dir;
    auto course = mesh_tt_course_open();
    ASSERT_TRUE(course->opened);
    const mesh_tt_recording run = mesh_tt_record(*course, false);
    ASSERT_EQ(run.status, 0u);
    const std::string path = dir.path + "/run.ghost";
    ASSERT_EQ(orvane_mesh_ghost_save(path.c_str(), &course->compatibility, run.stream.data(), run.stream.size()),
              ORVANE_MESH_STORE_OK);
    EXPECT_EQ(mode(path), 0600u);
    std::vector<uint8_t> expected = run.stream;
    // A ghost file is the replay stream with only its first 8 bytes exchanged; all that follows is
    // stored byte for byte.
    std::memcpy(expected.data(), "TOVA3GHO", 8);
    EXPECT_EQ(read_file(path), expected);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(orvane_mesh_ghost_load(path.c_str(), &course->compatibility, &bytes, &size), ORVANE_MESH_STORE_OK);
    // The load hands the file back unchanged, with the ghost magic still in front and not the
    // replay's.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);
    std::free(bytes);

    // The same course at the next revision. The stream is sound, so the answer is INCOMPATIBLE and
    // not INVALID, and the save checks the stream against its key just as the load does.
    orvane_mesh_compatibility revised = course->compatibility;
    revised.revision += 1;
    EXPECT_EQ(orvane_mesh_ghost_load(path.c_str(), &revised, &bytes, &size), ORVANE_MESH_STORE_INCOMPATIBLE);
    EXPECT_EQ(orvane_mesh_ghost_save(path.c_str(), &revised, run.stream.data(), run.stream.size()),
              ORVANE_MESH_STORE_INCOMPATIBLE);
    // A sound replay stream saved under a ghost's name is not a ghost.
    write_file(path, run.stream);
    EXPECT_EQ(orvane_mesh_ghost_load(path.c_str(), &course->compatibility, &bytes, &size), ORVANE_MESH_STORE_INVALID);
    // One missing last byte is enough: the load refuses it as a file and the save refuses it as a
    // stream.
    std::vector<uint8_t> cut = expected;
    cut.resize(cut.size() - 1);
    write_file(path, cut);
    EXPECT_EQ(orvane_mesh_ghost_load(path.c_str(), &course->compatibility, &bytes, &size), ORVANE_MESH_STORE_INVALID);
    EXPECT_EQ(orvane_mesh_ghost_save(path.c_str(), &course->compatibility, cut.data(), cut.size()),
              ORVANE_MESH_STORE_INVALID);
    EXPECT_EQ(read_file(path), cut);
    EXPECT_EQ(orvane_mesh_ghost_load((dir.path + "/none.ghost").c_str(), &course->compatibility, &bytes, &size),
              ORVANE_MESH_STORE_NOT_FOUND);
}

// Unlike a personal best, a cup record is replaced as a whole or not at all; nothing is merged
// from two results.
TEST(MeshRecordFiles, CupRecordsKeepTheBetterResult) {
    temp_dir dir;
    const orvane_mesh_cup_key key = cup_key();
    const std::string path = dir.path + "/cup.cup";
    orvane_mesh_cup_result best{};
    uint32_t improved = 0;
    const orvane_mesh_cup_result first{1, 30, {1000, 1000, 1000, 1000}, {1, 1, 0, 2}};
    ASSERT_EQ(orvane_mesh_cup_store_update(path.c_str(), &key, &first, &best, &improved), ORVANE_MESH_STORE_OK);
    EXPECT_EQ(improved, 1u);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(read_file(path).size(), 128u);
    // Rank decides first (lower is better), then points (higher), then the sum of the four tick
    // counts (lower). Each step makes the lesser criteria point the other way where it can: rank 2
    // loses despite 40 points, 31 points win with 8000 ticks against 3999, and rank 0 wins with 10
    // points. Sums of 4001 and 3999 against 4000 test the tie-break by one tick.
    const struct {
        const char* what;
        orvane_mesh_cup_result run;
        uint32_t improved;
    } steps[] = {
        {"the same result", first, 0},
        {"a worse rank", {2, 40, {900, 900, 900, 900}, {0, 0, 0, 0}}, 0},
        {"fewer points", {1, 29, {900, 900, 900, 900}, {0, 0, 0, 0}}, 0},
        {"a larger tick sum", {1, 30, {1000, 1000, 1000, 1001}, {0, 0, 0, 0}}, 0},
        {"a smaller tick sum", {1, 30, {1000, 1000, 1000, 999}, {3, 3, 3, 3}}, 1},
        {"more points", {1, 31, {2000, 2000, 2000, 2000}, {0, 0, 0, 0}}, 1},
        {"a better rank", {0, 10, {5000, 5000, 5000, 5000}, {3, 3, 3, 3}}, 1},
    };
    // The expected record, carried from step to step: the later cases are judged against the last
    // winner, not against the first result.
    orvane_mesh_cup_result kept = first;
    for (const auto& s : steps) {
        const ino_t before = inode(path);
        ASSERT_EQ(orvane_mesh_cup_store_update(path.c_str(), &key, &s.run, &best, &improved), ORVANE_MESH_STORE_OK)
            << s.what;
        EXPECT_EQ(improved, s.improved) << s.what;
        if (s.improved) kept = s.run;
        else EXPECT_EQ(inode(path), before) << s.what;
        // Compares the whole structure, including the last four values, which take no part in the
        // ranking yet must come from the same result as the rest.
        EXPECT_EQ(std::memcmp(&best, &kept, sizeof best), 0) << s.what;
        orvane_mesh_cup_result loaded{};
        ASSERT_EQ(orvane_mesh_cup_store_load(path.c_str(), &key, &loaded), ORVANE_MESH_STORE_OK);
        EXPECT_EQ(std::memcmp(&loaded, &kept, sizeof loaded), 0) << s.what;
    }
    // Two kinds of wrong key: another driver is a valid key that does not fit this file, so
    // INCOMPATIBLE; a repeated course makes the key itself INVALID, for load and update alike.
    orvane_mesh_cup_key other = key;
    other.driver = 4;
    orvane_mesh_cup_key repeated = key;
    repeated.courses[1] = 300;
    EXPECT_EQ(orvane_mesh_cup_store_load(path.c_str(), &other, &best), ORVANE_MESH_STORE_INCOMPATIBLE);
    EXPECT_EQ(orvane_mesh_cup_store_load(path.c_str(), &repeated, &best), ORVANE_MESH_STORE_INVALID);
    EXPECT_EQ(orvane_mesh_cup_store_update(path.c_str(), &repeated, &first, &best, &improved),
              ORVANE_MESH_STORE_INVALID);
    const orvane_mesh_cup_result bad{8, 0, {1, 1, 1, 1}, {0, 0, 0, 0}};
    EXPECT_EQ(orvane_mesh_cup_store_update(path.c_str(), &key, &bad, &best, &improved), ORVANE_MESH_STORE_INVALID);
    // A damaged record is reported by the load, and kept aside by the next update.
    std::vector<uint8_t> damaged = read_file(path);
    // One changed bit, with nothing else in the file adjusted to match.
    damaged[30] ^= 1;
    write_file(path, damaged);
    EXPECT_EQ(orvane_mesh_cup_store_load(path.c_str(), &key, &best), ORVANE_MESH_STORE_INVALID);
    const orvane_mesh_cup_result winner{0, 252, {1, 1, 1, 1}, {0, 0, 0, 0}};
    // The buffer for the kept name is left out here; the damaged file is put aside all the same.
    EXPECT_EQ(orvane_mesh_cup_store_update(path.c_str(), &key, &winner, &best, &improved), ORVANE_MESH_STORE_OK);
    EXPECT_EQ(read_file(path + ".bad"), damaged);
    EXPECT_STREQ(orvane_mesh_cup_store_status_name(ORVANE_MESH_STORE_INVALID), "invalid cup record");
    // A number outside the known statuses still gives a printable text. The cup function also has
    // its own wording, apart from the names of the general store function.
    EXPECT_STREQ(orvane_mesh_cup_store_status_name(5), "unknown cup record status");
    EXPECT_STREQ(orvane_mesh_store_status_name(ORVANE_MESH_STORE_NOT_FOUND), "not_found");
}

// A save writes to path.tmp-, the process id and a number from 0 to 31. With all of these taken it
// gives up with an I/O error instead of reusing a name it did not create.
TEST(MeshRecordFiles, ThirtyTwoTakenTemporariesFailWithTheTargetIntact) {
    temp_dir dir;
    const orvane_mesh_compatibility c = compatibility();
    const std::string path = dir.path + "/best.pb";
    orvane_mesh_personal_best best{};
    uint32_t improved = 0;
    // The second run must be better than the first: a run that improves nothing would return OK
    // without needing a temporary at all.
    const orvane_mesh_personal_best slow{3000, 900}, fast{2000, 600};
    ASSERT_EQ(orvane_mesh_personal_best_update(path.c_str(), &c, &slow, &best, &improved), ORVANE_MESH_STORE_OK);
    const std::vector<uint8_t> before = read_file(path);
    for (unsigned i = 0; i < 32; ++i)
        write_file(path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(i), {0x42});
    EXPECT_EQ(orvane_mesh_personal_best_update(path.c_str(), &c, &fast, &best, &improved), ORVANE_MESH_STORE_IO_ERROR);
    EXPECT_EQ(read_file(path), before);
    // The foreign temporaries are neither overwritten nor removed by the failed save; the last of
    // them stands for the rest.
    EXPECT_EQ(read_file(path + ".tmp-" + std::to_string(getpid()) + "-31"), std::vector<uint8_t>{0x42});
    const orvane_mesh_cup_key key = cup_key();
    const std::string cup = dir.path + "/cup.cup";
    for (unsigned i = 0; i < 32; ++i)
        write_file(cup + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(i), {0x42});
    const orvane_mesh_cup_result result{0, 1, {1, 1, 1, 1}, {0, 0, 0, 0}};
    orvane_mesh_cup_result cup_best{};
    EXPECT_EQ(orvane_mesh_cup_store_update(cup.c_str(), &key, &result, &cup_best, &improved),
              ORVANE_MESH_STORE_IO_ERROR);
    // Inode 0 means no file: this cup had no record before, and the failure must not leave a
    // partial one under its name.
    EXPECT_EQ(inode(cup), 0u);
    // One free name is enough.
    std::remove((path + ".tmp-" + std::to_string(getpid()) + "-17").c_str());
    // Number 17 lies in the middle, so the save has to get past taken names instead of failing at
    // the first.
    EXPECT_EQ(orvane_mesh_personal_best_update(path.c_str(), &c, &fast, &best, &improved), ORVANE_MESH_STORE_OK);
    EXPECT_EQ(best.total_ticks, 2000u);
}

}  // namespace
