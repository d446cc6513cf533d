/*
 * Checks the ghost file format byte by byte and the three ways of writing it. Update replaces a
 * valid ghost only with a faster one, save overwrites a valid one whatever its time, and both
 * first move aside a file that is damaged or belongs to another key or other mods; replace
 * overwrites outright. Most tests write a good file, change some bytes or the expected key, and
 * then look at the status and at what is left on disk. The current mod identity is shared state
 * that saving writes and loading compares. The last test steps the save prompt, which works on
 * button presses and touches no file.
 */
#include "hosts/ghost_store.h"

#include <gtest/gtest.h>

#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "record_files_kit.h"

namespace {

using namespace record_kit;

constexpr auto OK = ORVANE_TIME_TRIAL_STORE_OK;
constexpr auto MISSING = ORVANE_TIME_TRIAL_STORE_MISSING;
constexpr auto INVALID = ORVANE_TIME_TRIAL_STORE_INVALID;
constexpr auto IO_ERROR = ORVANE_TIME_TRIAL_STORE_IO_ERROR;
constexpr auto INCOMPATIBLE = ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE;

// Compares the whole record, stream included, and not just the fields that have accessors.
std::vector<uint8_t> record_bytes(const orvane_time_trial_ghost_record& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(p, p + sizeof r);
}

TEST(GhostStore, SaveThenLoadAndInspectGiveTheSameRecordAndHeader) {
    temp_dir dir;
    identity_scope scope;
    const std::string path = dir.file("course-7-solo.ghost");
    const auto k = key(7, 3);
    const auto candidate = ghost(7, 3, 1234, 9);
    orvane_time_trial_ghost_record stored;
    ASSERT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, candidate.get(), &stored), OK);
    EXPECT_EQ(record_bytes(stored), record_bytes(*candidate));

    const auto file = read_bytes(path);
    // The header takes 96 bytes: magic, version at 8, file size at 12, key words from 16, digest
    // from 48 to 79, then record size, record hash, identity length and identity hash. With the
    // 4096-byte record that makes 4192.
    ASSERT_EQ(file.size(), 4192u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "TOVAGH01");
    EXPECT_EQ(orvane_le32(&file[8]), 1u);
    EXPECT_EQ(orvane_le32(&file[12]), 4192u);
    EXPECT_EQ(orvane_le32(&file[16]), 7u);
    // Word 6 of the key, at 16 + 4 * 6 = 40, holds the driver.
    EXPECT_EQ(orvane_le32(&file[16 + 24]), 3u);
    EXPECT_EQ(file[48], 0xC0);
    EXPECT_EQ(orvane_le32(&file[80]), 4096u);
    EXPECT_EQ(orvane_le32(&file[84]), tova_fnv1a32(candidate.get(), 4096));
    // Without mods the version is 1 and both identity fields must be zero; the damage cases below
    // rely on this.
    EXPECT_EQ(orvane_le32(&file[88]), 0u);
    EXPECT_EQ(orvane_le32(&file[92]), 0u);

    orvane_time_trial_ghost_record loaded;
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &loaded), OK);
    EXPECT_EQ(record_bytes(loaded), record_bytes(*candidate));
    orvane_time_trial_ghost_info info;
    orvane_time_trial_ghost_record inspected;
    EXPECT_EQ(orvane_time_trial_ghost_store_inspect(path.c_str(), &info, &inspected), OK);
    EXPECT_EQ(record_bytes(inspected), record_bytes(*candidate));
    EXPECT_EQ(info.key.words[6], 3u);
    // The roster driver, 9, comes from the record and is separate from driver 3 in the key, so the
    // two differ here on purpose.
    EXPECT_EQ(info.roster_driver, 9u);

    // Another driver of the same course loads it: word 6 is not compared.
    const auto other_driver = key(7, 5);
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &other_driver, &loaded), OK);
    EXPECT_EQ(orvane_time_trial_ghost_store_load(dir.file("none.ghost").c_str(), &k, &loaded), MISSING);
}

