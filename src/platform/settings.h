// The platform module: the shell's platform layer (SDL3): settings and `settings.json`, launch
// options, keyboard and gamepad input with rumble, local players, aid input scripts, the fixed-tick
// frame scheduler and present gate, the touch overlay (its buttons drawn through the canvas), and
// the start-up services: timing, the background load job, lifecycle notices, asynchronous file
// dialogs, the start-up pack cache and the title-background host; the SDL GPU device behind a "gpu"
// renderer (`gpu_device`).
//
// Every user preference in one plain record, copied by value, and its file settings.json.
// Nothing here keeps state; every operation works on the caller's record.
#pragma once

#include <cstddef>
#include <cstdint>

// Identifiers of the named settings, 0 to 55; the name is also the key in settings.json.
using orvane_setting_id = uint32_t;
enum : orvane_setting_id {
    ORVANE_SETTING_WINDOW_SCALE = 0,
    ORVANE_SETTING_FULLSCREEN = 1,
    ORVANE_SETTING_VSYNC = 2,
    ORVANE_SETTING_FILTER = 3,
    ORVANE_SETTING_MASTER_VOLUME = 4,
    ORVANE_SETTING_STEERING_DEADZONE = 5,
    ORVANE_SETTING_SHORT_TRANSITIONS = 6,
    ORVANE_SETTING_KEY_ACCELERATE = 7,
    ORVANE_SETTING_KEY_BRAKE = 8,
    ORVANE_SETTING_KEY_LEFT = 9,
    ORVANE_SETTING_KEY_RIGHT = 10,
    ORVANE_SETTING_KEY_HOP = 11,
    ORVANE_SETTING_KEY_ITEM = 12,
    ORVANE_SETTING_KEY_AIM_UP = 13,
    ORVANE_SETTING_KEY_AIM_DOWN = 14,
    ORVANE_SETTING_PAD_ACCELERATE = 15,
    ORVANE_SETTING_PAD_BRAKE = 16,
    ORVANE_SETTING_PAD_HOP = 17,
    ORVANE_SETTING_PAD_ITEM = 18,
    ORVANE_SETTING_INTERPOLATE = 19,
    ORVANE_SETTING_RENDER_FPS = 20,
    ORVANE_SETTING_INTERNAL_SCALE = 21,
    ORVANE_SETTING_FIT_SCALING = 22,
    ORVANE_SETTING_ASPECT_WIDTH = 23,
    ORVANE_SETTING_KEY2_ACCELERATE = 24,
    ORVANE_SETTING_KEY2_BRAKE = 25,
    ORVANE_SETTING_KEY2_LEFT = 26,
    ORVANE_SETTING_KEY2_RIGHT = 27,
    ORVANE_SETTING_KEY2_HOP = 28,
    ORVANE_SETTING_KEY2_ITEM = 29,
    ORVANE_SETTING_KEY2_AIM_UP = 30,
    ORVANE_SETTING_KEY2_AIM_DOWN = 31,
    ORVANE_SETTING_RUMBLE = 32,
    ORVANE_SETTING_INPUT_DISPLAY = 33,
    ORVANE_SETTING_MIRROR_MODE = 34,
    ORVANE_SETTING_FIX_DOPPLER_WRAP = 35,
    ORVANE_SETTING_WIDE_UI_BACKGROUNDS = 36,
    ORVANE_SETTING_DRIVING_PROFILE = 37,
    ORVANE_SETTING_CLASSIC_MENUS = 38,
    ORVANE_SETTING_TOUCH_CONTROLS = 39,
    ORVANE_SETTING_ARTWORK_LOD = 40,
    ORVANE_SETTING_RACE_RENDERER = 41,
    ORVANE_SETTING_SMOOTH_3D = 42,
    ORVANE_SETTING_DYNAMIC_CAMERA = 43,
    ORVANE_SETTING_CAMERA_SHAKE = 44,
    ORVANE_SETTING_DRIFT_SPARKS = 45,
    ORVANE_SETTING_BOOST_EFFECTS = 46,
    ORVANE_SETTING_KART_TRAILS = 47,
    ORVANE_SETTING_IMMERSIVE_CAMERA = 48,
    ORVANE_SETTING_HD2D_DOF = 49,
    ORVANE_SETTING_HD2D_BLOOM = 50,
    ORVANE_SETTING_HD2D_AO = 51,
    ORVANE_SETTING_HD2D_GRADE = 52,
    ORVANE_SETTING_HD2D_FOG = 53,
    ORVANE_SETTING_HD2D_LIGHT = 54,
    ORVANE_SETTING_HD2D_SCALE = 55,
    ORVANE_SETTING_COUNT = 56,
};

// How a setting's value is written in settings.json and which values it takes.
enum orvane_setting_kind : uint8_t {
    ORVANE_SETTING_KIND_NUMBER,  // minimum to maximum
    ORVANE_SETTING_KIND_SWITCH,  // true or false
    ORVANE_SETTING_KIND_FILTER,  // "nearest" or "linear"
    ORVANE_SETTING_KIND_TOUCH,   // a switch the launch options may force
    ORVANE_SETTING_KIND_KEY,     // a bindable keyboard scancode
    ORVANE_SETTING_KIND_PAD,     // a bindable gamepad button
    ORVANE_SETTING_KIND_ASPECT,  // 0 (the display's own) or minimum to maximum
};

