/*
 * Turns command-line words into a record of overrides and later lays that record over a settings
 * object. The reader resets the record, then tries each word against the special options, the
 * tables, the switches and finally the numbered settings; an option with a value also consumes the
 * word after it. Settings, mods and asset sources are stored with a mark that they were given, and
 * applying copies only what is marked, so the rest of the target survives. The first refused word
 * ends the reading and leaves the earlier ones recorded.
 */
#include "platform/launch_options.h"

#include <cstring>
#include <string>

#include "base/message.h"
#include "mods/mod_id.h"

namespace {

void set_message(char* message, const char* text) {
    if (message) tova_message(message, 96, "%s", text);
}

// An unsigned decimal without sign or leading zero that fills the word and fits 32 bits.
bool read_unsigned(const char* word, uint32_t* out) {
    if (!word || !*word) return false;
    if (word[0] == '0' && word[1] != '\0') return false;
    uint64_t value = 0;
    for (const char* p = word; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so the value is below 2^32 before the next multiplication and
        // the 64-bit sum cannot wrap: 4294967295 passes, 4294967296 is refused.
        if (value > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// The setter's result is ignored here, so callers pass values already narrowed by a table, a fixed
// word or a range check. Numbered options call the setter themselves, since their value may be out
// of range.
void give(orvane_settings_overrides* o, orvane_setting_id id, uint32_t value) {
    orvane_setting_set(&o->settings, id, value);
    o->given[id] = 1;
}

bool switch_kind(const orvane_setting_row& row) {
    return row.kind == ORVANE_SETTING_KIND_SWITCH || row.kind == ORVANE_SETTING_KIND_TOUCH;
}

// The position of a name in `names` is the value stored: `--artwork-lod max` stores 2. A null name
// marks an unused place.
struct named_value {
    const char* option;
    orvane_setting_id id;
    const char* names[3];
    const char* error;
};

// Two options here write the driving profile: `--drift-extras tiers` and `--driving-profile
// modern` both store 1, and when both are given the later word wins.
constexpr named_value kNamedValues[] = {
    {"--race-renderer", ORVANE_SETTING_RACE_RENDERER, {"original", "3d", nullptr}, "--race-renderer needs original or 3d"},
    {"--artwork-lod", ORVANE_SETTING_ARTWORK_LOD, {"original", "high", "max"}, "--artwork-lod needs original, high or max"},
    {"--drift-extras", ORVANE_SETTING_DRIVING_PROFILE, {"off", "tiers", "tiers-air-boost"}, "--drift-extras needs off, tiers or tiers-air-boost"},
    {"--driving-profile", ORVANE_SETTING_DRIVING_PROFILE, {"original", "modern", "modern-air"}, "--driving-profile needs original, modern or modern-air"},
};

struct fixed_switch {
    const char* on;
    const char* off;
    orvane_setting_id id;
};

constexpr fixed_switch kFixedSwitches[] = {
    {"--fit-scaling", "--integer-scaling", ORVANE_SETTING_FIT_SCALING},
    {"--fullscreen", "--windowed", ORVANE_SETTING_FULLSCREEN},
    {"--vsync", "--no-vsync", ORVANE_SETTING_VSYNC},
    {"--short-transitions", "--original-transitions", ORVANE_SETTING_SHORT_TRANSITIONS},
    {"--interpolate", "--no-interpolate", ORVANE_SETTING_INTERPOLATE},
};

// "--WORD N": a setting of a number kind (number, key, pad, aspect) with a launch word.
bool numbered_option(const char* word, orvane_setting_id* id) {
    if (word[0] != '-' || word[1] != '-') return false;
    for (orvane_setting_id candidate = 0; candidate < ORVANE_SETTING_COUNT; ++candidate) {
        const orvane_setting_row& row = *orvane_setting_row_of(candidate);
        if (!row.launch || switch_kind(row) || strcmp(word + 2, row.launch) != 0) continue;
        *id = candidate;
        return true;
    }
    return false;
}

// "--aspect": auto, or WIDTH:HEIGHT (1..10000 each) giving a width 240..1024 at height 160.
const char* read_aspect(const char* value, uint32_t* width) {
    if (strcmp(value, "auto") == 0) {
        *width = 0;
        return nullptr;
    }
    const char* colon = strchr(value, ':');
    if (!colon) return "--aspect needs auto or WIDTH:HEIGHT";
    // read_unsigned reads up to the terminator, so the part before the colon needs its own string.
    // A second colon, as in 16:9:1, lands in the right part and is refused as a non-digit.
    std::string left(value, colon);
    uint32_t w = 0, h = 0;
    if (!read_unsigned(left.c_str(), &w) || !read_unsigned(colon + 1, &h) || w < 1 || w > 10000 || h < 1 || h > 10000)
        return "--aspect needs auto or WIDTH:HEIGHT";
    // Half the divisor is added to round to nearest: 16:9 gives (2560 + 4) / 9 = 284. The limit of
    // 10000 keeps the product at 1600000 at most, well within 32 bits.
    uint32_t logical = (w * 160 + h / 2) / h;
    if (logical < 240 || logical > 1024) return "aspect ratio must be between 3:2 and 32:5";
    *width = logical;
    return nullptr;
}

const char* read_asset_source(orvane_settings_overrides* o, const char* value) {
    static const char* const kCategories[3] = {"drivers=", "items=", "courses="};
    for (int category = 0; category < 3; ++category) {
        size_t prefix = strlen(kCategories[category]);
        if (strncmp(value, kCategories[category], prefix) != 0) continue;
        const char* id = value + prefix;
        char* slot = o->settings.asset_sources[category];
        // `auto` is stored as an empty id but still sets its bit below, so it replaces a source
        // the settings already hold.
        if (strcmp(id, "auto") == 0) memset(slot, 0, 64);
        else if (strcmp(id, "@base") == 0 || orvane_mod_id_valid(id)) {
            // The whole slot is cleared first because orvane_settings_apply copies all 64 bytes,
            // and the tail of an earlier, longer id would go with them.
            memset(slot, 0, 64);
            strcpy(slot, id);
        } else
            return "invalid asset source ID";
        o->asset_sources_given |= static_cast<uint8_t>(1u << category);
        return nullptr;
    }
    return "unknown asset source category";
}

}  // namespace

// Looks the word up among the rows of switch or touch kind: `--WORD` gives 1 and `--no-WORD` gives
// 0. `value` may be null and is left alone when nothing matches.
orvane_setting_id switch_option(const char* word, int* value) {
    if (!word) return ORVANE_SETTING_COUNT;
    for (orvane_setting_id id = 0; id < ORVANE_SETTING_COUNT; ++id) {
        const orvane_setting_row& row = *orvane_setting_row_of(id);
        if (!row.launch || !switch_kind(row)) continue;
        const bool on = strncmp(word, "--", 2) == 0 && strcmp(word + 2, row.launch) == 0;
        if (on || (strncmp(word, "--no-", 5) == 0 && strcmp(word + 5, row.launch) == 0)) {
            if (value) *value = on ? 1 : 0;
            return id;
        }
    }
    return ORVANE_SETTING_COUNT;
}

int append_launch_mod(orvane_settings_overrides* o, const char* id, char* message) {
    if (!o || !id || !orvane_mod_id_valid(id)) {
        set_message(message, "--mod needs a valid id");
        return 0;
    }
    orvane_settings* s = &o->settings;
    // The first mod given empties the list that came with the defaults, so the launch list
    // replaces the stored one when applied instead of adding to it. Later ids are appended in the
    // order given.
    if (!o->mods_given) {
        memset(s->mods, 0, sizeof s->mods);
        s->mod_count = 0;
        o->mods_given = 1;
    }
    for (size_t i = 0; i < s->mod_count; ++i)
        if (strcmp(s->mods[i], id) == 0) {
            set_message(message, "duplicate mod id");
            return 0;
        }
    if (s->mod_count >= ORVANE_SETTINGS_MAX_MODS) {
        set_message(message, "too many mods");
        return 0;
    }
    strcpy(s->mods[s->mod_count++], id);
    return 1;
}

int orvane_settings_cli(int count, const char* const* words, orvane_settings_overrides* o, char* message) {
    return orvane_settings_cli_at(count, words, o, message, nullptr);
}

int orvane_settings_cli_at(int count, const char* const* words, orvane_settings_overrides* o, char* message,
                           int* refused) {
    if (refused) *refused = -1;
    if (message) message[0] = '\0';
    if (!o) {
        set_message(message, "invalid settings overrides");
        return 0;
    }
    orvane_settings_defaults(&o->settings);
    memset(o->given, 0, sizeof o->given);
    o->mod_directory = nullptr;
    o->no_mods = o->mods_given = o->watch_mods = o->watch_mods_given = o->asset_sources_given = 0;
    if (count <= 0) return 1;
    // As with a null record, this refusal belongs to no word, so `refused` stays -1.
    if (!words) {
        set_message(message, "unknown launch option");
        return 0;
    }
    int at = 0;  // the option word being read, for the refusal
    auto fail = [&](const char* text) {
        set_message(message, text);
        if (refused) *refused = at;
        return 0;
    };
    for (int i = 0; i < count; ++i) {
        // Fixed before a branch moves `i` on to a value: for `--vsync --aspect x` the refused
        // index is 1, the option, and not 2.
        at = i;
        const char* word = words[i] ? words[i] : "";
        // Only a look ahead; a branch that uses the value must step `i` past it, or the value
        // would be read as the next option.
        const char* value = i + 1 < count ? words[i + 1] : nullptr;
        if (strcmp(word, "--asset-source") == 0) {
            if (!value) return fail("--asset-source needs drivers|items|courses=ID");
            ++i;
            if (const char* error = read_asset_source(o, value)) return fail(error);
            continue;
        }
        bool named = false;
        for (const named_value& option : kNamedValues) {
            if (strcmp(word, option.option) != 0) continue;
            named = true;
            int chosen = -1;
            for (int k = 0; k < 3 && value; ++k)
                if (option.names[k] && strcmp(value, option.names[k]) == 0) chosen = k;
            if (chosen < 0) return fail(option.error);
            ++i;
            give(o, option.id, static_cast<uint32_t>(chosen));
            break;
        }
        if (named) continue;
        if (strcmp(word, "--aspect") == 0) {
            if (!value) return fail("--aspect needs auto or WIDTH:HEIGHT");
            ++i;
            uint32_t width = 0;
            if (const char* error = read_aspect(value, &width)) return fail(error);
            give(o, ORVANE_SETTING_ASPECT_WIDTH, width);
            continue;
        }
        if (strcmp(word, "--watch-mods") == 0 || strcmp(word, "--no-watch-mods") == 0) {
            o->watch_mods = word[2] == 'w' ? 1 : 0;
            o->watch_mods_given = 1;
            continue;
        }
        if (strcmp(word, "--no-mods") == 0) {
            o->no_mods = 1;
            continue;
        }
        if (strcmp(word, "--mods-dir") == 0) {
            if (!value || !*value) return fail("--mods-dir needs a directory");
            // The game shell holds the folder whole; a longer one would fail only after the start.
            if (strlen(value) > 4095) return fail("--mods-dir needs a directory of at most 4095 bytes");
            // Just the pointer is kept, so the word must outlive the record.
            o->mod_directory = value;
            ++i;
            continue;
        }
        if (strcmp(word, "--mod") == 0) {
            if (!value) return fail("--mod needs a valid id");
            ++i;
            // append_launch_mod has already written its message, which `fail` would replace, so
            // the index is set by hand.
            if (!append_launch_mod(o, value, message)) {
                if (refused) *refused = at;
                return 0;
            }
            continue;
        }
        bool fixed = false;
        for (const fixed_switch& option : kFixedSwitches) {
            if (strcmp(word, option.on) == 0 || strcmp(word, option.off) == 0) {
                give(o, option.id, strcmp(word, option.on) == 0 ? 1 : 0);
                fixed = true;
                break;
            }
        }
        if (fixed) continue;
        int switch_value = 0;
        if (orvane_setting_id id = switch_option(word, &switch_value); id < ORVANE_SETTING_COUNT) {
            give(o, id, static_cast<uint32_t>(switch_value));
            continue;
        }
        if (strcmp(word, "--filter") == 0) {
            if (!value) return fail("launch option needs a value");
            ++i;
            if (strcmp(value, "nearest") == 0) give(o, ORVANE_SETTING_FILTER, 0);
            else if (strcmp(value, "linear") == 0) give(o, ORVANE_SETTING_FILTER, 1);
            else return fail("filter must be nearest or linear");
            continue;
        }
        // Last try: a word that is no numbered option either is unknown. The name is checked
        // before the value, so a misspelt last word is reported as unknown and not as lacking a
        // value.
        orvane_setting_id id = ORVANE_SETTING_COUNT;
        if (!numbered_option(word, &id)) return fail("unknown launch option");
        if (!value) return fail("launch option needs a value");
        ++i;
        uint32_t number = 0;
        if (!read_unsigned(value, &number)) return fail("launch option needs an unsigned integer");
        // The setter judges the range, and the mark is set only once it has accepted the number.
        if (!orvane_setting_set(&o->settings, id, number)) return fail("launch option is out of range");
        o->given[id] = 1;
    }
    return 1;
}

// Lays the marked overrides over `settings`. The mod list is replaced whole, while asset sources
// go by category bit and the other settings one at a time. The mod directory, no_mods and
// watch_mods are not applied here and have to be read from the record itself.
int orvane_settings_apply(orvane_settings* settings, const orvane_settings_overrides* o) {
    if (!settings || !o) return 0;
    if (o->mods_given) {
        settings->mod_count = o->settings.mod_count;
        memcpy(settings->mods, o->settings.mods, sizeof settings->mods);
    }
    for (int category = 0; category < 3; ++category)
        if (o->asset_sources_given & (1u << category))
            memcpy(settings->asset_sources[category], o->settings.asset_sources[category], 64);
    for (orvane_setting_id id = 0; id < ORVANE_SETTING_COUNT; ++id)
        if (o->given[id]) orvane_setting_set(settings, id, orvane_setting_get(&o->settings, id));
    return 1;
}