TEST(GhostStore, ModsMakeVersionTwoWithTheIdentityText) {
    temp_dir dir;
    identity_scope scope;
    const orvane_mod_identity mods = one_mod();
    // Save takes no mods argument: it reads the current identity, which must be set before the
    // call.
    orvane_mod_identity_set_current(&mods);
    const std::string path = dir.file("g.ghost");
    const auto k = key(7, 0);
    orvane_time_trial_ghost_record stored;
    ASSERT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 0, 500).get(), &stored), OK);
    const auto file = read_bytes(path);
    const std::string text = "MODS1 1 1 cool 1.0.0 0102030405060708";
    // The text follows the record without a terminator: 37 characters, so the file has 4192 + 37 =
    // 4229 bytes. Its length and hash have their own header fields, and the hash at 84 covers the
    // record alone.
    ASSERT_EQ(file.size(), 4192u + text.size());
    EXPECT_EQ(orvane_le32(&file[8]), 2u);
    EXPECT_EQ(orvane_le32(&file[88]), text.size());
    EXPECT_EQ(orvane_le32(&file[92]), tova_fnv1a32(text.data(), text.size()));
    EXPECT_EQ(std::string(file.begin() + 4192, file.end()), text);
    orvane_mod_identity read{};
    EXPECT_EQ(orvane_time_trial_ghost_store_mods(path.c_str(), &read), OK);
    EXPECT_EQ(orvane_mod_identity_equal(&read, &mods), 1);
}

