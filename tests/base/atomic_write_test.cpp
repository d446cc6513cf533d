/*
 * Exercises atomic file writes, which put the bytes in a temporary file and then rename it over
 * the target. Each test works in a fresh folder, provokes success or one kind of failure, and then
 * reads the folder back. The common rule is that a failed call leaves the old target as it was and
 * removes the temporary it made, but does not touch one that belongs to another writer. The
 * checked form adds a callback before the rename, and the pair form extends the rule to two files.
 */
#include "base/atomic_write.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, because mkdtemp replaces the X characters in place with the
        // name it created.
        char pattern[] = "/tmp/tova-atomic-write-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    static void put(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

    static std::string get(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static bool exists(const std::string& p) {
        struct stat info;
        // lstat does not follow links, so even a dangling symbolic link left behind counts as
        // existing.
        return lstat(p.c_str(), &info) == 0;
    }

    std::string dir_;
};

TEST_F(AtomicWrite, CreatesAndReplacesThroughTheTemporaryName) {
    const std::string target = path("settings.cfg");
    const std::string temp = path("settings.cfg.tmp");

    ASSERT_EQ(orvane_atomic_write(target.c_str(), temp.c_str(), "first", 5), ORVANE_ATOMIC_WRITE_OK);
    EXPECT_EQ(get(target), "first");
    EXPECT_FALSE(exists(temp));

    // A stale, longer temporary left by an earlier crash is truncated, not appended to.
    put(temp, "stale leftovers from a crash");
    // This form takes no temporary name and uses the target name plus .tmp, which is why the stale
    // file planted above is the one it overwrites and renames away.
    ASSERT_EQ(orvane_atomic_write_tmp(target.c_str(), "second", 6), ORVANE_ATOMIC_WRITE_OK);
    EXPECT_EQ(get(target), "second");
    EXPECT_FALSE(exists(temp));

    // Null data is valid when the size is 0 and leaves an empty target; with size 1 it is an
    // invalid argument.
    ASSERT_EQ(orvane_atomic_write_tmp(target.c_str(), nullptr, 0), ORVANE_ATOMIC_WRITE_OK);
    EXPECT_TRUE(exists(target));
    EXPECT_EQ(get(target), "");
}

TEST_F(AtomicWrite, ExclusiveCreationLeavesSomeoneElsesTemporaryAlone) {
    const std::string target = path("mod.zip");
    const std::string temp = path("mod.zip.install-0.tmp");
    put(target, "old archive");
    put(temp, "another writer's data");

    EXPECT_EQ(orvane_atomic_write(target.c_str(), temp.c_str(), "new", 3, ORVANE_ATOMIC_WRITE_EXCLUSIVE),
              ORVANE_ATOMIC_WRITE_TEMP_EXISTS);
    EXPECT_EQ(get(temp), "another writer's data");
    EXPECT_EQ(get(target), "old archive");

    const std::string free_name = path("mod.zip.install-1.tmp");
    ASSERT_EQ(orvane_atomic_write(target.c_str(), free_name.c_str(), "new", 3,
                                  ORVANE_ATOMIC_WRITE_EXCLUSIVE | ORVANE_ATOMIC_WRITE_PRIVATE),
              ORVANE_ATOMIC_WRITE_OK);
    EXPECT_EQ(get(target), "new");
    EXPECT_FALSE(exists(free_name));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The rename carries the temporary's mode to the target, so the private flag shows up here as
    // 0600 even though the old target was created with default permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AtomicWrite, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    const std::string target = path("records.pb");
    const std::string temp = path("records.pb.tmp");
    put(target, "old records");

    // Cap the file size so the write itself fails part-way (EFBIG instead of SIGXFSZ).
    const std::string big(64 * 1024, 'x');
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process, so it must be ignored before the limit is
    // lowered for the write to return an error.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = saved;
    // Only the soft limit drops, because an unprivileged process may raise it again up to the
    // unchanged hard limit. The 65536 bytes then run into the cap at 1000.
    capped.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    orvane_atomic_write_status status = orvane_atomic_write(target.c_str(), temp.c_str(), big.data(), big.size());
    // The limit and handler are restored before any expectation runs, so a failed check cannot
    // leave the cap in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(status, ORVANE_ATOMIC_WRITE_WRITE_FAILED);
    EXPECT_EQ(get(target), "old records");
    EXPECT_FALSE(exists(temp));
}

TEST_F(AtomicWrite, FailedRenameOrCreationKeepsTheOldTarget) {
    // A non-empty folder in the target's place cannot be replaced by a file.
    const std::string folder_target = path("occupied");
    fs::create_directory(folder_target);
    put(folder_target + "/inside", "kept");
    const std::string temp = path("occupied.tmp");
    EXPECT_EQ(orvane_atomic_write(folder_target.c_str(), temp.c_str(), "data", 4), ORVANE_ATOMIC_WRITE_RENAME_FAILED);
    EXPECT_FALSE(exists(temp));
    EXPECT_EQ(get(folder_target + "/inside"), "kept");

    const std::string target = path("game.pack");
    put(target, "old pack");
    // The temporary's parent folder does not exist, so the call fails at creation, before the
    // target is involved.
    const std::string unreachable = path("no-such-folder/game.pack.tmp");
    EXPECT_EQ(orvane_atomic_write(target.c_str(), unreachable.c_str(), "new pack", 8),
              ORVANE_ATOMIC_WRITE_CANNOT_CREATE);
    EXPECT_EQ(get(target), "old pack");
}

