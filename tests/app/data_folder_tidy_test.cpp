// The data folder at start-up: the temporaries that killed saves, installs and imports of earlier
// runs left go with one line; every other file, and any file of this run, stays.
#include "app/data_folder_tidy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

struct data_folder {
    fs::path root;
    data_folder() {
        char pattern[] = "/tmp/tova_tidy_XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "mesh3d");
        fs::create_directories(root / "mods");
    }
    ~data_folder() { fs::remove_all(root); }

    // A file (or with `folder`, a folder) last changed at `when`.
    void add(const std::string& name, time_t when, bool folder = false) const {
        const fs::path path = root / name;
        if (folder) {
            fs::create_directories(path);
        } else {
            std::ofstream(path, std::ios::binary) << "bytes";
        }
        const utimbuf times{when, when};
        utime(path.c_str(), &times);
    }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            found.insert(fs::relative(entry.path(), root).string());
        return found;
    }
};

TEST(DataFolderTidy, RemovesOnlyOlderTemporariesOfItsOwnNames) {
    data_folder data;
    const time_t started = 1700000000;
    const time_t before = started - 3600;
    const time_t after = started + 5;
    const char* leftovers[] = {
        "mesh3d/course-101-driver-3-profile-300-r10-ab.pb.tmp-4242-0",
        "mesh3d/course-101-driver-3-profile-300-r10-ab.ghost.tmp-17-31",
        "mesh3d/cup-7-class-1-driver-3-ab.cup.tmp-99999-2",
        "mods/some-mod.zip.install-0.tmp",
        "mods/some-mod.zip.install-12.tmp",
    };
    for (const char* name : leftovers) data.add(name, before);
    // A first game import's hidden folder, with its own files in it.
    data.add("mods/.ferrow-content.importing", before, true);
    data.add("mods/.ferrow-content.importing/content.pack", before);
    data.add("mods/.ferrow-content.importing/mod.json.importing", before);
    data.add("mods/.ferrow-content.importing", before, true);
    // A first Workshop save's hidden folder, with what a refused save may have left in it.
    data.add("mods/.workshop-3.tmp", before, true);
    data.add("mods/.workshop-3.tmp/course.pack", before);
    data.add("mods/.workshop-3.tmp/mod.json.tmp", before);
    data.add("mods/.workshop-3.tmp", before, true);
    data.add("mods/.workshop-12.tmp", before, true);

    const char* kept[] = {
        "mesh3d/course-101-driver-3-profile-300-r10-ab.pb",  // the records themselves
        "mesh3d/course-101-driver-3-profile-300-r10-ab.pb.bad",
        "mesh3d/cup-7-class-1-driver-3-ab.cup",
        "mesh3d/notes.txt.tmp-1-2",         // not a record's temporary
        "mesh3d/best.pb.tmp-12a-2",         // not a process id
        "mesh3d/best.pb.tmp-12-",           // no number
        "mods/some-mod.zip",                // the installed archive
        "mods/some-mod.zip.install-x.tmp",  // not an install number
        "mods/some-mod.zip.install-3.tmp.keep",
        "settings.json",
    };
    for (const char* name : kept) data.add(name, before);
    // A temporary of this run (changed since it started) is its own and stays.
    data.add("mesh3d/cup-7-class-1-driver-3-ab.cup.tmp-5-0", after);
    data.add("mods/other.zip.install-1.tmp", after);
    // A folder under a temporary's name is not a leftover file; another game's hidden folder that
    // holds the player's file stays whole.
    data.add("mesh3d/x.pb.tmp-1-2", before, true);
    data.add("mods/.tundrel-content.importing", before, true);
    data.add("mods/.tundrel-content.importing/notes.txt", before);
    data.add("mods/.tundrel-content.importing", before, true);
    data.add("mods/.workshop-4.tmp", before, true);
    data.add("mods/.workshop-4.tmp/notes.txt", before);
    data.add("mods/.workshop-4.tmp", before, true);
    data.add("mods/.workshop-x.tmp", before, true);  // not a slot number
    data.add("mods/.workshop-5.tmp", after, true);   // this run's save

    const std::set<std::string> all = data.names();
    std::set<std::string> expected = all;
    for (const char* name : leftovers) expected.erase(name);
    for (const char* name : {"mods/.ferrow-content.importing", "mods/.ferrow-content.importing/content.pack",
                             "mods/.ferrow-content.importing/mod.json.importing", "mods/.workshop-3.tmp",
                             "mods/.workshop-3.tmp/course.pack", "mods/.workshop-3.tmp/mod.json.tmp",
                             "mods/.workshop-12.tmp"})
        expected.erase(name);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_data_folder_tidy((data.root.string() + "/").c_str(), started), 8u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "removed 8 leftover temporaries of interrupted saves in " + data.root.string() + "\n");
    EXPECT_EQ(data.names(), expected);

    // A second start finds nothing to do and says nothing.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_data_folder_tidy(data.root.c_str(), started), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(data.names(), expected);
}

TEST(DataFolderTidy, AHalfImportedModIsMendedAtStartUp) {
    data_folder data;
    const std::string manifest =
        "{\"id\": \"ferrow-content\", \"name\": \"Ferrow\", \"version\": \"1.0.23\", \"api_version\": 1, "
        "\"pack\": \"content.pack\", \"targets\": [\"3d\"]}";
    fs::create_directories(data.root / "mods" / "ferrow-content");
    std::ofstream(data.root / "mods" / "ferrow-content" / "content.pack") << "PACK";
    std::ofstream(data.root / "mods" / "ferrow-content" / "mod.json.importing") << manifest;
    fs::create_directories(data.root / "mods" / "tundrel-content");
    std::ofstream(data.root / "mods" / "tundrel-content" / "content.pack.importing") << "PA";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_data_folder_tidy(data.root.c_str(), 1700000000), 0u);
    const fs::path mods = data.root / "mods";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              (mods / "ferrow-content").string() + " was an interrupted import; its manifest was put in place\n" +
                  (mods / "tundrel-content").string() + " was an unfinished import; kept as " +
                  (mods / ".tundrel-content.bad").string() + "\n");
    EXPECT_TRUE(fs::exists(mods / "ferrow-content" / "mod.json"));
    EXPECT_TRUE(fs::exists(mods / ".tundrel-content.bad" / "content.pack.importing"));
    EXPECT_FALSE(fs::exists(mods / "tundrel-content"));
}

}  // namespace