TEST(GhostStore, DamagedFilesAreInvalid) {
    temp_dir dir;
    identity_scope scope;
    const auto k = key(7, 3);
    const orvane_mod_identity mods = one_mod();
    auto image = std::make_unique<uint8_t[]>(ORVANE_GHOST_FILE_READ_LIMIT);
    const size_t v2_size = orvane_time_trial_ghost_file_build(&k, ghost(7, 3, 900).get(), &mods, image.get());
    // Both images are built in the same buffer, so this one has to be copied out before the next
    // build overwrites it.
    const std::vector<uint8_t> v2(image.get(), image.get() + v2_size);
    const size_t v1_size = orvane_time_trial_ghost_file_build(&k, ghost(7, 3, 900).get(), nullptr, image.get());
    const std::vector<uint8_t> v1(image.get(), image.get() + v1_size);

    // A named way to make one bad file. Each call works on a fresh copy, so damage from one case
    // never reaches the next.
    struct damage {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
    };
    // Most cases change one thing in a good image. The record and identity bytes fail their
    // hashes; the version and identity cases break the rule that version 1 has no identity and
    // version 2 has one; the 8289-byte case pads with zeros, so the header stays right and the
    // length is wrong.
    const damage cases[] = {
        {"record byte", [&] { auto b = v1; b[96 + 200] ^= 1; return b; }},
        {"identity byte", [&] { auto b = v2; b[4192 + 3] ^= 1; return b; }},
        {"magic byte", [&] { auto b = v1; b[3] ^= 1; return b; }},
        {"file size field", [&] { auto b = v1; b[12] ^= 1; return b; }},
        {"4191 bytes", [&] { auto b = v1; b.pop_back(); return b; }},
        {"8289 bytes", [&] { auto b = v1; b.resize(8289); return b; }},
        {"v2 with identity length 0", [&] { auto b = v1; b[8] = 2; return b; }},
        {"v1 with identity hash", [&] { auto b = v1; b[92] = 1; return b; }},
        {"version 3", [&] { auto b = v1; b[8] = 3; return b; }},
        {"header driver 3, record driver 4",
         [&] {
             // The drivers are made to differ before the build, since flipping a record byte
             // afterwards would already fail the record hash and never reach the comparison of
             // header and record.
             const auto k4 = key(7, 3);
             auto r = ghost(7, 4, 900);
             std::vector<uint8_t> b(ORVANE_GHOST_FILE_READ_LIMIT);
             orvane_time_trial_ghost_file_build(&k4, r.get(), nullptr, b.data());
             // The buffer has the size of the read limit; without this cut the bytes after the
             // record would make the length wrong as well.
             b.resize(4192);
             return b;
         }},
        {"record of another course",
         [&] {
             // The record says course 8 and the key course 7. Inspect is given no key to compare
             // with, so the file has to be judged by its own two halves.
             auto r = ghost(8, 3, 900);
             std::vector<uint8_t> b(ORVANE_GHOST_FILE_READ_LIMIT);
             orvane_time_trial_ghost_file_build(&k, r.get(), nullptr, b.data());
             b.resize(4192);
             return b;
         }},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.ghost");
        write_bytes(path, c.make());
        orvane_time_trial_ghost_record out;
        orvane_time_trial_ghost_info info;
        EXPECT_EQ(orvane_time_trial_ghost_store_inspect(path.c_str(), &info, &out), INVALID) << c.name;
        // Modes 0 and 1 keep it aside as "bad.ghost.bad" (one line) and save the new ghost; mode 2
        // overwrites it.
        const auto before = read_bytes(path);
        // Frees the name for each case. With an older ".bad" in place the file would go to a
        // numbered name, and the expected line would not match.
        std::remove((path + ".bad").c_str());
        // Neither 0 nor 1, so the check below passes only if update sets it.
        uint32_t saved = 7;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_time_trial_ghost_store_update(path.c_str(), &k, ghost(7, 3, 100).get(), &out, &saved), OK)
            << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "record file " + path + " was damaged; kept as " + path + ".bad\n");
        EXPECT_EQ(saved, 1u);
        EXPECT_EQ(read_bytes(path + ".bad"), before) << c.name;
        EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), OK) << c.name;
        // Puts the damaged bytes back, because update has just replaced them with a good ghost.
        write_bytes(path, before);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 3, 100).get(), &out), OK);
        // The ".bad" from the update is still there, so this file goes to another name; the test
        // asks only that a line was printed.
        EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
        EXPECT_EQ(orvane_time_trial_ghost_store_inspect(path.c_str(), &info, &out), OK) << c.name;
        write_bytes(path, before);
        EXPECT_EQ(orvane_time_trial_ghost_store_replace(path.c_str(), &k, ghost(7, 3, 100).get(), &out), OK);
        EXPECT_EQ(orvane_time_trial_ghost_store_inspect(path.c_str(), &info, &out), OK) << c.name;
    }
    // A damaged ghost whose replacement cannot be written (a full disk) stays where it was.
    const std::string path = dir.file("full.ghost");
    const auto damaged = cases[0].make();
    write_bytes(path, damaged);
    // The limit of 1000 bytes is below the 4192 the file needs, so the write stops partway.
    const int full = run_with_file_limit(1000, [&] {
        orvane_time_trial_ghost_record o;
        return static_cast<int>(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 3, 5).get(), &o));
    });
    EXPECT_EQ(full, static_cast<int>(IO_ERROR));
    // The old file may be moved aside only once the new one is completely written. If it moved
    // first, a full disk would leave the course with no file under its name.
    EXPECT_EQ(read_bytes(path), damaged);
    EXPECT_FALSE(exists(path + ".bad"));
    EXPECT_FALSE(exists(path + ".tmp"));
}