TEST_F(AtomicWrite, RefusesMissingArguments) {
    const std::string target = path("x");
    const std::string temp = path("x.tmp");
    EXPECT_EQ(orvane_atomic_write(nullptr, temp.c_str(), "a", 1), ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_atomic_write(target.c_str(), "", "a", 1), ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_atomic_write(target.c_str(), temp.c_str(), nullptr, 1), ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_atomic_write_tmp("", "a", 1), ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT);
    EXPECT_FALSE(exists(target));
    EXPECT_FALSE(exists(temp));
}

// The last check sees the temporary complete on disk and can still refuse the rename.
TEST_F(AtomicWrite, CheckedWriteRenamesOnlyWhenTheLastCheckAgrees) {
    const std::string target = path("mod.zip");
    const std::string temp = path("mod.zip.install-0.tmp");
    put(target, "installed");
    struct seen {
        std::string temp_path;
        std::string temp_bytes;
        std::string target_bytes;
        int answer;
    };
    // The lambda captures nothing, so it can be passed as a plain function pointer; it reaches its
    // data through the context argument. Returning 0 refuses the rename and 1 allows it.
    auto check = [](void* context) {
        auto* s = static_cast<seen*>(context);
        s->temp_bytes = get(s->temp_path);
        // Derives the target name by cutting the suffix. sizeof counts the terminating zero,
        // giving 15, and the + 1 corrects that to the 14 characters removed, so
        // mod.zip.install-0.tmp becomes mod.zip.
        s->target_bytes = get(s->temp_path.substr(0, s->temp_path.size() - sizeof ".install-0.tmp" + 1));
        return s->answer;
    };
    seen refuse{temp, "", "", 0};
    EXPECT_EQ(orvane_atomic_write_checked(target.c_str(), temp.c_str(), "update", 6, ORVANE_ATOMIC_WRITE_EXCLUSIVE,
                                          check, &refuse),
              ORVANE_ATOMIC_WRITE_CHECK_FAILED);
    EXPECT_EQ(refuse.temp_bytes, "update");
    // During the check the new bytes are complete in the temporary while the target still holds
    // the old ones, so the callback can compare both.
    EXPECT_EQ(refuse.target_bytes, "installed");
    EXPECT_EQ(get(target), "installed");
    EXPECT_FALSE(exists(temp));

    seen agree{temp, "", "", 1};
    EXPECT_EQ(orvane_atomic_write_checked(target.c_str(), temp.c_str(), "update", 6, ORVANE_ATOMIC_WRITE_EXCLUSIVE,
                                          check, &agree),
              ORVANE_ATOMIC_WRITE_OK);
    EXPECT_EQ(agree.temp_bytes, "update");
    EXPECT_EQ(get(target), "update");
    EXPECT_FALSE(exists(temp));

    // A taken temporary name is reported before any check runs.
    put(temp, "someone else's");
    seen untouched{temp, "", "", 1};
    EXPECT_EQ(orvane_atomic_write_checked(target.c_str(), temp.c_str(), "again", 5, ORVANE_ATOMIC_WRITE_EXCLUSIVE,
                                          check, &untouched),
              ORVANE_ATOMIC_WRITE_TEMP_EXISTS);
    // Still empty, which proves the callback never ran.
    EXPECT_EQ(untouched.temp_bytes, "");
    EXPECT_EQ(get(temp), "someone else's");
}

}  // namespace

// Two files written as one: both in place, or (when either temporary cannot be written) both as
// they were, with no temporary and no kept old file left.
TEST_F(AtomicWrite, PairsLandTogetherOrNotAtAll) {
    const std::string a = path("a.pack"), b = path("b.json");
    const std::string a_temp = a + ".new", b_temp = b + ".new";
    const orvane_atomic_file pack{a.c_str(), a_temp.c_str(), "AAAA", 4};
    const orvane_atomic_file text{b.c_str(), b_temp.c_str(), "BB", 2};
    EXPECT_EQ(orvane_atomic_write_pair(pack, text), ORVANE_ATOMIC_WRITE_OK);
    EXPECT_EQ(get(a), "AAAA");
    EXPECT_EQ(get(b), "BB");
    for (const std::string& blocked : {a_temp, b_temp}) {
        SCOPED_TRACE(blocked);
        // A folder under the temporary's name makes creating the file fail. Blocking each name in
        // turn covers a failure on either file, including one that comes after the other temporary
        // may already be written.
        fs::create_directory(blocked);
        const orvane_atomic_file pack2{a.c_str(), a_temp.c_str(), "CCCCCC", 6};
        const orvane_atomic_file text2{b.c_str(), b_temp.c_str(), "DDD", 3};
        EXPECT_EQ(orvane_atomic_write_pair(pack2, text2), ORVANE_ATOMIC_WRITE_CANNOT_CREATE);
        EXPECT_EQ(get(a), "AAAA");
        EXPECT_EQ(get(b), "BB");
        fs::remove(blocked);
        // Once the blocking folder is gone, only a.pack and b.json may remain; a third entry would
        // be a leftover temporary or a kept old file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    }
    const orvane_atomic_file none{"", "x", "", 0};
    // One invalid file is enough to refuse the pair, even though the other is well formed.
    EXPECT_EQ(orvane_atomic_write_pair(none, text), ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT);
}
