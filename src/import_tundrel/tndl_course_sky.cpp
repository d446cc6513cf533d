/*
 * Decodes the small packed pictures of a course into ARGB, places its outline on the map and
 * builds the sky dome. An outline row drives three steps: tndl_outline_size derives the size from
 * the byte count, and the pixel and bounds functions then take that size. The dome is made from
 * rings of points, which tndl_sky_dome joins into triangles. Pixel functions without a length
 * parameter rely on the caller for enough input bytes.
 */
#include "import_tundrel/tndl_course_sky.h"

#include <initializer_list>

#include "course3d_format/fixed_3d.h"
#include "import_ferrow/frrw_builder.h"
#include "import_tundrel/tndl_bytes.h"

// left and top give the pixel that lies on the world origin. scale is a divisor in
// tndl_minimap_bounds, so it must not be 0.
const tndl_outline_row tndl_outlines[20] = {
    {6, 28, 0, 0, 220},
    {19, 37, 0, 0, 220},
    {12, 48, 0, 0, 174},
    {55, 39, 0, 0, 160},
    {61, 38, 0, 0, 180},
    {36, 40, 0, 1, 160},
    {40, 21, 0, 0, 140},
    {37, 50, 0, 0, 140},
    {45, 60, 0, 0, 155},
    {18, 36, 0, 0, 155},
    {57, 44, 1, 0, 130},
    {55, 27, 0, 0, 150},
    {52, 33, 0, 1, 150},
    {39, 55, 0, 0, 103},
    {53, 35, 0, 0, 155},
    {32, 32, 0, 0, 335},
    {32, 32, 0, 0, 445},
    {32, 32, 0, 0, 285},
    {29, 47, 0, 0, 155},
    {32, 31, 0, 0, 257},
};

void tndl_outline_size(ri_context* ctx, const char* name, const tndl_outline_row* row, uint64_t length,
                       uint32_t* width, uint32_t* height) {
    const uint32_t w = row->wide ? 128 : 64;
    const uint64_t h = 2 * length / w;
    // Two pixels share a byte, so 2048 bytes at width 64 make 64 rows. Multiplying back catches a
    // last row that is incomplete: 2050 bytes also divide to 64 rows but hold 4100 pixels, not
    // 4096.
    if (2 * length != w * h || h < 64 || h > 96)
        ri_fail(ctx, "%s: course outline is not a 64- or 128-wide I4 image", name);
    *width = w;
    *height = static_cast<uint32_t>(h);
}

void tndl_outline_pixels(const tndl_outline_row* row, const uint8_t* bytes, uint32_t width, uint32_t height,
                         uint32_t* out) {
    const uint32_t colour = row->blue ? 0x4864FFu : 0xFFFFFFu;
    for (uint32_t i = 0; i < width * height; ++i) {
        const uint32_t v = i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 15;
        // The factor 17 stretches 0..15 to 0..255. A pixel of value 0 loses its colour as well as
        // its alpha.
        out[i] = v == 0 ? 0 : (17 * v) << 24 | colour;
    }
}

void tndl_minimap_bounds(const tndl_outline_row* row, uint32_t width, uint32_t height, int32_t low[2], int32_t high[2]) {
    // One pixel covers 50000 / (88 * scale) metres, in Q16.16 here. With scale 220, left 6 and
    // width 64 the x range runs from about -15.5 m to 149.8 m.
    const int64_t k = int64_t{50000} * 65536, divisor = int64_t{88} * row->scale;
    low[0] = static_cast<int32_t>(frrw_round_div(-int64_t{row->left} * k, divisor));
    low[1] = static_cast<int32_t>(frrw_round_div(-int64_t{row->top} * k, divisor));
    high[0] = static_cast<int32_t>(frrw_round_div((int64_t{width} - row->left) * k, divisor));
    high[1] = static_cast<int32_t>(frrw_round_div((int64_t{height} - row->top) * k, divisor));
}