TEST(GhostStore, OtherCourseContentOrModsAreIncompatibleAndOnlyModsAreExplained) {
    temp_dir dir;
    identity_scope scope;
    const auto k = key(7, 0);
    const std::string path = dir.file("g.ghost");
    orvane_time_trial_ghost_record out;
    ASSERT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 0, 600).get(), &out), OK);

    // One bit in a key word or in the last digest byte is enough to refuse the file, which itself
    // is well formed and therefore not INVALID.
    auto other_word = k;
    other_word.words[2] ^= 1;
    auto other_digest = k;
    other_digest.content_digest[31] ^= 1;
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &other_word, &out), INCOMPATIBLE);
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &other_digest, &out), INCOMPATIBLE);
    // Starts non-empty, so the check for "" proves that the call clears the buffer even when it
    // has nothing to explain.
    char text[256] = "x";
    // The call gets a path and no key, so it can compare mods but not courses or content. Here
    // neither side has mods, and the answer is 0.
    EXPECT_EQ(orvane_time_trial_ghost_store_describe_refusal(path.c_str(), text, sizeof text), 0);
    EXPECT_STREQ(text, "");

    const orvane_mod_identity mods = one_mod();
    orvane_mod_identity_set_current(&mods);
    // The file has not changed; enabling a mod afterwards is enough to make it incompatible.
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), INCOMPATIBLE);
    ASSERT_EQ(orvane_time_trial_ghost_store_describe_refusal(path.c_str(), text, sizeof text), 1);
    EXPECT_STREQ(text, "recorded with mods [none]; enabled mods [cool 1.0.0]");
    // Room for 11 characters and the terminator: the text is cut to "recorded wi", stays
    // terminated, and the result is still 1.
    char small[12];
    EXPECT_EQ(orvane_time_trial_ghost_store_describe_refusal(path.c_str(), small, sizeof small), 1);
    EXPECT_STREQ(small, "recorded wi");

    // Mode 2 replaces an incompatible file outright.
    EXPECT_EQ(orvane_time_trial_ghost_store_replace(path.c_str(), &k, ghost(7, 0, 10).get(), &out), OK);
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), OK);
    EXPECT_FALSE(exists(path + ".bad"));
}

// A file whose key or mods are not the ones its name carries is damaged for that name: it would
// refuse every new ghost of the course. Modes 0 and 1 keep it aside under the first free
// "<path>.bad[-n]" with the line that names it, and save the new ghost, even a slower one.
TEST(GhostStore, AGhostWhoseKeyDiffersIsKeptAsideAndTheNewOneSaved) {
    temp_dir dir;
    identity_scope scope;
    const auto k = key(7, 0);
    const std::string path = dir.file("g.ghost");
    orvane_time_trial_ghost_record out;
    const struct {
        const char* what;
        size_t offset;  // the file byte changed: a key word, the content digest
        bool update;
    } cases[] = {
        {"a key word", 16 + 4 * 2, true},
        {"the content digest", 48 + 31, false},
        {"the course word", 16, true},
    };
    // Counts the files kept aside. They are left in the folder from case to case, so the names run
    // ".bad", ".bad-2", ".bad-3".
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replace puts a good ghost back without keeping anything aside, so the numbering moves on
        // by exactly one in each case.
        ASSERT_EQ(orvane_time_trial_ghost_store_replace(path.c_str(), &k, ghost(7, 0, 600).get(), &out), OK);
        auto bytes = read_bytes(path);
        // The record hash does not cover the key, so the file stays well formed. For the course
        // word, 7 ^ 1 = 6 also disagrees with the record, yet load reports INCOMPATIBLE: the
        // comparison with the requested key decides.
        bytes[c.offset] ^= 1;
        write_bytes(path, bytes);
        ASSERT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), INCOMPATIBLE);
        ++kept;
        const std::string aside = path + ".bad" + (kept == 1 ? std::string() : "-" + std::to_string(kept));
        testing::internal::CaptureStderr();
        uint32_t saved = 0;
        const auto status =
            c.update ? orvane_time_trial_ghost_store_update(path.c_str(), &k, ghost(7, 0, 900).get(), &out, &saved)
                     : orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 0, 900).get(), &out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "record file " + path + " was damaged; kept as " + aside + "\n");
        EXPECT_EQ(status, OK);
        if (c.update) EXPECT_EQ(saved, 1u);
        EXPECT_EQ(read_bytes(aside), bytes);
        ASSERT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), OK);
        // 900 is slower than the 600 written before. A file kept aside takes no part in the
        // comparison of times, not even for update.
        EXPECT_EQ(orvane_time_trial_ghost_record_time(&out), 900u);
    }
    // Other mods than the name carries: the same.
    const orvane_mod_identity mods = one_mod();
    orvane_mod_identity_set_current(&mods);
    ASSERT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), INCOMPATIBLE);
    EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 0, 10).get(), &out), OK);
    // Three files were kept aside in the loop, so this one is the fourth.
    EXPECT_TRUE(exists(path + ".bad-4"));
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), OK);
}

