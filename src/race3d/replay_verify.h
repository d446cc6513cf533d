// The developer command that re-simulates a recorded 3D Time Trial replay file against a pack
// without a window, and the one rule that turns a course's physics profile, a driver and a kart
// into the kart rules a 3D Time Trial runs with (the race host and the command share it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_format/kart_rules.h"
#include "pack/asset_pack.h"
#include "platform/launch_options.h"

// The rules of one driver and kart (0 = none) under the profile and engine class: the profile's
// stat levels moved by the driver's and kart's stat multipliers, resolved, and the body scaled by
// the course's kart scale (Q16.16). 1 with `out` written; 0 with one line and `out` untouched.
int orvane_mesh_driver_kart_rules(const orvane_asset_pack* pack, uint32_t profile_id, uint32_t engine_class,
                                  uint32_t driver, uint32_t kart, int32_t kart_scale, orvane_mesh_kart_rules* out,
                                  char* message, size_t message_size);

// The process exit status: 0 passed, 1 failed or unreadable, 2 missing arguments or enabled mods
// without a mods directory. `finished` also demands the finish with all laps.
int orvane_mesh_time_trial_verify_cli(const orvane_asset_pack* pack, const char* path,
                                      const orvane_settings_overrides* options, int finished);
