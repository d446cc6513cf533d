// Course light, fog and surface light of the 3D course host: the opened course's lighting keys
// turned into the render frame's environment, the light word of the course instance, the two
// lighting words of lit model materials and one light and kart row per surface. Built once per
// opened course and cached in the host; the world drawing reads the cache every frame.
#pragma once

#include <cstdint>

#include "host3d/course_host.h"
#include "render3d/render_frame.h"

namespace host3d {

// Words of one surface's kart row in `surface_kart`.
constexpr uint32_t SURFACE_KART_SHADE = 0;
constexpr uint32_t SURFACE_KART_ADD = 1;
constexpr uint32_t SURFACE_KART_REFLECT = 2;
constexpr uint32_t SURFACE_KART_WORDS = 3;

// Defaults of lit model materials when the course leaves the colour at 0.
constexpr uint32_t MODEL_AMBIENT_DEFAULT = 0xFF393939u;
constexpr uint32_t MODEL_EMISSION_DEFAULT = 0xFF424242u;

// Builds the lighting cache when the opened course is not the one it was built for; 1, or 0 with
// the reason in `error` (the cache then stays unkeyed, so the next frame builds it again).
int prepare_course_light(orvane_course_3d_host* host);
// Puts the cached ambient and emission on every lit material of the loaded models.
void refresh_model_light(orvane_course_3d_host* host);
// Frees the surface tables and forgets which course the cache was built for.
void release_course_light(orvane_course_3d_host* host);

// One channel product of two colours, rounded: (a x b + 127) / 255 per channel; the alpha of
// `tint` is kept.
uint32_t shade_tint(uint32_t tint, uint32_t shade);
// Lights a kart instance standing on SURF row `surface`: the surface's light word, its shade
// multiplied into the tint, and its added colour when the instance has none yet. Rows beyond the
// table leave the instance as it is. 1 when the surface mirrors karts, else 0.
int light_kart_instance(const orvane_course_3d_host* host, uint32_t surface, orvane_render_instance* instance);

}  // namespace host3d
