/*
 * Checks how command line words become an overrides record, and how that record is laid over
 * existing settings. run hands the words to the parser and keeps the result, the message and the
 * overrides together. Besides the values, the overrides mark which settings were given, and
 * orvane_settings_apply carries over just those, so the tests compare given_ids as well as values.
 * The last test asks the parser which word it refused.
 */
#include "platform/launch_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CliRun {
    int ok;
    std::string message;
    // make_unique zeroes the record, so no setting counts as given before the parser runs.
    std::unique_ptr<orvane_settings_overrides> o = std::make_unique<orvane_settings_overrides>();
};

// The ids the overrides mark as given, in id order.
std::vector<orvane_setting_id> given_ids(const orvane_settings_overrides& o) {
    std::vector<orvane_setting_id> ids;
    for (orvane_setting_id id = 0; id < ORVANE_SETTING_COUNT; ++id)
        if (o.given[id]) ids.push_back(id);
    return ids;
}

// The first word is already an option: no program name comes before it.
CliRun run(std::vector<const char*> words) {
    CliRun r;
    // Not set here, so the parser has to write it on success too, where the table expects an empty
    // text.
    char message[96];
    r.ok = orvane_settings_cli(static_cast<int>(words.size()), words.data(), r.o.get(), message);
    r.message = message;
    return r;
}

