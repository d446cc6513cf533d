/*
 * Checks the settings record end to end: JSON text parsed into it, values read and set by id, and
 * the record saved to a file and loaded back. A refused parse or load must leave a byte-for-byte
 * default record, so the helpers compare whole records with memcmp rather than field by field. The
 * file tests each work in their own TempDir. They also watch the names next to the settings file,
 * because a save goes through a ".tmp" sibling and may first move a malformed file aside under a
 * ".bad" name.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// make_unique with empty parentheses zeroes the record before the defaults are filled in. Padding
// and unused string tails therefore start equal in every record built here, which the memcmp
// comparisons depend on.
std::unique_ptr<orvane_settings> make_defaults() {
    auto r = std::make_unique<orvane_settings>();
    orvane_settings_defaults(r.get());
    return r;
}

// Folds the return value and the message into one string so that a table can hold a single
// expected result. The buffer is uninitialised and its size is not passed on, so on refusal the
// parser itself must write a terminated message of at most 95 characters. Without an out record,
// the parse goes into a scratch one that is dropped.
std::string parse_message(const std::string& text, orvane_settings* out = nullptr) {
    auto local = std::make_unique<orvane_settings>();
    orvane_settings* record = out ? out : local.get();
    char message[96];
    int ok = orvane_settings_parse(text.data(), text.size(), record, message);
    return ok ? std::string("OK") : std::string(message);
}

// Compares every byte, including padding and the unused parts of the arrays. A field that merely
// reads as default is not enough: leftover characters after a terminator also count as a
// difference.
bool is_defaults(const orvane_settings* r) {
    auto d = make_defaults();
    return memcmp(r, d.get(), sizeof *r) == 0;
}

// A file that cannot be opened yields an empty string, the same as an empty file. Tests that care
// about presence therefore ask exists() as well.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content, and the stream closes on return, so the bytes are on file before the
// next call opens the path. The folder must already exist.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// F_OK asks only whether the name is taken, so a folder counts as existing too.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Gives a test a private folder and removes it with its contents at scope end. A test that takes
// write permission away from the folder must give it back first, or the files inside cannot be
// deleted.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the name has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/settings_testXXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// The exact bytes a default record saves to: key order, two-space indent and final newline are all
// part of the expectation. The mods list is written even when empty, while settings such as
// touch_controls, asset_sources and store_urls are left out at their defaults. Two actions may
// share a key: key_brake and key_aim_down are both 81.
const char kDefaultFile[] =
    "{\n"
    "  \"version\": 1,\n"
    "  \"window_scale\": 4,\n"
    "  \"fullscreen\": false,\n"
    "  \"vsync\": true,\n"
    "  \"filter\": \"nearest\",\n"
    "  \"master_volume\": 100,\n"
    "  \"steering_deadzone\": 8000,\n"
    "  \"short_transitions\": false,\n"
    "  \"key_accelerate\": 29,\n"
    "  \"key_brake\": 81,\n"
    "  \"key_left\": 80,\n"
    "  \"key_right\": 79,\n"
    "  \"key_hop\": 225,\n"
    "  \"key_item\": 6,\n"
    "  \"key_aim_up\": 82,\n"
    "  \"key_aim_down\": 81,\n"
    "  \"pad_accelerate\": 0,\n"
    "  \"pad_brake\": 1,\n"
    "  \"pad_hop\": 10,\n"
    "  \"pad_item\": 9,\n"
    "  \"interpolate\": false,\n"
    "  \"render_fps\": 0,\n"
    "  \"internal_scale\": 1,\n"
    "  \"fit_scaling\": false,\n"
    "  \"aspect_width\": 240,\n"
    "  \"key2_accelerate\": 26,\n"
    "  \"key2_brake\": 22,\n"
    "  \"key2_left\": 4,\n"
    "  \"key2_right\": 7,\n"
    "  \"key2_hop\": 20,\n"
    "  \"key2_item\": 8,\n"
    "  \"key2_aim_up\": 26,\n"
    "  \"key2_aim_down\": 22,\n"
    "  \"rumble\": false,\n"
    "  \"input_display\": false,\n"
    "  \"mirror_mode\": false,\n"
    "  \"fix_doppler_wrap\": false,\n"
    "  \"wide_ui_backgrounds\": false,\n"
    "  \"mods\": []\n"
    "}\n";

// Each text must give its exact message, and each refusal must also reset the record, so a caller
// can go on using it without looking at the return value first.
TEST(Settings, ParseTableGivesExactMessagesAndLeavesDefaultsOnEveryRefusal) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"{}", "OK"},
        {" {\"window_scale\": 3} \n", "OK"},
        {"{\"version\": 1}", "OK"},
        {"{\"version\": 2}", "setting is out of range or version unsupported"},
        {"{\"window_scale\": 9}", "setting is out of range or version unsupported"},
        {"{\"aspect_width\": 239}", "setting is out of range or version unsupported"},
        {"{\"aspect_width\": 0}", "OK"},
        {"{\"aspect_width\": 1024}", "OK"},
        {"{\"master_volume\": 101}", "setting is out of range or version unsupported"},
        {"{\"key_accelerate\": 27}", "setting is out of range or version unsupported"},
        {"{\"pad_hop\": 11}", "setting is out of range or version unsupported"},
        {"{\"window_scale\": 04}", "expected unsigned integer setting"},
        {"{\"window_scale\": -1}", "expected unsigned integer setting"},
        {"{\"render_fps\": 4294967296}", "expected unsigned integer setting"},
        {"{\"fullscreen\": 1}", "expected boolean setting"},
        {"{\"touch_controls\": 1}", "OK"},
        {"{\"touch_controls\": true}", "OK"},
        {"{\"touch_controls\": 2}", "setting is out of range or version unsupported"},
        {"{\"touch_controls\": \"1\"}", "touch_controls must be boolean or 0/1"},
        {"{\"filter\": \"Linear\"}", "filter must be nearest or linear"},
        {"{\"filter\": \"linear\"}", "OK"},
        {"{\"window_scale\": 3}x", "unexpected data after settings object"},
        {"[]", "expected settings object"},
        {"{\"window_scale\" 3}", "expected setting name and colon"},
        {"{\"window_scale\": 3 \"vsync\": true}", "expected comma or closing brace"},
        {"{\"window_scale\": 3,}", "expected setting name and colon"},
        {"{\"colour\": 3}", "unknown setting name"},
        {"{\"vsync\": true, \"vsync\": true}", "duplicate setting name"},
        {"{\"version\": 1, \"version\": 1}", "duplicate setting name"},
        {"{\"mods\": [\"a\"], \"mods\": []}", "duplicate mods setting"},
        {"{\"mods\": [\"a\", \"a\"]}", "duplicate mod id"},
        {"{\"mods\": \"a\"}", "mods must be an array"},
        {"{\"mods\": [\"A\"]}", "invalid mod id or too many mods"},
        {"{\"mods\": [\"a\" \"b\"]}", "expected comma in mods array"},
        {"{\"asset_sources\": []}", "invalid asset source ID"},
        {"{\"asset_sources\": [\"\", \"@base\"]}", "asset_sources needs three entries"},
        {"{\"asset_sources\": [\"\", \"\", \"\", \"\"]}", "asset_sources needs three entries"},
        {"{\"asset_sources\": [\"\", \"@Base\", \"\"]}", "invalid asset source ID"},
        {"{\"asset_sources\": [\"\", \"\", \"\"] \"vsync\": true}", "expected comma after asset_sources"},
        {"{\"asset_sources\": [\"a\", \"@base\", \"\"], \"asset_sources\": [\"\", \"\", \"\"]}",
         "duplicate asset_sources setting"},
        {"{\"mod_directories\": [\"/m\\n\"]}", "invalid mod directory or too many directories"},
        {"{\"mod_directories\": [\"/a\", \"/a\"]}", "duplicate mod directory"},
        {"{\"mod_directories\": [\"/a\", \"/b\", \"/c\", \"/d\", \"/e\"]}",
         "invalid mod directory or too many directories"},
        {"{\"mod_directories\": [\"/a\" \"/b\"]}", "expected comma in mod_directories array"},
        {"{\"mod_directories\": [\"/\\ud800\"]}", "invalid mod directory or too many directories"},
        {"{\"mod_directories\": [\"/\\u0000\"]}", "invalid mod directory or too many directories"},
        {"{\"store_urls\": [\"http://example.org/c.json\"]}", "invalid store URL or too many stores"},
        {"{\"store_urls\": [\"https:///c.json\"]}", "invalid store URL or too many stores"},
        {"{\"store_urls\": [\"file:///c.json\"]}", "OK"},
        {"{\"store_urls\": [\"file:///\"]}", "invalid store URL or too many stores"},
        {"{\"store_urls\": [\"https://a\", \"https://a\"]}", "duplicate store URL"},
        {"{\"store_urls\": [\"https://a\" \"https://b\"]}", "expected comma in store_urls"},
        {"{\"store_urls\": [\"https://a\"] \"vsync\": true}", "expected comma after store_urls"},
        {"{\"store_urls\": [], \"store_urls\": []}", "duplicate store_urls setting"},
        {"{\"mod_directories\": {}, \"x\": 1}", "mod_directories must be an array"},
        {"{\"store_urls\": 1}", "store_urls must be an array"},
    };
    for (const Case& c : cases) {
        auto record = std::make_unique<orvane_settings>();
        // Fills the record with a pattern that no default matches as a whole, so a byte the parser
        // forgets to write on refusal shows up in is_defaults.
        memset(record.get(), 0xAB, sizeof *record);
        EXPECT_EQ(parse_message(c.text, record.get()), c.result) << c.text;
        // An accepted text may hold values that differ from the defaults, so only refusals are
        // compared.
        if (strcmp(c.result, "OK") != 0) {
            EXPECT_TRUE(is_defaults(record.get())) << c.text;
        }
    }
}

// Acceptance alone would not show that a value was stored. Here "linear" has to become 1 and the
// width 0, where the default file has "nearest" and 240.
TEST(Settings, TouchControlsNumberAndFilterLandInTheRecord) {
    auto r = std::make_unique<orvane_settings>();
    ASSERT_EQ(parse_message("{\"touch_controls\": 1, \"filter\": \"linear\", \"aspect_width\": 0}", r.get()), "OK");
    EXPECT_EQ(r->touch_controls, 1);
    EXPECT_EQ(r->filter, 1);
    EXPECT_EQ(r->aspect_width, 0);
}

TEST(Settings, FolderPathsDecodeUnicodeEscapesToUtf8) {
    auto r = std::make_unique<orvane_settings>();
    ASSERT_EQ(parse_message("{\"mod_directories\": [\"/m\\u00e9\\u00C9\\u20ac\\ud83d\\ude00\\/x\"]}", r.get()), "OK");
    EXPECT_EQ(r->mod_directory_count, 1);
    EXPECT_STREQ(r->mod_directories[0], "/m\xc3\xa9\xc3\x89\xe2\x82\xac\xf0\x9f\x98\x80/x");
}

// Ids are positions in the settings table. Those checked here agree with the order of kDefaultFile
// when version is not counted: 0 is window_scale, 3 is filter and 24 is key2_accelerate.
// Reordering the table would move every number used below.
TEST(Settings, AccessorsFollowTheTable) {
    auto r = make_defaults();
    EXPECT_STREQ(orvane_setting_name(0), "window_scale");
    EXPECT_STREQ(orvane_setting_name(55), "hd2d_scale");
    // The last valid id is 55, so 56 is the first one past the end. Its name is "unknown", a read
    // gives 0 and a set is refused. A read of 0 can thus also mean a bad id or a null record.
    EXPECT_STREQ(orvane_setting_name(56), "unknown");
    EXPECT_EQ(orvane_setting_get(r.get(), 56), 0u);
    EXPECT_EQ(orvane_setting_get(nullptr, 0), 0u);
    EXPECT_EQ(orvane_setting_set(r.get(), 56, 0), 0);
    EXPECT_EQ(orvane_setting_get(r.get(), 24), 26u);  // key2_accelerate W
    EXPECT_EQ(orvane_setting_get(r.get(), 42), 1u);   // smooth_3d on
    struct Case {
        orvane_setting_id id;
        uint32_t value;
        int accepted;
    };
    // Tries both sides of each limit and the gaps between them. Id 7 takes 4 to 511 at its ends,
    // yet 19, 21, 40, 44 and 282 are refused while 45 passes, so a plain range check would not do.
    // Id 15 likewise accepts 3, 15 and 25 but not 6 or 14. The cases share one record, so an
    // accepted value is still there for the later ones.
    const Case cases[] = {
        {7, 4, 1},
        {7, 3, 0},
        {7, 511, 1},
        {7, 512, 0},
        {7, 19, 0},
        {7, 21, 0},
        {7, 40, 0},
        {7, 44, 0},
        {7, 45, 1},
        {7, 282, 0},
        {15, 25, 1},
        {15, 26, 0},
        {15, 2, 0},
        {15, 6, 0},
        {15, 3, 1},
        {15, 14, 0},
        {15, 15, 1},
        {5, 0, 0},
        {5, 30001, 0},
        {20, 1000, 1},
        {20, 1001, 0},
        {37, 2, 1},
        {37, 3, 0},
        {41, 2, 0},
        {1, 2, 0},
        {23, 1025, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(orvane_setting_set(r.get(), c.id, c.value), c.accepted) << c.id << " " << c.value;
    // Only some ids have a switch field. Window scale, a number, gives null, while filter gives
    // the address inside this very record, so writing through it changes the record.
    EXPECT_EQ(switch_field(r.get(), 0), nullptr);
    EXPECT_EQ(switch_field(r.get(), 3), &r->filter);

    // The preset is worked out from the single effects: 0 with the defaults, 2 once bloom alone is
    // on, and 1 after the whole set is switched on. The argument 5 also ends as preset 1 with
    // hd2d_dof stored as 1, so it counts as on and is not kept as a number.
    EXPECT_EQ(orvane_settings_hd2d_preset(r.get()), 0);
    EXPECT_EQ(orvane_setting_set(r.get(), ORVANE_SETTING_HD2D_BLOOM, 1), 1);
    EXPECT_EQ(orvane_settings_hd2d_preset(r.get()), 2);
    EXPECT_EQ(orvane_settings_hd2d(r.get(), 5), 1);
    EXPECT_EQ(orvane_settings_hd2d_preset(r.get()), 1);
    EXPECT_EQ(r->hd2d_dof, 1);
}

// A literal comparison catches what a round trip cannot, such as a renamed key or changed order
// that the writer and reader agree on.
TEST(Settings, DefaultSaveIsTheLiteralFile) {
    TempDir dir;
    std::string path = dir.path + "/settings.json";
    auto r = make_defaults();
    ASSERT_EQ(orvane_settings_save(path.c_str(), r.get()), 1);
    EXPECT_EQ(read_file(path), kDefaultFile);
    EXPECT_FALSE(exists(path + ".tmp"));
}

// Changes settings away from their defaults, looks for each in the text, then loads the file back.
// Untouched extras, such as hd2d_dof, must not appear at all.
TEST(Settings, SaveWritesOnlyNonDefaultExtrasAndRoundTrips) {
    TempDir dir;
    std::string path = dir.path + "/settings.json";
    auto r = make_defaults();
    r->smooth_3d = 0;
    r->hd2d_bloom = 1;
    r->filter = 1;
    r->driving_profile = 2;
    // The count decides how many entries are used, so it is set together with the strings. Entries
    // past it stay zero from make_defaults, as the comparison at the end needs.
    r->mod_count = 2;
    strcpy(r->mods[0], "first");
    strcpy(r->mods[1], "second-mod");
    // The first of the three sources stays empty and must still be written as "", since the parser
    // demands exactly three entries.
    strcpy(r->asset_sources[1], "@base");
    strcpy(r->asset_sources[2], "first");
    r->mod_directory_count = 2;
    strcpy(r->mod_directories[0], "/home/pl\xc3\xa4yer/m\xe2\x82\xacods");
    // In memory this is a quote and a single backslash followed by te. Written without escaping,
    // the quote would end the string early and the backslash with its t would read back as a tab.
    strcpy(r->mod_directories[1], "/q\"uo\\te");
    r->store_url_count = 2;
    strcpy(r->store_urls[0], "https://example.org/catalog.json");
    strcpy(r->store_urls[1], "file:///srv/catalog.json");
    ASSERT_EQ(orvane_settings_save(path.c_str(), r.get()), 1);
    std::string text = read_file(path);
    EXPECT_NE(text.find("\"smooth_3d\": false"), std::string::npos);
    EXPECT_NE(text.find("\"hd2d_bloom\": true"), std::string::npos);
    EXPECT_NE(text.find("\"filter\": \"linear\""), std::string::npos);
    EXPECT_NE(text.find("\"driving_profile\": 2"), std::string::npos);
    EXPECT_EQ(text.find("\"dynamic_camera\""), std::string::npos);
    EXPECT_EQ(text.find("\"hd2d_dof\""), std::string::npos);
    EXPECT_NE(text.find("\"mods\": [\"first\", \"second-mod\"]"), std::string::npos);
    EXPECT_NE(text.find("\"asset_sources\": [\"\", \"@base\", \"first\"]"), std::string::npos);
    EXPECT_NE(text.find("\"/q\\\"uo\\\\te\""), std::string::npos);

    auto back = std::make_unique<orvane_settings>();
    char message[96];
    ASSERT_EQ(orvane_settings_load(path.c_str(), back.get(), message), 1) << message;
    // Compares the whole record, so the UTF-8 paths, the counts and the unused tails must all
    // survive the trip, not just the values searched for above.
    EXPECT_EQ(memcmp(back.get(), r.get(), sizeof *r), 0);
}

// Load has three results: 1 for a file that was read, 0 for no file at all, which is no error and
// leaves an empty message, and -1 for a file or argument it refuses. The last two leave defaults
// in the record.
TEST(Settings, LoadReportsMissingSizeAndParseFailures) {
    TempDir dir;
    std::string path = dir.path + "/settings.json";
    auto r = std::make_unique<orvane_settings>();
    // Starts with old text, so the empty message below proves that load clears the buffer and does
    // not merely leave it alone.
    char message[96] = "stale";
    EXPECT_EQ(orvane_settings_load(path.c_str(), r.get(), message), 0);
    EXPECT_STREQ(message, "");
    EXPECT_TRUE(is_defaults(r.get()));

    std::string body = "{\"window_scale\": 2}";
    // Pads the 19-byte object with 65517 spaces to exactly 65536 bytes, the largest size accepted.
    // Trailing spaces are valid JSON, so the one extra space written next can fail only on size.
    std::string exact = body + std::string(65536 - body.size(), ' ');
    write_file(path, exact);
    EXPECT_EQ(orvane_settings_load(path.c_str(), r.get(), message), 1) << message;
    EXPECT_EQ(r->window_scale, 2);
    write_file(path, exact + " ");
    EXPECT_EQ(orvane_settings_load(path.c_str(), r.get(), message), -1);
    EXPECT_STREQ(message, "settings file unreadable or too large");
    // The record held a window_scale of 2 from the load before, so this also shows that a refusal
    // wipes earlier values.
    EXPECT_TRUE(is_defaults(r.get()));

    // The object itself is complete and turns vsync off before the stray x is reached. None of it
    // may stay in the record.
    write_file(path, "{\"vsync\": false} x");
    EXPECT_EQ(orvane_settings_load(path.c_str(), r.get(), message), -1);
    EXPECT_STREQ(message, "unexpected data after settings object");
    EXPECT_TRUE(is_defaults(r.get()));

    EXPECT_EQ(orvane_settings_load(nullptr, r.get(), message), -1);
    EXPECT_STREQ(message, "invalid settings path");
    // The stated size is far beyond the literal, so the parser has to refuse it before touching
    // the text.
    EXPECT_EQ(orvane_settings_parse("{}", 65537, r.get(), message), 0);
    EXPECT_STREQ(message, "invalid settings size");
    EXPECT_EQ(orvane_settings_parse("{}", 2, nullptr, message), 0);
    EXPECT_STREQ(message, "invalid settings destination");
}

// A save either replaces the file completely or changes nothing. The record is checked before
// writing, and failures of the file system are then provoked one by one.
TEST(Settings, RefusedSaveLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    std::string path = dir.path + "/settings.json";
    auto r = make_defaults();
    r->window_scale = 2;
    ASSERT_EQ(orvane_settings_save(path.c_str(), r.get()), 1);
    std::string before = read_file(path);

    // Four records that the parser would never produce: a value out of range, a repeated mod id, a
    // flag that is neither 0 nor 1, and a store URL with plain http. They are set directly in the
    // fields, since the setter would refuse such values. Saving them would create a file that the
    // next load rejects.
    auto bad = make_defaults();
    bad->window_scale = 9;
    EXPECT_EQ(orvane_settings_save(path.c_str(), bad.get()), 0);
    bad = make_defaults();
    bad->mod_count = 2;
    strcpy(bad->mods[0], "same");
    strcpy(bad->mods[1], "same");
    EXPECT_EQ(orvane_settings_save(path.c_str(), bad.get()), 0);
    bad = make_defaults();
    bad->vsync = 2;
    EXPECT_EQ(orvane_settings_save(path.c_str(), bad.get()), 0);
    bad = make_defaults();
    bad->store_url_count = 1;
    strcpy(bad->store_urls[0], "http://example.org");
    EXPECT_EQ(orvane_settings_save(path.c_str(), bad.get()), 0);
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(exists(path + ".tmp"));

    if (geteuid() != 0) {  // root writes through any mode
        // Mode 0500 keeps the folder readable but allows no new names in it, so the temporary
        // cannot be created.
        ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
        EXPECT_EQ(orvane_settings_save(path.c_str(), make_defaults().get()), 0);
        // Write permission is needed again for the mkdir below and for TempDir to clean up.
        chmod(dir.path.c_str(), 0700);
        EXPECT_EQ(read_file(path), before);
        EXPECT_FALSE(exists(path + ".tmp"));
    }
    // A temporary that cannot be created (its name taken by a folder) fails the same way.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    EXPECT_EQ(orvane_settings_save(path.c_str(), make_defaults().get()), 0);
    EXPECT_EQ(read_file(path), before);
    // rmdir works only on an empty folder, so this also shows that the failed save neither removed
    // the folder nor put anything in it.
    ASSERT_EQ(rmdir((path + ".tmp").c_str()), 0);
    // The parent folder does not exist, and a save does not create it.
    std::string missing_dir = dir.path + "/absent/settings.json";
    EXPECT_EQ(orvane_settings_save(missing_dir.c_str(), make_defaults().get()), 0);
}

// Player text that fails to parse must not be lost when a later edit saves over it. The steps
// build on one another: each leaves behind kept copies whose names are taken for the next.
TEST(Settings, SaveOverAMalformedFileKeepsItAsBad) {
    TempDir dir;
    std::string path = dir.path + "/settings.json";
    // Readable except for the doubled comma, so it stands for a hand-edited file whose other
    // values are worth keeping.
    const std::string players = "{\"window_scale\": 3, \"vsync\": false,,}";
    write_file(path + ".bad", "older");
    write_file(path, players);
    auto r = std::make_unique<orvane_settings>();
    char message[96];
    ASSERT_EQ(orvane_settings_load(path.c_str(), r.get(), message), -1);
    // An earlier kept copy is never overwritten: the new one takes the next free name.
    EXPECT_STREQ(save_setting_edit(path.c_str(), r.get(), ORVANE_SETTING_MASTER_VOLUME, 50), "SAVED");
    EXPECT_EQ(read_file(path + ".bad"), "older");
    // The numbering starts at 2, because the plain ".bad" counts as the first copy. The kept text
    // is the player's own, byte for byte.
    EXPECT_EQ(read_file(path + ".bad-2"), players);
    auto back = std::make_unique<orvane_settings>();
    ASSERT_EQ(orvane_settings_load(path.c_str(), back.get(), message), 1);
    EXPECT_EQ(back->master_volume, 50);

    // A file that loads is simply replaced; the kept copies stay as they were.
    EXPECT_STREQ(save_setting_edit(path.c_str(), r.get(), ORVANE_SETTING_MASTER_VOLUME, 40), "SAVED");
    EXPECT_EQ(read_file(path + ".bad"), "older");
    EXPECT_EQ(read_file(path + ".bad-2"), players);

    if (geteuid() != 0) {
        // When the malformed file cannot be moved aside, nothing is written.
        write_file(path, players);
        // Moving a file aside changes entries in its folder, so removing write permission there
        // blocks the rename even though the file is readable.
        ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
        EXPECT_STREQ(save_setting_edit(path.c_str(), r.get(), ORVANE_SETTING_MASTER_VOLUME, 30),
                     "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
        chmod(dir.path.c_str(), 0700);
        EXPECT_EQ(read_file(path), players);
        EXPECT_EQ(r->master_volume, 30);  // the edit stays in the record
    }
    // A folder under the next name is passed over like a file, and left as it is.
    write_file(path, players + " ");
    ASSERT_EQ(mkdir((path + ".bad-3").c_str(), 0700), 0);
    // The file inside would reveal a folder that was emptied or replaced.
    write_file(path + ".bad-3/keep", "x");
    EXPECT_STREQ(save_setting_edit(path.c_str(), r.get(), ORVANE_SETTING_MASTER_VOLUME, 35), "SAVED");
    EXPECT_EQ(read_file(path + ".bad-3/keep"), "x");
    // The extra space tells this malformed text apart from the one already kept in ".bad-2", so
    // the right file is known to have moved.
    EXPECT_EQ(read_file(path + ".bad-4"), players + " ");

    // With every kept-aside name taken, the malformed file stays and nothing is written.
    for (int n = 5; n < 100; ++n) write_file(path + ".bad-" + std::to_string(n), "taken");
    // The names ".bad" and ".bad-2" to ".bad-4" are left from the steps above and the loop adds 5
    // to 99, which uses up the last number tried. Giving up is better than overwriting a kept
    // copy, so the save fails as a whole.
    write_file(path, players);
    EXPECT_STREQ(save_setting_edit(path.c_str(), r.get(), ORVANE_SETTING_MASTER_VOLUME, 25),
                 "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    EXPECT_EQ(read_file(path), players);
    EXPECT_EQ(read_file(path + ".bad-99"), "taken");
    EXPECT_FALSE(exists(path + ".tmp"));
    EXPECT_STREQ(save_setting_edit("", r.get(), ORVANE_SETTING_MASTER_VOLUME, 20),
                 "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
}

}  // namespace
