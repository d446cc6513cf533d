/*
 * Turns a texel, a vertex colour and a material block into the bytes one pixel receives. The
 * filter blends four neighbouring texels into one that can serve as the fragment function's
 * `texel`. The fragment function keeps each channel as an integer from 0 to 255 and rounds or
 * truncates after each step, so the order of modulation, alpha test, added colour, grade, light
 * and fog affects the result. Neither function keeps state between calls.
 */
#include "render3d/scene_reference.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float k_inverse_255 = 0.0039215688593685626983642578125f;

// N(x): the nearest integer, ties to the even one (the rounding mode in force is to nearest).
uint32_t nearest(float x) { return static_cast<uint32_t>(std::nearbyintf(x)); }
uint32_t byte_of(float x) { return nearest(std::clamp(x, 0.0f, 1.0f) * 255.0f); }
float mixf(float a, float b, float t) { return a * (1.0f - t) + b * t; }

}  // namespace

void orvane_scene_reference_filter(uint32_t filter, const float t00[4], const float t10[4], const float t01[4],
                                   const float t11[4], float fx, float fy, float out[4]) {
    for (int k = 0; k < 4; ++k) {
        if (filter == 0) {
            out[k] = t00[k];
        } else if (filter == 1) {
            out[k] = mixf(mixf(t00[k], t10[k], fx), mixf(t01[k], t11[k], fx), fy);
        } else if (fx + fy <= 1.0f) {
            out[k] = t00[k] + (t10[k] - t00[k]) * fx + (t01[k] - t00[k]) * fy;
        } else {
            // The triangle beyond the diagonal is measured from t11. Where fx + fy is 1 both forms
            // reduce to t10 * fx + t01 * fy, so there is no seam.
            out[k] = t11[k] + (t01[k] - t11[k]) * (1.0f - fx) + (t10[k] - t11[k]) * (1.0f - fy);
        }
    }
}

int orvane_scene_reference_fragment(const orvane_scene_material_block* m, const float texel[4],
                                    const float colour[4], float v, const float normal[3], float depth,
                                    uint8_t out[4]) {
    const int shifts[4] = {16, 8, 0, 24};  // R, G, B, A of an ARGB word
    uint32_t c[4];
    for (int k = 0; k < 4; ++k) {
        // Each integer division truncates before the next product: 200 * 128 / 255 gives 100.
        // Merging the three products into one would change low bits.
        c[k] = byte_of(texel[k]) * byte_of(colour[k]) / 255u;
        c[k] = c[k] * (m->base_argb >> shifts[k] & 0xFFu) / 255u;
        c[k] = c[k] * (m->tint_argb >> shifts[k] & 0xFFu) / 255u;
    }
    // Cross-multiplied form of alpha / 255 < cutoff / 65536, without a division. With a cutoff of
    // 32768, alpha 127 is discarded and 128 passes.
    if (m->alpha_mode == 1 && c[3] * 65536u < m->cutoff_q16 * 255u) return 0;
    for (int k = 0; k < 3; ++k) c[k] = std::min(c[k] + (m->padding[1] >> shifts[k] & 0xFFu), 255u);
    if (m->padding[0] != 0) {
        const float g = mixf(1.04f, 0.78f, std::clamp(v, 0.0f, 1.0f));
        const float warm[3] = {1.03f, 1.0f, 0.96f};
        for (int k = 0; k < 3; ++k)
            c[k] = nearest(std::clamp(static_cast<float>(c[k]) * k_inverse_255 * g * warm[k], 0.0f, 1.0f) * 255.0f);
    }
    if (m->light[3] > 0.5f) {
        float k_light = 0.0f;
        const float n2 = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
        if (n2 > 1e-8f) {
            const float length = std::sqrt(n2);
            const float d = (normal[0] * m->light[0] + normal[1] * m->light[1] + normal[2] * m->light[2]) / length;
            k_light = d > 0.0f ? d : 0.0f;  // a NaN product also gives 0
        }
        for (int k = 0; k < 3; ++k) {
            const float factor = std::clamp(m->lit_base[k] + m->lit_diffuse[k] * k_light, 0.0f, 1.0f);
            c[k] = nearest(static_cast<float>(c[k]) * factor);
        }
    }
    if (m->fog_color[3] > 0.0f) {
        const float start = m->fog[0], end = m->fog[1], curve = m->fog[2];
        float t;
        if (curve > 2.5f) {
            // Interpolates in 1 / depth: with start 10, end 40 and depth 20, t is 0.05 / 0.075,
            // about 0.67, where the linear form gives 0.33.
            t = std::clamp((1.0f / start - 1.0f / std::max(depth, 0.0001f)) / (1.0f / start - 1.0f / end), 0.0f, 1.0f);
        } else {
            t = std::clamp((depth - start) / (end - start), 0.0f, 1.0f);
        }
        // At t = 0.5 a curve of 2 gives 0.75 and a curve of 1 gives 0.25; other curves leave t as
        // it is.
        if (curve > 1.5f && curve < 2.5f) {
            t = 1.0f - (1.0f - t) * (1.0f - t);
        } else if (curve > 0.5f && curve < 1.5f) {
            t = t * t;
        }
        for (int k = 0; k < 3; ++k)
            c[k] = nearest(mixf(static_cast<float>(c[k]), m->fog_color[k] * 255.0f, t * m->fog_color[3]));
    }
    if (m->alpha_mode == 2) {
        if (c[3] == 0) return 0;
    } else {
        c[3] = 255;
    }
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(c[k]);
    return 1;
}