// One named setting: everything the parser, the writer, get and set and the settings pages know
// of it. The table (settings.cpp) has one row per id, in id order.
struct orvane_setting_row {
    const char* key;  // the name in settings.json and of its launch option
    orvane_setting_kind kind;
    uint16_t minimum, maximum, fallback;
    uint16_t offset;         // of its field in orvane_settings
    uint8_t width;           // of that field: 1 or 2 bytes
    uint8_t always_written;  // 0: settings.json carries it only when it differs from the fallback
    const char* label;       // its text on the settings pages; null where no row shows it alone
    const char* help;        // the help line of that row; null where the page words it itself
    // The launch option after "--": a switch kind takes "--WORD" and "--no-WORD", any other kind
    // "--WORD N". Null where launch_options.cpp words the option itself, or there is none.
    const char* launch;
};

constexpr size_t ORVANE_SETTINGS_MAX_MODS = 32;
constexpr size_t ORVANE_SETTINGS_MAX_FOLDERS = 4;
constexpr size_t ORVANE_SETTINGS_MAX_STORES = 4;
constexpr size_t ORVANE_SETTINGS_FILE_LIMIT = 65536;

struct orvane_settings {
    uint8_t window_scale, fullscreen, vsync, filter, master_volume, short_transitions;
    uint16_t steering_deadzone, render_fps, aspect_width;
    uint8_t interpolate;
    uint8_t mod_count;
    uint8_t internal_scale, fit_scaling, rumble, input_display, mirror_mode, fix_doppler_wrap, wide_ui_backgrounds,
        driving_profile, classic_menus, touch_controls, artwork_lod, race_renderer, smooth_3d, dynamic_camera,
        camera_shake, drift_sparks, boost_effects, kart_trails, immersive_camera, hd2d_dof, hd2d_bloom, hd2d_ao,
        hd2d_grade, hd2d_fog, hd2d_light, hd2d_scale;
    uint8_t store_url_count;
    char store_urls[ORVANE_SETTINGS_MAX_STORES][4096];
    uint8_t mod_directory_count;
    char mod_directories[ORVANE_SETTINGS_MAX_FOLDERS][4096];
    char mods[ORVANE_SETTINGS_MAX_MODS][64];
    char asset_sources[3][64];  // drivers, items, courses: "", "@base" or a mod id
    uint16_t keys[16];          // ids 7..14 then ids 24..31
    uint8_t pads[4];            // ids 15..18
};

void orvane_settings_defaults(orvane_settings* record);
// The setting's row; null for an id outside 0..ORVANE_SETTING_COUNT - 1.
const orvane_setting_row* orvane_setting_row_of(orvane_setting_id id);
const char* orvane_setting_name(orvane_setting_id id);
uint32_t orvane_setting_get(const orvane_settings* record, orvane_setting_id id);
// 1 and stored when the value is accepted for the id; 0 and nothing changed otherwise.
int orvane_setting_set(orvane_settings* record, orvane_setting_id id, uint32_t value);
// The one-byte 0/1 field of a setting of the switch, filter or touch kind; null for any other.
uint8_t* switch_field(orvane_settings* record, orvane_setting_id id);

// 0 all seven finishing passes off, 1 all on, 2 a custom mix.
int orvane_settings_hd2d_preset(const orvane_settings* record);
int orvane_settings_hd2d(orvane_settings* record, int on);

// Folder paths: non-empty well-formed UTF-8 without control bytes, NUL within 4096 bytes.
int directory_valid(const char* path);
// Catalog URLs: "https://" + a non-'/' character, or "file:///" + at least one character.
int store_url_valid(const char* url);
struct orvane_json_cursor;
// Reads one JSON string that may hold UTF-8 and \u escapes beyond ASCII (folder paths, URLs).
int directory_json_string(orvane_json_cursor* cursor, char* destination, size_t capacity);

// `message`, when not null, is a buffer of at least 96 bytes. Returns 1 on success; on failure
// 0 with one line in the message and the record at the defaults.
int orvane_settings_parse(const char* text, size_t length, orvane_settings* record, char* message);
// 1 read and accepted; 0 no such file (no message); -1 any failure (message). The record holds
// the defaults unless the result is 1.
int orvane_settings_load(const char* path, orvane_settings* record, char* message);
// Writes through "<path>.tmp" and a rename. A file at the path that does not load is first
// moved to the first free "<path>.bad[-n]" so the player's text is never lost. 1 on success,
// 0 on failure (the old file untouched, no temporary left).
int orvane_settings_save(const char* path, const orvane_settings* record);
// The settings pages' edit: set, save when the path is not empty, report "SAVED" or
// "SAVE FAILED - CHANGE ACTIVE THIS SESSION". The edit stays in the record either way.
const char* save_setting_edit(const char* path, orvane_settings* record, orvane_setting_id id, uint32_t value);