TEST(GhostStore, UpdateKeepsTheFasterGhost) {
    temp_dir dir;
    const auto k = key(7, 0);
    const std::string path = dir.file("g.ghost");
    orvane_time_trial_ghost_record out;
    uint32_t saved = 0;
    // With no file at the path there is nothing to beat, so any valid ghost is saved.
    ASSERT_EQ(orvane_time_trial_ghost_store_update(path.c_str(), &k, ghost(7, 0, 600).get(), &out, &saved), OK);
    EXPECT_EQ(saved, 1u);
    // An equal time is not faster, so the stored ghost stays. Roster driver 5 marks the new
    // candidate, which shows below whose record was returned.
    EXPECT_EQ(orvane_time_trial_ghost_store_update(path.c_str(), &k, ghost(7, 0, 600, 5).get(), &out, &saved), OK);
    EXPECT_EQ(saved, 0u);
    EXPECT_EQ(orvane_time_trial_ghost_record_roster_driver(&out), 0u);  // the stored one came back
    // One tick less is enough, and the output then holds the new ghost.
    EXPECT_EQ(orvane_time_trial_ghost_store_update(path.c_str(), &k, ghost(7, 0, 599).get(), &out, &saved), OK);
    EXPECT_EQ(saved, 1u);
    EXPECT_EQ(orvane_time_trial_ghost_record_time(&out), 599u);
    // Mode 1 overwrites a faster valid ghost.
    EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 0, 900).get(), &out), OK);
    EXPECT_EQ(orvane_time_trial_ghost_store_load(path.c_str(), &k, &out), OK);
    EXPECT_EQ(orvane_time_trial_ghost_record_time(&out), 900u);
}

TEST(GhostStore, BadCandidatesAreRefused) {
    temp_dir dir;
    const std::string path = dir.file("g.ghost");
    orvane_time_trial_ghost_record out;
    const auto k = key(7, 2);
    auto big_course = key(300, 2);
    auto big_driver = key(7, 8);
    // A time of 0 is no finished run. The next two candidates have a course or a driver that
    // differs from the key.
    EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 2, 0).get(), &out), INVALID);
    EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(8, 2, 10).get(), &out), INVALID);
    EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 3, 10).get(), &out), INVALID);
    // 300 - 256 = 44, so a course cut to one byte would match this record. The range of the full
    // number has to be checked first.
    EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &big_course, ghost(44, 2, 10).get(), &out), INVALID);
    // The same trap for the driver: 8 cut to three bits is 0, the driver in the record.
    EXPECT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &big_driver, ghost(7, 0, 10).get(), &out), INVALID);
    EXPECT_EQ(orvane_time_trial_ghost_store_save(nullptr, &k, ghost(7, 2, 10).get(), &out), INVALID);
    EXPECT_FALSE(exists(path));
}

TEST(GhostStore, FailedWritesKeepTheOldFileAndLeaveNoTemporary) {
    temp_dir dir;
    const auto k = key(7, 0);
    orvane_time_trial_ghost_record out;

    // The target is a directory: the rename fails.
    const std::string dir_target = dir.file("dir.ghost");
    ::mkdir(dir_target.c_str(), 0755);
    // A file cannot be renamed over a directory, so this fails after the temporary has been
    // written, and that temporary must then be removed.
    EXPECT_EQ(orvane_time_trial_ghost_store_replace(dir_target.c_str(), &k, ghost(7, 0, 10).get(), &out), IO_ERROR);
    EXPECT_FALSE(exists(dir_target + ".tmp"));

    // A file-size limit below the file: the write fails.
    const std::string path = dir.file("g.ghost");
    ASSERT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 0, 600).get(), &out), OK);
    const auto before = read_bytes(path);
    const int result = run_with_file_limit(1000, [&] {
        orvane_time_trial_ghost_record o;
        return static_cast<int>(orvane_time_trial_ghost_store_save(path.c_str(), &k, ghost(7, 0, 5).get(), &o));
    });
    EXPECT_EQ(result, 3);
    // Save would overwrite the 600 whatever the new time, so unchanged bytes can only come from
    // the failed write. This holds because the new content goes to a temporary name first and
    // takes over the real one last.
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_FALSE(exists(path + ".tmp"));
}

