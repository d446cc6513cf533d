// 3D courses in the game shell: the course host prepared with the start-up content, its cups,
// drivers and karts in the classic flow; races and previews launched from the course page; the
// menu tick's input turned into 3D driving input while the host is active.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_config.h"
#include "platform/settings.h"
#include "pack/native_image.h"
#include "race3d/local_input.h"

union SDL_Event;
struct orvane_software_frame;

struct game_application;
struct orvane_mods;
struct orvane_asset_pack;

constexpr uint32_t SHELL_3D_PROVIDERS = 16;
constexpr uint32_t SHELL_3D_DRIVERS = 64;
constexpr uint32_t SHELL_3D_KARTS = 64;
constexpr uint32_t SHELL_3D_CUPS = 96;

// Inserts a provider id at its ascending place (-1, no provider, ranks above every id). A full
// table keeps its 16 smallest ids: a larger id is ignored, a smaller one pushes the largest out.
// Ids already present are left alone.
void shell_3d_provider_insert(int32_t table[SHELL_3D_PROVIDERS], uint32_t* count, int32_t id);
// The group of a provider id: its table index, or -1 when the table left it out.
int shell_3d_provider_group(const int32_t* table, uint32_t count, int32_t id);

// Steering from a stick x value with the steering deadzone: 0 up to the deadzone, then scaled
// to reach 32767 at full deflection, with the sign of x.
int16_t shell_3d_stick_steering(int16_t x, uint32_t deadzone);
// One player's driving word and item word from the ORed driving buttons, the pad's d-pad (as
// driving buttons left/right/up/down) and the left stick.
orvane_course_3d_local_input shell_3d_driving_input(uint16_t buttons, uint16_t dpad, int16_t stick_x, uint32_t deadzone);
uint32_t shell_3d_item_word(uint16_t buttons, uint16_t dpad, int16_t stick_y, uint32_t deadzone);
// The latch's driving buttons as driving flags in a local input word (accelerate, brake, hop).
orvane_course_3d_local_input shell_3d_latch_flags(uint16_t buttons);

// The roster: ids of present slots of the platform group, in slot order, each once; at most 64.
uint64_t shell_3d_roster(const orvane_frontend_driver_slot* slots, size_t slot_count, uint8_t platform,
                         uint32_t out[SHELL_3D_DRIVERS]);

// The start-up content's 3D steps. Each prints its own message; 0 success, 1 failure.
int game_shell_prepare_3d_host(game_application* app);
// Extra 3D and platform drivers in the character grid (warnings only).
void game_shell_prepare_3d_drivers(game_application* app);
int game_shell_prepare_3d_cups(game_application* app);
void game_shell_prepare_3d_karts(game_application* app);
// Closes the host (safe when absent).
void game_shell_close_3d(game_application* app);

// The course page's launch: 0 nothing launched, 1 launched (or the selector shown), -1 failed.
int game_shell_launch_3d(game_application* app, uint16_t pressed);
// One menu tick of an active host with the tick's menu actions: 0 the host is not active, 1
// ticked, -1 failed.
int game_shell_tick_3d(game_application* app, uint16_t actions);

// The 3D course host's share of an SDL event (the event continues to its other owners): device
// events while the host is active; while a 3D race is driven, the pausing events and the
// driving presses collected into the driving latch.
void game_shell_route_3d_event(game_application* app, const SDL_Event* event);
// The driving buttons a pad button press adds to the latch, by the pad bindings (accelerate,
// brake, hop, item); a button may match several.
uint16_t shell_3d_pad_latch(const orvane_settings* settings, int button);
// 1 when the event pauses a driven 3D race: focus lost, gamepad removed, the system back key, or
// a non-repeat press of a key whose menu action is pause or back (Escape, X, P, Space).
int shell_3d_pausing_event(const SDL_Event* event);
// The application went to the background: the host pauses and the driving latch empties.
void game_shell_background_3d(game_application* app);
// The presentation of the menu frame at `now`: the host's alpha, interpolation and pause; a
// moving 3D world with interpolation is redrawn at the render frame rate. Aid runs present
// whole ticks (alpha 1.0, no interpolation) unless their subframe world is live: then every
// frame, at the scheduler's alpha, interpolated.
void game_shell_present_3d(game_application* app, uint64_t now, bool dropped);

// The menu frame while the host is active: its layer through the modern menu host, then the 3D
// drawing aids of aid runs. 1 drawn, 0 failed (failed step set). A layer that fails while the
// renderer works ends what the host shows with the course page's notice, not the game.
int game_shell_render_3d(game_application* app);
// The course page's notice while one is set, in the modern page's words or the classic page's
// short form; null without one.
const char* game_shell_course_notice(const game_application* app, bool classic);
// A course page frame showing the notice was presented (the classic page's frame, or null for
// the modern menus): captured once a run as "course-notice" when screen captures are on. 1, or
// 0 when the capture failed.
int game_shell_course_notice_shown(game_application* app, const orvane_software_frame* classic_frame);
// A 3D course's preview picture for the modern menus (context = the course host).
int game_shell_mesh_preview(void* host, uint32_t course_id, orvane_native_image* out);
// 1 while the host owns the menu ticks and the menu frame.
int game_shell_3d_active(const game_application* app);