TEST(LaunchOptions, TableOfWordsAndTheirTexts) {
    struct Case {
        std::vector<const char*> words;
        const char* message;  // "" for success
        orvane_setting_id id;
        uint32_t value;
    };
    // Widths come from a height of 160, rounded down: 16:9 is 160 x 16 / 9 = 284.4, so 284, and
    // 4:3 would be 213, below the 240 of 3:2. Form is checked apart from range, so 10001:5000 is
    // refused for its form although a ratio of about 2 would fit. A repeated option keeps its last
    // value. Switches take no value, so the 1 after --interpolate is read as an unknown option.
    // Some words turn a setting off, such as --windowed, which sets fullscreen to 0.
    const Case cases[] = {
        {{"--aspect", "3:2"}, "", ORVANE_SETTING_ASPECT_WIDTH, 240},
        {{"--aspect", "16:9"}, "", ORVANE_SETTING_ASPECT_WIDTH, 284},
        {{"--aspect", "21:9"}, "", ORVANE_SETTING_ASPECT_WIDTH, 373},
        {{"--aspect", "32:5"}, "", ORVANE_SETTING_ASPECT_WIDTH, 1024},
        {{"--aspect", "auto"}, "", ORVANE_SETTING_ASPECT_WIDTH, 0},
        {{"--aspect", "4:3"}, "aspect ratio must be between 3:2 and 32:5", 0, 0},
        {{"--aspect", "16:09"}, "--aspect needs auto or WIDTH:HEIGHT", 0, 0},
        {{"--aspect", "16x9"}, "--aspect needs auto or WIDTH:HEIGHT", 0, 0},
        {{"--aspect", "10001:5000"}, "--aspect needs auto or WIDTH:HEIGHT", 0, 0},
        {{"--aspect"}, "--aspect needs auto or WIDTH:HEIGHT", 0, 0},
        {{"--window-scale", "9"}, "launch option is out of range", 0, 0},
        {{"--window-scale"}, "launch option needs a value", 0, 0},
        {{"--window-scale", "2x"}, "launch option needs an unsigned integer", 0, 0},
        {{"--window-scale", "02"}, "launch option needs an unsigned integer", 0, 0},
        {{"--window-scale", "6", "--window-scale", "2"}, "", ORVANE_SETTING_WINDOW_SCALE, 2},
        {{"--key-hop", "44"}, "launch option is out of range", 0, 0},
        {{"--key2-item", "9"}, "", 29, 9},
        {{"--pad-item", "12"}, "launch option is out of range", 0, 0},
        {{"--aspect-width", "300"}, "", ORVANE_SETTING_ASPECT_WIDTH, 300},
        {{"--mirror", "--no-mirror"}, "", ORVANE_SETTING_MIRROR_MODE, 0},
        {{"--mirror"}, "", ORVANE_SETTING_MIRROR_MODE, 1},
        {{"--mirror-mode"}, "unknown launch option", 0, 0},
        {{"--no-mirror-mode"}, "unknown launch option", 0, 0},
        {{"--interpolate", "1"}, "unknown launch option", 0, 0},
        {{"--interpolate"}, "", ORVANE_SETTING_INTERPOLATE, 1},
        {{"--no-smooth-3d"}, "", ORVANE_SETTING_SMOOTH_3D, 0},
        {{"--hd2d-bloom"}, "", ORVANE_SETTING_HD2D_BLOOM, 1},
        {{"--no-driving-profile"}, "unknown launch option", 0, 0},
        {{"--windowed"}, "", ORVANE_SETTING_FULLSCREEN, 0},
        {{"--integer-scaling"}, "", ORVANE_SETTING_FIT_SCALING, 0},
        {{"--race-renderer", "3d"}, "", ORVANE_SETTING_RACE_RENDERER, 1},
        {{"--race-renderer", "3D"}, "--race-renderer needs original or 3d", 0, 0},
        {{"--artwork-lod", "max"}, "", ORVANE_SETTING_ARTWORK_LOD, 2},
        {{"--artwork-lod"}, "--artwork-lod needs original, high or max", 0, 0},
        {{"--drift-extras", "tiers-air-boost"}, "", ORVANE_SETTING_DRIVING_PROFILE, 2},
        {{"--driving-profile", "modern"}, "", ORVANE_SETTING_DRIVING_PROFILE, 1},
        {{"--driving-profile", "tiers"}, "--driving-profile needs original, modern or modern-air", 0, 0},
        {{"--filter", "linear"}, "", ORVANE_SETTING_FILTER, 1},
        {{"--filter", "Linear"}, "filter must be nearest or linear", 0, 0},
        {{"--filter"}, "launch option needs a value", 0, 0},
        {{"--volume", "0"}, "", ORVANE_SETTING_MASTER_VOLUME, 0},
        {{"--steering-deadzone", "30001"}, "launch option is out of range", 0, 0},
        {{"--mods-dir"}, "--mods-dir needs a directory", 0, 0},
        {{"--mods-dir", ""}, "--mods-dir needs a directory", 0, 0},
        {{"--mod"}, "--mod needs a valid id", 0, 0},
        {{"--mod", "Bad"}, "--mod needs a valid id", 0, 0},
        {{"--mod", "a", "--mod", "a"}, "duplicate mod id", 0, 0},
        {{"--asset-source"}, "--asset-source needs drivers|items|courses=ID", 0, 0},
        {{"--asset-source", "music=x"}, "unknown asset source category", 0, 0},
        {{"--asset-source", "drivers=Fast"}, "invalid asset source ID", 0, 0},
        {{"4"}, "unknown launch option", 0, 0},
        {{"--help-me"}, "unknown launch option", 0, 0},
    };
    for (const Case& c : cases) {
        CliRun r = run(c.words);
        std::string label = std::string(c.words[0]) + (c.words.size() > 1 ? std::string(" ") + c.words[1] : "");
        EXPECT_EQ(r.message, c.message) << label;
        // Success and an empty message go together: neither may come without the other.
        EXPECT_EQ(r.ok, c.message[0] == '\0') << label;
        if (r.ok) {
            EXPECT_EQ(orvane_setting_get(&r.o->settings, c.id), c.value) << label;
            // Exactly one id, also where the option was repeated or switched on and off again.
            EXPECT_EQ(given_ids(*r.o), std::vector<orvane_setting_id>{c.id}) << label;
        }
    }
}

