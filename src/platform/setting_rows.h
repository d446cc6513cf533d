// Every named setting, in id order: the one place that says what a setting is (its key, kind,
// range, field, labels and launch word). Adding one is a row here, its field in orvane_settings and
// its id in settings.h. Constant data read by the settings file, the launch options and the pages,
// and by the pages' compile-time checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/settings.h"

namespace orvane_setting_rows_detail {

// Short names for the kinds, so that a row's second column stays narrow. They are constants in
// this namespace rather than macros, so they need no #undef, and a file that includes this header
// does not see a bare KEY or PAD unless it opens the namespace. The kind shows in how a row is
// filled: KEY and PAD rows leave the range at 0, 0 and have no label or help text.
constexpr orvane_setting_kind NUMBER = ORVANE_SETTING_KIND_NUMBER, SWITCH = ORVANE_SETTING_KIND_SWITCH,
                              FILTER = ORVANE_SETTING_KIND_FILTER, TOUCH = ORVANE_SETTING_KIND_TOUCH,
                              KEY = ORVANE_SETTING_KIND_KEY, PAD = ORVANE_SETTING_KIND_PAD,
                              ASPECT = ORVANE_SETTING_KIND_ASPECT;

// Where the record keeps a setting: a field of its own, or a slot of the key and pad arrays.
#define FIELD(name) offsetof(orvane_settings, name), sizeof(orvane_settings::name)
// Byte offset of a key slot inside orvane_settings, two bytes per slot: slot 8, the first key2
// slot, lies 16 bytes after the start of keys. The factor must equal the element size of that
// array, or rows would point between two keys. The slot is not checked against the array's length,
// and the cast keeps only 16 bits, so the whole offset has to stay below 65536.
constexpr uint16_t key(uint32_t slot) { return static_cast<uint16_t>(offsetof(orvane_settings, keys) + 2 * slot); }
// The same for pads, with one byte per slot, so pad_item in slot 3 lies 3 bytes after the array's
// start. Both functions are constexpr because the table is built from their results at compile
// time.
constexpr uint16_t pad(uint32_t slot) { return static_cast<uint16_t>(offsetof(orvane_settings, pads) + slot); }
// Expands to two columns, offset and size, as FIELD does, which a function call could not. The
// size is written out here, not taken with sizeof, so a change of the key type has to be made in
// this 2 and in the factor in key() together. A reader that goes by offset and size would
// otherwise take too few or too many bytes.
#define KEY_SLOT(slot) key(slot), 2
// The 1 belongs with the unscaled slot in pad(): a wider pad type needs both changed. The three
// column macros end with the table, so their names do not reach files that include this header.
#define PAD_SLOT(slot) pad(slot), 1

// In window_scale the range 1 to 8 is followed by 4, which lies inside it; the other rows with a
// range keep to that, while KEY and PAD rows can hold a value above their 0, 0. Null marks a text
// or launch word that a row does not have, so readers must test before use. Row order and slot
// order are separate: key2_accelerate is row 24 counting from 0 but uses key slot 8. Values may
// repeat between rows, as key_brake and key_aim_down both have 81.
inline constexpr orvane_setting_row rows[] = {
    {"window_scale", NUMBER, 1, 8, 4, FIELD(window_scale), 1, "Window Scale",
     "Window size as a multiple of the original 240x160 screen.", "window-scale"},
    {"fullscreen", SWITCH, 0, 1, 0, FIELD(fullscreen), 1, "Fullscreen", "Fill the whole display.", nullptr},
    {"vsync", SWITCH, 0, 1, 1, FIELD(vsync), 1, "VSync", "Sync presentation to the display to avoid tearing.", nullptr},
    {"filter", FILTER, 0, 1, 0, FIELD(filter), 1, "Filter",
     "Nearest keeps pixels crisp; Linear smooths them in races.", nullptr},
    {"master_volume", NUMBER, 0, 100, 100, FIELD(master_volume), 1, "Master Volume", "Overall game volume.", "volume"},
    {"steering_deadzone", NUMBER, 1, 30000, 8000, FIELD(steering_deadzone), 1, "Stick Deadzone",
     "How far the stick moves before steering starts. Press (A) to edit controls.", "steering-deadzone"},
    {"short_transitions", SWITCH, 0, 1, 0, FIELD(short_transitions), 1, "Fast Menus",
     "Skip the original screen fades in the classic menus.", nullptr},
    {"key_accelerate", KEY, 0, 0, 29, KEY_SLOT(0), 1, nullptr, nullptr, "key-accelerate"},
    {"key_brake", KEY, 0, 0, 81, KEY_SLOT(1), 1, nullptr, nullptr, "key-brake"},
    {"key_left", KEY, 0, 0, 80, KEY_SLOT(2), 1, nullptr, nullptr, "key-left"},
    {"key_right", KEY, 0, 0, 79, KEY_SLOT(3), 1, nullptr, nullptr, "key-right"},
    {"key_hop", KEY, 0, 0, 225, KEY_SLOT(4), 1, nullptr, nullptr, "key-hop"},
    {"key_item", KEY, 0, 0, 6, KEY_SLOT(5), 1, nullptr, nullptr, "key-item"},
    {"key_aim_up", KEY, 0, 0, 82, KEY_SLOT(6), 1, nullptr, nullptr, "key-aim-up"},
    {"key_aim_down", KEY, 0, 0, 81, KEY_SLOT(7), 1, nullptr, nullptr, "key-aim-down"},
    {"pad_accelerate", PAD, 0, 0, 0, PAD_SLOT(0), 1, nullptr, nullptr, "pad-accelerate"},
    {"pad_brake", PAD, 0, 0, 1, PAD_SLOT(1), 1, nullptr, nullptr, "pad-brake"},
    {"pad_hop", PAD, 0, 0, 10, PAD_SLOT(2), 1, nullptr, nullptr, "pad-hop"},
    {"pad_item", PAD, 0, 0, 9, PAD_SLOT(3), 1, nullptr, nullptr, "pad-item"},
    {"interpolate", SWITCH, 0, 1, 0, FIELD(interpolate), 1, "Interpolation",
     "Smooth motion between game ticks at high refresh rates.", nullptr},
    {"render_fps", NUMBER, 0, 1000, 0, FIELD(render_fps), 1, "Render FPS",
     "Frame rate cap while racing. Uncapped follows the display.", "render-fps"},
    {"internal_scale", NUMBER, 1, 8, 1, FIELD(internal_scale), 1, "Internal Scale",
     "Race rendering resolution as a multiple of the original.", "internal-scale"},
    {"fit_scaling", SWITCH, 0, 1, 0, FIELD(fit_scaling), 1, "Display Scaling",
     "Integer keeps square pixels; Fit uses the whole window.", nullptr},
    {"aspect_width", ASPECT, 240, 1024, 240, FIELD(aspect_width), 1, "Aspect Ratio",
     "Widescreen races show more of the track.", "aspect-width"},
    {"key2_accelerate", KEY, 0, 0, 26, KEY_SLOT(8), 1, nullptr, nullptr, "key2-accelerate"},
    {"key2_brake", KEY, 0, 0, 22, KEY_SLOT(9), 1, nullptr, nullptr, "key2-brake"},
    {"key2_left", KEY, 0, 0, 4, KEY_SLOT(10), 1, nullptr, nullptr, "key2-left"},
    {"key2_right", KEY, 0, 0, 7, KEY_SLOT(11), 1, nullptr, nullptr, "key2-right"},
    {"key2_hop", KEY, 0, 0, 20, KEY_SLOT(12), 1, nullptr, nullptr, "key2-hop"},
    {"key2_item", KEY, 0, 0, 8, KEY_SLOT(13), 1, nullptr, nullptr, "key2-item"},
    {"key2_aim_up", KEY, 0, 0, 26, KEY_SLOT(14), 1, nullptr, nullptr, "key2-aim-up"},
    {"key2_aim_down", KEY, 0, 0, 22, KEY_SLOT(15), 1, nullptr, nullptr, "key2-aim-down"},
    {"rumble", SWITCH, 0, 1, 0, FIELD(rumble), 1, "Rumble", "Controller rumble on bumps, hits and boosts.", "rumble"},
    {"input_display", SWITCH, 0, 1, 0, FIELD(input_display), 1, "Input Display", "Show the pressed buttons on screen.",
     "input-display"},
    {"mirror_mode", SWITCH, 0, 1, 0, FIELD(mirror_mode), 1, "Mirror Mode", "Race every course mirrored.", "mirror"},
    {"fix_doppler_wrap", SWITCH, 0, 1, 0, FIELD(fix_doppler_wrap), 1, "Fix Doppler Bug",
     "Fixes the original engine-sound wrap glitch.", "fix-doppler-wrap"},
    {"wide_ui_backgrounds", SWITCH, 0, 1, 0, FIELD(wide_ui_backgrounds), 1, "Wide UI Backgrounds",
     "Widescreen art behind the classic menus. Press (A) to import title art.", "wide-ui-backgrounds"},
    {"driving_profile", NUMBER, 0, 2, 0, FIELD(driving_profile), 0, "Drift Extras", nullptr, nullptr},
    {"classic_menus", SWITCH, 0, 1, 0, FIELD(classic_menus), 0, "Menu Style",
     "Classic shows the original 240x160 menus.", "classic-menus"},
    {"touch_controls", TOUCH, 0, 1, 0, FIELD(touch_controls), 0, "Touch Controls",
     "On-screen buttons drive menus and Player 1. Hold several buttons to steer, accelerate and hop.",
     "touch-controls"},
    {"artwork_lod", NUMBER, 0, 2, 0, FIELD(artwork_lod), 0, "Artwork Detail",
     "High favors more detailed artwork. Max uses the highest available detail. Sprites without alternatives keep "
     "their original art.",
     nullptr},
    {"race_renderer", NUMBER, 0, 1, 0, FIELD(race_renderer), 0, "Race Renderer",
     "Optional 3D graphics. Unsupported content uses the Original renderer.", nullptr},
    {"smooth_3d", SWITCH, 0, 1, 1, FIELD(smooth_3d), 0, "Smooth 3D Motion",
     "Draw 3D races between game ticks at the display rate, even with Interpolation off.", "smooth-3d"},
    {"dynamic_camera", SWITCH, 0, 1, 1, FIELD(dynamic_camera), 0, "Dynamic Camera",
     "The 3D camera widens with speed and boosts and swings into drifts.", "dynamic-camera"},
    {"camera_shake", SWITCH, 0, 1, 1, FIELD(camera_shake), 0, "Camera Shake",
     "The 3D camera jolts on landings, boosts, hits and crashes.", "camera-shake"},
    {"drift_sparks", SWITCH, 0, 1, 1, FIELD(drift_sparks), 0, "Drift Sparks",
     "Glowing drift sparks in each charge color and mini-turbo bursts.", "drift-sparks"},
    {"boost_effects", SWITCH, 0, 1, 1, FIELD(boost_effects), 0, "Boost Effects",
     "Exhaust flames, a boost glow and wind streaks.", "boost-effects"},
    {"kart_trails", SWITCH, 0, 1, 1, FIELD(kart_trails), 0, "Skid Marks & Dust",
     "Tyre marks, drift smoke, dust on rough ground and landing puffs.", "kart-trails"},
    {"immersive_camera", SWITCH, 0, 1, 0, FIELD(immersive_camera), 0, "Immersive Camera",
     "Closer, lower chase on 3D courses. Dynamic Camera adds speed, pitch and lean; Camera Shake controls gentle "
     "jolts. Off restores JX5 framing.",
     "immersive-camera"},
    {"hd2d_dof", SWITCH, 0, 1, 0, FIELD(hd2d_dof), 0, "Tilt-Shift",
     "Softens the distant scene and near screen edge; keeps the racing line and HUD sharp. GPU only.", "hd2d-dof"},
    {"hd2d_bloom", SWITCH, 0, 1, 0, FIELD(hd2d_bloom), 0, "Bloom",
     "A soft glow around bright scenery and effects. GPU only.", "hd2d-bloom"},
    {"hd2d_ao", SWITCH, 0, 1, 0, FIELD(hd2d_ao), 0, "Ambient Occlusion",
     "Depth-based contact shading around nearby geometry. GPU only.", "hd2d-ao"},
    {"hd2d_grade", SWITCH, 0, 1, 0, FIELD(hd2d_grade), 0, "Color Grading",
     "Warm highlights, cool shadows and richer colors. GPU only.", "hd2d-grade"},
    {"hd2d_fog", SWITCH, 0, 1, 0, FIELD(hd2d_fog), 0, "Atmospheric Haze",
     "Depth-based aerial haze gives distant scenery a softer silhouette. GPU only.", "hd2d-fog"},
    {"hd2d_light", SWITCH, 0, 1, 0, FIELD(hd2d_light), 0, "Sprite Lighting",
     "Warm overhead light and a shaded lower edge ground billboards in the scene. GPU only.", "hd2d-light"},
    {"hd2d_scale", SWITCH, 0, 1, 0, FIELD(hd2d_scale), 0, "3D Resolution",
     "High renders 3D worlds at a minimum of 6x internal scale. Uses more GPU memory and fill rate.", "hd2d-scale"},
};
#undef FIELD
#undef KEY_SLOT
#undef PAD_SLOT

}  // namespace orvane_setting_rows_detail

// A reference, not a pointer, so the array keeps its type and length: sizeof, std::size and a
// range-for cover the rows without a separate count that could fall out of step. The length comes
// from the table itself when a row is added. With inline, the files that include the header share
// one table, and being constexpr it can be read in a static_assert.
inline constexpr const auto& orvane_setting_rows = orvane_setting_rows_detail::rows;