TEST(GhostSavePrompt, Steps) {
    using P = orvane_time_trial_ghost_save_prompt;
    // The result tells the caller what to do: 0 nothing, 1 save, 2 erase the chosen ghost, 3 leave
    // the prompt. A null prompt gives 0.
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(nullptr, ORVANE_BUTTON_A), 0);

    P p{};  // ready: A opens the question on "no"
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&p, ORVANE_BUTTON_A), 0);
    EXPECT_EQ(p.confirm_open, 1);
    EXPECT_EQ(p.confirm_yes, 0);
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&p, ORVANE_BUTTON_LEFT | ORVANE_BUTTON_RIGHT), 0);
    EXPECT_EQ(p.confirm_yes, 1);  // RIGHT wins
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&p, ORVANE_BUTTON_A), 1);
    EXPECT_EQ(p.confirm_open, 0);
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&p, ORVANE_BUTTON_B), 3);

    P no{};
    orvane_time_trial_ghost_save_tick(&no, ORVANE_BUTTON_A);
    // The question opens on "no", so pressing A twice by accident saves nothing.
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&no, ORVANE_BUTTON_A), 0);  // "no" closes without saving
    EXPECT_EQ(no.confirm_open, 0);

    P saved{};
    saved.status = 4;  // after a save A is inert
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&saved, ORVANE_BUTTON_A), 0);
    EXPECT_EQ(saved.confirm_open, 0);

    P full{};
    // Status 2 is also the query's answer for a full library. A then opens the list of ghosts to
    // erase in place of the save question.
    full.status = 2;
    full.stored_count = 3;
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&full, ORVANE_BUTTON_A), 0);
    EXPECT_EQ(full.erase_list_open, 1);
    EXPECT_EQ(full.confirm_open, 0);
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&full, ORVANE_BUTTON_UP), 0);
    EXPECT_EQ(full.erase_cursor, 2);  // UP on the first of three goes to the third
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&full, ORVANE_BUTTON_A), 0);
    EXPECT_EQ(full.confirm_open, 1);
    orvane_time_trial_ghost_save_tick(&full, ORVANE_BUTTON_RIGHT);
    // The same question confirmed while the list is open gives 2 and not 1.
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&full, ORVANE_BUTTON_A), 2);
    // Confirming left the list open, so B closes that first; leaving with 3 would take another
    // press.
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&full, ORVANE_BUTTON_B), 0);  // closes the list
    EXPECT_EQ(full.erase_list_open, 0);

    P many{};
    many.erase_list_open = 1;
    many.stored_count = 14;
    // The cursor runs over the smaller of 14 and 10 entries: nine presses reach index 9 and the
    // tenth wraps to 0.
    for (int i = 0; i < 10; ++i) orvane_time_trial_ghost_save_tick(&many, ORVANE_BUTTON_DOWN);
    EXPECT_EQ(many.erase_cursor, 0);  // only ten entries cycle
    many.stored_count = 0;
    // With nothing left to erase the tick closes the list, as there is no entry for the cursor to
    // stand on.
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&many, ORVANE_BUTTON_DOWN), 0);
    EXPECT_EQ(many.erase_list_open, 0);

    P both{};
    both.status = 2;
    both.stored_count = 2;
    // Both buttons act in one tick: A opens the list, and B still returns 3 because the list was
    // closed when the tick began.
    EXPECT_EQ(orvane_time_trial_ghost_save_tick(&both, ORVANE_BUTTON_A | ORVANE_BUTTON_B), 3);
    EXPECT_EQ(both.erase_list_open, 1);
}

}  // namespace