TEST(LaunchOptions, ModsFlagsAndAssetSources) {
    CliRun r = run({"--mod", "alpha", "--mod", "beta", "--no-mods", "--mods-dir", "/x/mods", "--watch-mods",
                    "--no-watch-mods", "--asset-source", "items=auto", "--asset-source", "courses=@base"});
    ASSERT_EQ(r.ok, 1) << r.message;
    EXPECT_EQ(r.o->mods_given, 1);
    EXPECT_EQ(r.o->settings.mod_count, 2);
    EXPECT_STREQ(r.o->settings.mods[1], "beta");
    // --no-mods sets its own flag and leaves the list of named mods alone.
    EXPECT_EQ(r.o->no_mods, 1);
    EXPECT_STREQ(r.o->mod_directory, "/x/mods");
    EXPECT_EQ(r.o->watch_mods, 0);
    // Watching is off because --no-watch-mods came last; this flag tells that apart from never
    // having been mentioned.
    EXPECT_EQ(r.o->watch_mods_given, 1);
    // One bit for each category, by its index: items is 1 and courses is 2, so 2 + 4 = 6.
    EXPECT_EQ(r.o->asset_sources_given, 6);
    EXPECT_STREQ(r.o->settings.asset_sources[1], "");
    EXPECT_STREQ(r.o->settings.asset_sources[2], "@base");
    // Mods and asset sources have their own flags and do not appear among the given settings.
    EXPECT_TRUE(given_ids(*r.o).empty());

    std::vector<std::string> ids;
    std::vector<const char*> words;
    // 33 different ids, so that the count is refused and not a duplicate.
    for (int i = 0; i < 33; ++i) ids.push_back("m" + std::to_string(i));
    // A separate loop, because c_str pointers taken while ids still grows could dangle when the
    // vector moves its strings.
    for (auto& id : ids) {
        words.push_back("--mod");
        words.push_back(id.c_str());
    }
    CliRun many = run(words);
    EXPECT_EQ(many.ok, 0);
    EXPECT_EQ(many.message, "too many mods");
}

TEST(LaunchOptions, EmptyAndNullInputs) {
    CliRun r = run({});
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(given_ids(*r.o).empty());
    char message[96];
    // A missing record is refused with a message, even with no words to parse.
    EXPECT_EQ(orvane_settings_cli(0, nullptr, nullptr, message), 0);
    EXPECT_STREQ(message, "invalid settings overrides");
    int value = 7;
    EXPECT_EQ(switch_option("--rumble", &value), ORVANE_SETTING_RUMBLE);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(switch_option("--no-hd2d-scale", &value), ORVANE_SETTING_HD2D_SCALE);
    EXPECT_EQ(value, 0);
    // ORVANE_SETTING_COUNT means that the word is no switch; --artwork-lod takes a value.
    EXPECT_EQ(switch_option("--artwork-lod", &value), ORVANE_SETTING_COUNT);
}

// Every launch word in the settings table reaches its own setting and no other: no option worded
// in launch_options.cpp shadows it, and only switches take "--no-".
TEST(LaunchOptions, EveryLaunchWordOfTheTableReachesItsSetting) {
    for (orvane_setting_id id = 0; id < ORVANE_SETTING_COUNT; ++id) {
        const orvane_setting_row& row = *orvane_setting_row_of(id);
        if (!row.launch) continue;
        const std::string on = std::string("--") + row.launch, off = std::string("--no-") + row.launch;
        // Both kinds are on/off words that take no value; any other kind is given one.
        const bool is_switch = row.kind == ORVANE_SETTING_KIND_SWITCH || row.kind == ORVANE_SETTING_KIND_TOUCH;
        // The row's own default serves as the value, a number the option has to accept whatever
        // its range.
        const std::string fallback = std::to_string(row.fallback);
        CliRun given = is_switch ? run({on.c_str()}) : run({on.c_str(), fallback.c_str()});
        ASSERT_EQ(given.ok, 1) << on << ": " << given.message;
        EXPECT_EQ(given_ids(*given.o), std::vector<orvane_setting_id>{id}) << on;
        EXPECT_EQ(orvane_setting_get(&given.o->settings, id), is_switch ? 1u : row.fallback) << on;
        CliRun negated = run({off.c_str()});
        if (is_switch) {
            ASSERT_EQ(negated.ok, 1) << off;
            EXPECT_EQ(given_ids(*negated.o), std::vector<orvane_setting_id>{id}) << off;
            EXPECT_EQ(orvane_setting_get(&negated.o->settings, id), 0u) << off;
        } else {
            EXPECT_EQ(negated.message, "unknown launch option") << off;
        }
    }
}