void tndl_preview_pixels(ri_context* ctx, const char* name, const uint8_t* bytes, uint64_t length, uint32_t* out) {
    if (length != uint64_t{2} * TNDL_PREVIEW_WIDTH * TNDL_PREVIEW_HEIGHT)
        ri_fail(ctx, "%s: course preview is not 128x78 RGBA16", name);
    auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    for (uint32_t i = 0; i < TNDL_PREVIEW_WIDTH * TNDL_PREVIEW_HEIGHT; ++i) {
        const uint32_t p = tndl_be16(bytes + 2 * i);
        // The low bit of the source pixel is ignored and the picture is opaque throughout.
        out[i] = 0xFF000000u | widen((p >> 11) & 31) << 16 | widen((p >> 6) & 31) << 8 | widen((p >> 1) & 31);
    }
}

void tndl_cloud_pixels(const uint8_t* bytes, uint32_t* out) {
    for (uint32_t i = 0; i < 64 * 32; ++i) {
        const uint8_t byte = bytes[i / 2];
        const uint32_t v = i % 2 == 0 ? byte >> 4 : byte & 15;
        // The value fills all eight hex digits, so alpha equals the grey level: 10 gives
        // 0xAAAAAAAA and 0 is fully clear.
        out[i] = v * 0x11111111u;
    }
}

void tndl_star_pixels(const uint8_t* bytes, uint32_t alpha, uint32_t* out) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t v = i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 15;
        // An alpha above 255 would push the product out of the top byte. Value 15 with alpha 128
        // gives 0x80FFFFFF.
        out[i] = (17 * v * alpha / 255) << 24 | v * 0x111111u;
    }
}

namespace {

constexpr int64_t kRadius = int64_t{400} << 16;
// Sines in Q16.16 of the ring elevations 90, 20, 0, 0, -20 and -90 degrees. The horizon appears
// twice so that the upper and lower halves can meet there with different colours.
constexpr int32_t kRingSine[6] = {65536, 22415, 0, 0, -22415, -65536};
constexpr uint32_t kSegments = 16;
constexpr uint32_t kSegmentAngle = 4096;

tndl_sky_point ring_point(uint32_t ring, uint32_t angle, const uint32_t colours[6]) {
    const int64_t s = kRingSine[ring];
    const int64_t c = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>((int64_t{1} << 32) - s * s)));
    int32_t sine = 0, cosine = 0;
    orvane_fixed_3d_sincos(static_cast<uint16_t>(angle), &sine, &cosine);
    // The 128-bit type is needed: this product takes about 41 bits, and the Q2.30 sine or cosine
    // adds up to 30 more. The shift by 46 brings the result back to Q16.16.
    const __int128 scale = static_cast<__int128>(kRadius) * c;  // Q32.32 metres
    tndl_sky_point p{};
    p.position[0] = static_cast<int32_t>(scale * cosine >> 46);
    p.position[1] = static_cast<int32_t>(scale * sine >> 46);
    p.position[2] = static_cast<int32_t>(kRadius * s >> 16);
    p.rgba = colours[ring];
    return p;
}

}  // namespace

uint32_t tndl_sky_dome(const uint32_t a[2], const uint32_t b[2], tndl_sky_point (*out)[3]) {
    const uint32_t colours[6] = {a[0], a[0], a[1], b[0], b[1], b[1]};
    uint32_t count = 0;
    // Band 2 lies between the two horizon rings, which coincide, so it has no area and is left
    // out.
    for (uint32_t band : {0u, 1u, 3u, 4u})
        for (uint32_t segment = 0; segment < kSegments; ++segment) {
            const uint32_t phi = segment * kSegmentAngle;
            // The last segment's far angle is 65536, which ring_point cuts to 0, so the dome
            // closes on exactly the points it began with.
            const tndl_sky_point p = ring_point(band, phi, colours), q = ring_point(band, phi + kSegmentAngle, colours),
                                 r = ring_point(band + 1, phi + kSegmentAngle, colours),
                                 t = ring_point(band + 1, phi, colours);
            // At the top pole p and q coincide, and at the bottom pole r and t do, so the pole
            // bands give one triangle per segment. That makes 16 + 32 + 32 + 16 = 96 triangles.
            if (band != 0) {
                out[count][0] = p, out[count][1] = q, out[count][2] = r;
                ++count;
            }
            if (band != 4) {
                out[count][0] = p, out[count][1] = r, out[count][2] = t;
                ++count;
            }
        }
    return count;
}