TEST(LaunchOptions, ApplyTouchesOnlyWhatWasGiven) {
    auto settings = std::make_unique<orvane_settings>();
    orvane_settings_defaults(settings.get());
    // These differ from what the overrides hold, so an unwanted copy would show.
    settings->window_scale = 6;
    settings->master_volume = 30;
    settings->mod_count = 1;
    strcpy(settings->mods[0], "kept");
    strcpy(settings->asset_sources[0], "kept");
    CliRun r = run({"--volume", "80", "--no-vsync", "--asset-source", "items=@base"});
    ASSERT_EQ(r.ok, 1);
    // Becomes the expected result: this copy gets the three changes by hand further down, and
    // memcmp then finds any other byte that apply changed.
    auto before = std::make_unique<orvane_settings>(*settings);
    orvane_settings_apply(settings.get(), r.o.get());
    EXPECT_EQ(settings->master_volume, 80);
    EXPECT_EQ(settings->vsync, 0);
    EXPECT_STREQ(settings->asset_sources[1], "@base");
    // Everything else as it was: window scale 6 stays although the overrides hold 4.
    before->master_volume = 80;
    before->vsync = 0;
    strcpy(before->asset_sources[1], "@base");
    EXPECT_EQ(memcmp(before.get(), settings.get(), sizeof *settings), 0);

    CliRun mods = run({"--mod", "only"});
    orvane_settings_apply(settings.get(), mods.o.get());
    // The given list replaces the old one: 1 mod, not kept and only together.
    EXPECT_EQ(settings->mod_count, 1);
    EXPECT_STREQ(settings->mods[0], "only");
    // With null on either side, the calls only have to return.
    orvane_settings_apply(nullptr, mods.o.get());
    orvane_settings_apply(settings.get(), nullptr);
}

}  // namespace

// The refused option word's index, for the line that names it: the option itself, also when its
// value is what is wrong.
TEST(LaunchOptions, TheRefusedWordIsTheOption) {
    const struct {
        std::vector<const char*> words;
        // Index into words, or -1 when nothing is refused. For --vsync --aspect 4:3 it is 1, the
        // option, and not 2, the bad value; a repeated --mod a points to the second --mod, 2.
        int refused;
    } cases[] = {
        {{"--fullscreen", "--bogus"}, 1},
        {{"--window-scale", "9"}, 0},
        {{"--vsync", "--aspect", "4:3"}, 1},
        {{"--mod", "a", "--mod", "a"}, 2},
        {{"--fullscreen", "--internal-scale"}, 1},
        {{"--interpolate", "1"}, 1},
        {{"--fullscreen", "--no-vsync"}, -1},
    };
    for (const auto& c : cases) {
        orvane_settings_overrides o{};
        char message[96] = "";
        // Neither -1 nor an index used in the table, so it shows when the parser leaves it
        // unwritten.
        int refused = 7;
        EXPECT_EQ(orvane_settings_cli_at(int(c.words.size()), c.words.data(), &o, message, &refused),
                  c.refused < 0 ? 1 : 0);
        EXPECT_EQ(refused, c.refused) << c.words[0] << " " << message;
    }
}
