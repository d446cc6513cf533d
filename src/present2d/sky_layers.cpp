#include "present2d/sky_layers.h"
#include "base/int_math.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int32_t kRaceVertical = 70;  // vertical scroll of every heading-driven layer
constexpr int32_t kRoadRow = 74;       // the row where the race front layer meets the road
constexpr int kOpaque = -1;

// A layer's map as the row drawing walks it.
struct layer_view {
    const uint8_t* map;
    uint64_t map_bytes;
    uint64_t width_tiles;
    int64_t width_px;
    int64_t height_px;  // 0 when the map is smaller than one map row
};

struct colour_table {
    uint32_t colour[256];
    uint8_t drawable[256];
};

// How the pixels of a row are written: a negative a is opaque, (8, 16) the half-bright
// addition, anything else a blend in sixteenths.
struct row_mode {
    int a;
    int b;
};

int64_t floor_mod(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}


bool frame_usable(const orvane_software_frame* frame) {
    return frame != nullptr && frame->pixels != nullptr && frame->scale <= 8;
}

bool sky_usable(const orvane_sky_asset* sky) {
    return sky != nullptr && sky->tiles != nullptr && sky->palette != nullptr;
}

// 1 with the view filled; 0 for a null map or zero width. A map smaller than one map row gives
// a view of height 0, which draws nothing.
bool layer_of(const orvane_sky_asset& sky, int index, layer_view* out) {
    const uint8_t* map = sky.layer_maps[index];
    const uint64_t width = sky.layer_widths[index];
    if (map == nullptr || width == 0 || width > (uint64_t{1} << 20)) return false;
    const uint64_t rows = sky.layer_map_bytes[index] / (width * 2);
    *out = layer_view{map, sky.layer_map_bytes[index], width, static_cast<int64_t>(width * 8),
                      static_cast<int64_t>(rows > (uint64_t{1} << 20) ? 0 : rows * 8)};
    return true;
}

void build_colours(const orvane_sky_asset& sky, colour_table* t) {
    const uint64_t first = sky.second_sky_word;
    for (uint32_t i = 0; i < 256; ++i) {
        const bool ok = (i & 15u) != 0 && i >= first && i - first < sky.colour_count;
        t->drawable[i] = ok ? 1 : 0;
        t->colour[i] = ok ? color_to_rgb(sky.palette[i - first]) : 0;
    }
}

// The map entry of tile (tx, ty); false when it lies outside the map. A 64-tile-wide layer is
// two 32 by 32 blocks, the left one first.
bool map_entry(const layer_view& l, uint64_t tx, uint64_t ty, uint16_t* out) {
    const uint64_t index = l.width_tiles == 64 ? (tx & 31) + ty * 32 + (tx >= 32 ? 1024 : 0) : ty * l.width_tiles + tx;
    if (index >= l.map_bytes / 2) return false;
    *out = static_cast<uint16_t>(l.map[2 * index] | (l.map[2 * index + 1] << 8));
    return true;
}

// The eight nibbles of one tile row, nibble k the k-th pixel from the left after flipping;
// bytes beyond the tile data read as 0.
[[gnu::always_inline]] inline uint32_t tile_row(const orvane_sky_asset& sky, uint16_t entry, uint32_t row) {
    const uint64_t tile = entry & 0x3FFu;
    if (entry & 0x800u) row = 7 - row;
    const uint64_t start = tile * 32 + row * 4;
    uint32_t word = 0;
    if (start + 4 <= sky.tile_bytes) {
        const uint8_t* b = sky.tiles + start;
        word = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    } else {
        for (uint32_t j = 0; j < 4; ++j)
            if (start + j < sky.tile_bytes) word |= uint32_t{sky.tiles[start + j]} << (8 * j);
    }
    if (entry & 0x400u) {
        // Nibble k moves to 7 - k: the bytes reverse, then the two nibbles of each byte swap.
        word = __builtin_bswap32(word);
        word = ((word >> 4) & 0x0F0F0F0Fu) | ((word & 0x0F0F0F0Fu) << 4);
    }
    return word;
}

uint32_t blend_channels(uint32_t colour, uint32_t old, int a, int b) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF, o = (old >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, (uint32_t(a) * c + uint32_t(b) * o) / 16) << shift;
    }
    return out;
}

uint32_t add_half_channels(uint32_t colour, uint32_t old) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF, o = (old >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, o + (c >> 1)) << shift;
    }
    return out;
}

// One physical pixel of the precise drawing (no depth test).
void put_physical(uint32_t* p, uint32_t colour, row_mode mode) {
    if (mode.a < 0)
        *p = colour;
    else if (mode.a == 8 && mode.b == 16)
        *p = add_half_channels(colour, *p);
    else
        *p = blend_channels(colour, *p, mode.a, mode.b);
}

// One logical pixel of the whole-pixel drawing.
void put_logical(orvane_software_frame* frame, size_t col, size_t row, uint32_t colour, row_mode mode) {
    const size_t s = orvane_software_frame_scale(frame);
    if (mode.a < 0) {
        if (s == 1 && frame->stride == 0)
            frame->pixels[row * frame->width + col] = colour;
        else
            orvane_software_frame_rect(frame, col, row, 1, 1, colour);
        return;
    }
    if (mode.a == 8 && mode.b == 16) {
        orvane_software_frame_add_half(frame, row * frame->width + col, colour);
        return;
    }
    const size_t stride = orvane_software_frame_stride(frame);
    for (size_t py = row * s; py < row * s + s; ++py)
        for (size_t px = col * s; px < col * s + s; ++px) {
            uint32_t* p = frame->pixels + py * stride + px;
            *p = blend_channels(colour, *p, mode.a, mode.b);
        }
}

// Logical row r from source column x and source row y, in runs of up to one tile. Without a
// depth test opaque and half-bright pixels are written straight into their blocks; otherwise,
// and for the other blends, through put_logical.
void row_blended(orvane_software_frame* frame, const orvane_sky_asset& sky, const layer_view& l,
                 const colour_table& t, size_t r, int64_t x, int64_t y, row_mode mode) {
    if (l.height_px == 0) return;
    const int64_t yy = floor_mod(y, l.height_px);
    const uint64_t ty = static_cast<uint64_t>(yy >> 3);
    const uint32_t trow = static_cast<uint32_t>(yy & 7);
    int64_t xx = floor_mod(x, l.width_px);
    const size_t w = frame->width;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const bool untested = frame->depth == nullptr || frame->depth->current == 0;
    const bool direct = untested && mode.a < 0;
    const bool half = untested && mode.a == 8 && mode.b == 16;
    uint32_t* const block_row = frame->pixels + r * s * stride;
    for (size_t col = 0; col < w;) {
        const uint32_t in_tile = static_cast<uint32_t>(xx & 7);
        const size_t n = std::min<size_t>(8 - in_tile, w - col);
        uint16_t entry = 0;
        if (map_entry(l, static_cast<uint64_t>(xx >> 3), ty, &entry)) {
            const uint32_t word = tile_row(sky, entry, trow);
            if (word != 0 && direct && s == 1) {
                // The common case without branches per pixel: every pixel of the run is stored,
                // a transparent one as what it held.
                const uint32_t bank = (entry >> 12) * 16u;
                uint32_t* out = block_row + col;
                for (size_t k = 0; k < n; ++k) {
                    const uint32_t index = bank + ((word >> (4 * (in_tile + k))) & 15u);
                    out[k] = t.drawable[index] ? t.colour[index] : out[k];
                }
            } else if (word != 0) {
                const uint32_t bank = (entry >> 12) * 16u;
                for (size_t k = 0; k < n; ++k) {
                    const uint32_t index = bank + ((word >> (4 * (in_tile + k))) & 15u);
                    if (!t.drawable[index]) continue;
                    if (half) {
                        uint32_t* p = block_row + (col + k) * s;
                        for (size_t dy = 0; dy < s; ++dy, p += stride)
                            for (size_t dx = 0; dx < s; ++dx)
                                p[dx] = orvane_software_frame_half_added(p[dx], t.colour[index]);
                    } else if (!direct) {
                        put_logical(frame, col + k, r, t.colour[index], mode);
                    } else if (s == 1) {
                        block_row[col + k] = t.colour[index];
                    } else {
                        uint32_t* p = block_row + (col + k) * s;
                        for (size_t dy = 0; dy < s; ++dy, p += stride) std::fill_n(p, s, t.colour[index]);
                    }
                }
            }
        }
        col += n;
        xx += static_cast<int64_t>(n);
        if (xx >= l.width_px) xx -= l.width_px;
    }
}

// The colour index of one texel, or -1 when it lies outside the map.
int texel_index(const orvane_sky_asset& sky, const layer_view& l, int64_t tx, int64_t ty) {
    uint16_t entry = 0;
    if (!map_entry(l, static_cast<uint64_t>(tx >> 3), static_cast<uint64_t>(ty >> 3), &entry)) return -1;
    const uint32_t word = tile_row(sky, entry, static_cast<uint32_t>(ty & 7));
    return static_cast<int>((entry >> 12) * 16u + ((word >> (4 * (tx & 7))) & 15u));
}

// Sub-rows first..last-1 of logical row r at 16.16 scroll (x, y), in physical units.
void row_precise_range(orvane_software_frame* frame, const orvane_sky_asset& sky, const layer_view& l,
                       const colour_table& t, size_t r, size_t first, size_t last, int64_t x, int64_t y,
                       row_mode mode) {
    if (l.height_px == 0 || first >= last) return;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const size_t stride = orvane_software_frame_stride(frame);
    const int64_t layer_pw = s * l.width_px;
    const int64_t start = floor_mod(tova_floor_div(x * s, 65536), layer_pw);
    const int64_t base = tova_floor_div(y * s, 65536);
    const int64_t pw = static_cast<int64_t>(frame->width) * s;
    for (size_t k = first; k < last;) {
        const int64_t texrow = floor_mod(tova_floor_div(base + static_cast<int64_t>(k), s), l.height_px);
        size_t k2 = k + 1;
        while (k2 < last && floor_mod(tova_floor_div(base + static_cast<int64_t>(k2), s), l.height_px) == texrow) ++k2;
        int64_t c = start;
        for (int64_t i = 0; i < pw;) {
            const int64_t run = std::min(s - c % s, pw - i);
            const int index = texel_index(sky, l, c / s, texrow);
            if (index >= 0 && t.drawable[index]) {
                const uint32_t colour = t.colour[index];
                for (size_t sub = k; sub < k2; ++sub) {
                    uint32_t* p = frame->pixels + (r * static_cast<size_t>(s) + sub) * stride + static_cast<size_t>(i);
                    for (int64_t j = 0; j < run; ++j) put_physical(p + j, colour, mode);
                }
            }
            i += run;
            c += run;
            if (c >= layer_pw) c -= layer_pw;
        }
        k = k2;
    }
}

// --- opaque layers stacked front to back ---

// Physical pixels of the widest row the stacked drawing takes (428 columns at scale 8 fit).
constexpr size_t k_stack_pixels = 4096;

// One layer of a stacked line: its texel row and the line pixel its line starts at.
struct stack_layer {
    const layer_view* view;
    int64_t texrow;
    int64_t start;  // 0 <= start < unit * width_px
};

// Scaled frames only: at scale 1 the layers' own rows are as cheap as a stacked one, and the
// bookkeeping of what is still open costs more than the layers it leaves unread.
bool stack_fits(const orvane_software_frame* frame) {
    const bool untested = frame->depth == nullptr || frame->depth->current == 0;
    const size_t s = orvane_software_frame_scale(frame);
    return untested && s >= 2 && frame->width != 0 && frame->width * s <= k_stack_pixels;
}

// One line of opaque layers, the front one first, `unit` line pixels a texel (1 on a logical
// line): a pixel keeps the first layer that draws there, else the backdrop, which is the picture
// of the backdrop with the layers drawn over it back to front. A layer is read only where the
// ones before it leave the line open.
template <bool logical>
void stack_line(const orvane_sky_asset& sky, const colour_table& t, const stack_layer* layers, int count,
                int64_t unit_in, size_t n, uint32_t backdrop, uint32_t* line) {
    const int64_t unit = logical ? 1 : unit_in;
    uint8_t open[k_stack_pixels];
    std::memset(open, 1, n);
    std::fill_n(line, n, backdrop);
    size_t left = n;
    for (int i = 0; i < count && left != 0; ++i) {
        const layer_view& l = *layers[i].view;
        const int64_t tile = 8 * unit, lw = unit * l.width_px;
        const uint64_t ty = static_cast<uint64_t>(layers[i].texrow >> 3);
        const uint32_t trow = static_cast<uint32_t>(layers[i].texrow & 7);
        int64_t c = layers[i].start;
        for (size_t p = 0; p < n;) {
            const int64_t in_tile = c % tile;
            const size_t run = std::min<size_t>(static_cast<size_t>(tile - in_tile), n - p);
            uint16_t entry = 0;
            if (map_entry(l, static_cast<uint64_t>(c / tile), ty, &entry)) {
                const uint32_t word = tile_row(sky, entry, trow);
                const uint32_t bank = (entry >> 12) * 16u;
                if (logical) {
                    // Without branches per pixel: a pixel drawn before, or transparent here,
                    // is stored as what it held.
                    for (size_t k = 0; word != 0 && k < run; ++k) {
                        const uint32_t index = bank + ((word >> (4 * (in_tile + static_cast<int64_t>(k)))) & 15u);
                        const uint8_t take = open[p + k] & t.drawable[index];
                        line[p + k] = take ? t.colour[index] : line[p + k];
                        open[p + k] = static_cast<uint8_t>(open[p + k] & (take ^ 1u));
                        left -= take;
                    }
                } else {
                    // A texel covers `unit` pixels of the line (the run's first maybe fewer).
                    int64_t texel = in_tile / unit;
                    size_t span = static_cast<size_t>(unit - in_tile % unit);
                    for (size_t k = 0; word != 0 && k < run; ++texel, span = static_cast<size_t>(unit)) {
                        span = std::min(span, run - k);
                        const uint32_t index = bank + ((word >> (4 * texel)) & 15u);
                        if (t.drawable[index]) {
                            const uint32_t colour = t.colour[index];
                            for (size_t q = p + k; q < p + k + span; ++q) {
                                if (!open[q]) continue;
                                line[q] = colour;
                                open[q] = 0;
                                --left;
                            }
                        }
                        k += span;
                    }
                }
            }
            p += run;
            c += static_cast<int64_t>(run);
            if (c >= lw) c -= lw;
        }
    }
}

// The s physical rows of logical row r from one logical line.
void store_logical_line(orvane_software_frame* frame, size_t r, const uint32_t* line) {
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t w = frame->width;
    uint32_t* first = frame->pixels + r * s * stride;
    if (s == 1) {
        std::memcpy(first, line, w * sizeof(uint32_t));
        return;
    }
    for (size_t col = 0; col < w; ++col) std::fill_n(first + col * s, s, line[col]);
    for (size_t k = 1; k < s; ++k) std::memcpy(first + k * stride, first, w * s * sizeof(uint32_t));
}

// The layers' scroll on one logical row: whole pixels, or 16.16 when precise.
struct stack_scroll {
    int64_t x;
    int64_t y;
};

// Logical row r of the layers (front first) at their scrolls, over the backdrop. Whole-pixel
// scrolls give one logical line; precise ones a physical line per sub-row, where a sub-row that
// reads the same texel rows as the one above is its copy.
void stack_row(orvane_software_frame* frame, const orvane_sky_asset& sky, const colour_table& t,
               const layer_view* const* views, const stack_scroll* scrolls, int count, size_t r, bool precise,
               uint32_t backdrop) {
    stack_layer layers[3];
    uint32_t line[k_stack_pixels];
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    if (!precise) {
        for (int i = 0; i < count; ++i)
            layers[i] = {views[i], floor_mod(static_cast<int64_t>(r) + scrolls[i].y, views[i]->height_px),
                         floor_mod(scrolls[i].x, views[i]->width_px)};
        stack_line<true>(sky, t, layers, count, 1, frame->width, backdrop, line);
        store_logical_line(frame, r, line);
        return;
    }
    const size_t stride = orvane_software_frame_stride(frame), pw = frame->width * static_cast<size_t>(s);
    int64_t bases[3];
    for (int i = 0; i < count; ++i) {
        bases[i] = tova_floor_div((static_cast<int64_t>(r) * 65536 + scrolls[i].y) * s, 65536);
        layers[i] = {views[i], -1, floor_mod(tova_floor_div(scrolls[i].x * s, 65536), s * views[i]->width_px)};
    }
    uint32_t* row = frame->pixels + r * static_cast<size_t>(s) * stride;
    for (int64_t k = 0; k < s; ++k, row += stride) {
        bool same = k > 0;
        for (int i = 0; i < count; ++i) {
            const int64_t texrow = floor_mod(tova_floor_div(bases[i] + k, s), views[i]->height_px);
            same = same && texrow == layers[i].texrow;
            layers[i].texrow = texrow;
        }
        if (same) {
            std::memcpy(row, row - stride, pw * sizeof(uint32_t));
            continue;
        }
        stack_line<false>(sky, t, layers, count, s, pw, backdrop, line);
        std::memcpy(row, line, pw * sizeof(uint32_t));
    }
}

int64_t wide_shift(const orvane_software_frame* frame) {
    return frame->width > ORVANE_NATIVE_WIDTH ? static_cast<int64_t>((frame->width - ORVANE_NATIVE_WIDTH) / 2) : 0;
}

// Every row of a layer at the whole-pixel scroll (x, y); rows from split_row on are a
// half-bright addition.
void render_layer(orvane_software_frame* frame, const orvane_sky_asset& sky, const layer_view& l, int64_t x,
                  int64_t y, int64_t split_row, orvane_row_band band) {
    if (band.first >= std::min(band.last, frame->height)) return;  // a band that only checks
    colour_table t;
    build_colours(sky, &t);
    const int64_t sx = x - wide_shift(frame);
    for (size_t r = band.first; r < std::min(band.last, frame->height); ++r) {
        const row_mode mode = static_cast<int64_t>(r) >= split_row ? row_mode{8, 16} : row_mode{kOpaque, 0};
        row_blended(frame, sky, l, t, r, sx, static_cast<int64_t>(r) + y, mode);
    }
}

void render_layer_precise(orvane_software_frame* frame, const orvane_sky_asset& sky, const layer_view& l,
                          int64_t x, int64_t y, int64_t split_row, orvane_row_band band) {
    if (band.first >= std::min(band.last, frame->height)) return;
    colour_table t;
    build_colours(sky, &t);
    const size_t s = orvane_software_frame_scale(frame);
    const int64_t sx = x - wide_shift(frame) * 65536;
    for (size_t r = band.first; r < std::min(band.last, frame->height); ++r) {
        const row_mode mode = static_cast<int64_t>(r) >= split_row ? row_mode{8, 16} : row_mode{kOpaque, 0};
        row_precise_range(frame, sky, l, t, r, 0, s, sx, static_cast<int64_t>(r) * 65536 + y, mode);
    }
}

bool plain_ready(const orvane_sky_asset* sky, const orvane_software_frame* frame) {
    return sky_usable(sky) && frame_usable(frame) && sky->sky_word != 0;
}

// The plain drawing of the listed layers in order; every one must have a map.
int render_plain(const orvane_sky_asset* sky, orvane_software_frame* frame, const int* layers, int count, int64_t x,
                 int64_t y, orvane_row_band band) {
    if (!plain_ready(sky, frame)) return 0;
    layer_view views[3];
    for (int i = 0; i < count; ++i)
        if (!layer_of(*sky, layers[i], &views[i])) return 0;
    for (int i = 0; i < count; ++i) render_layer(frame, *sky, views[i], x, y, INT64_MAX, band);
    return 1;
}

// The listed layers (back to front) stacked over the backdrop on the band's rows; 0 (nothing
// drawn) for what render_plain refuses or a frame the stacking does not take.
int render_plain_over(const orvane_sky_asset* sky, orvane_software_frame* frame, const int* layers, int count,
                      int64_t x, int64_t y, uint32_t backdrop, orvane_row_band band) {
    if (!plain_ready(sky, frame) || !stack_fits(frame)) return 0;
    layer_view views[3];
    for (int i = 0; i < count; ++i)
        if (!layer_of(*sky, layers[i], &views[i])) return 0;
    const layer_view* front[3];
    stack_scroll scrolls[3];
    int n = 0;
    for (int i = count; i-- > 0;)
        if (views[i].height_px != 0) {
            front[n] = &views[i];
            scrolls[n++] = {x - wide_shift(frame), y};
        }
    if (band.first >= std::min(band.last, frame->height)) return 1;
    colour_table t;
    build_colours(*sky, &t);
    for (size_t r = band.first; r < std::min(band.last, frame->height); ++r)
        stack_row(frame, *sky, t, front, scrolls, n, r, false, backdrop);
    return 1;
}

bool scaled(const orvane_software_frame* frame) { return orvane_software_frame_scale(frame) >= 2; }

// --- motion layers ---

struct motion_scroll {
    int64_t x;
    int64_t y;
};

bool motion_precise(const orvane_software_frame* frame, const orvane_sky_motion& m) {
    return scaled(frame) && m.sky_precise_scrolls_valid == 1;
}

// The scroll of motion layer i on logical row r: whole pixels, or 16.16 when precise.
motion_scroll motion_row_scroll(const orvane_sky_motion& m, int i, int64_t r, bool precise) {
    const int16_t sx[3] = {m.sky_view_scroll_x_0, m.sky_view_scroll_x_1, m.sky_view_scroll_x_2};
    const int16_t sy[3] = {m.sky_view_scroll_y_0, m.sky_view_scroll_y_1, m.sky_view_scroll_y_2};
    const int32_t qx[3] = {m.sky_view_scroll_x_0_q16, m.sky_view_scroll_x_1_q16, m.sky_view_scroll_x_2_q16};
    const int32_t qy[3] = {m.sky_view_scroll_y_0_q16, m.sky_view_scroll_y_1_q16, m.sky_view_scroll_y_2_q16};
    motion_scroll out = precise ? motion_scroll{qx[i], qy[i]} : motion_scroll{sx[i], sy[i]};
    if (m.sky_view_split_y >= 0 && i == m.sky_view_split_layer && r >= m.sky_view_split_y) {
        if (m.sky_split_vertical == 0)
            out.x = precise ? m.sky_view_split_scroll_x_q16 : m.sky_view_split_scroll_x;
        else
            out.y = precise ? m.sky_split_scroll_y_q16 : m.sky_split_scroll_y;
    }
    return out;
}

bool motion_valid(const orvane_sky_asset* sky, const orvane_software_frame* frame, const orvane_sky_motion* m) {
    if (!sky_usable(sky) || !frame_usable(frame) || frame->width == 0 || frame->height == 0 || m == nullptr ||
        m->sky_view_initialized == 0)
        return false;
    if (m->sky_view_layer_mask > 7 || m->sky_view_blend_mode > 1 || m->sky_view_blend_a > 16 ||
        m->sky_view_blend_b > 16 || m->sky_view_split_y < -1 || m->sky_view_split_y > 159 ||
        m->sky_view_split_layer > 2 || m->sky_split_vertical > 1 || m->sky_road_line < 0 ||
        m->sky_road_line >= 160 || m->sky_road_mode > 3 || m->sky_view_layer_source_0 > 2 ||
        m->sky_view_layer_source_1 > 2 || m->sky_view_layer_source_2 > 2)
        return false;
    return orvane_sky_motion_road_first_row(m, static_cast<uint32_t>(orvane_software_frame_scale(frame))) >= 0;
}

// Motion layer i's view; false when its map is missing or smaller than one map row.
bool motion_layer(const orvane_sky_asset& sky, const orvane_sky_motion& m, int i, layer_view* out) {
    const uint8_t source[3] = {m.sky_view_layer_source_0, m.sky_view_layer_source_1, m.sky_view_layer_source_2};
    return layer_of(sky, source[i], out) && out->height_px > 0;
}

bool layer_shown(const orvane_sky_motion& m, int i) { return (m.sky_view_layer_mask >> i) & 1u; }

// The physical rows lo..hi-1 of motion layer i.
void draw_motion_rows(orvane_software_frame* frame, const orvane_sky_asset& sky, const orvane_sky_motion& m, int i,
                      const layer_view& l, int64_t lo, int64_t hi, row_mode mode, orvane_row_band band) {
    if (band.first >= std::min(band.last, frame->height)) return;
    colour_table t;
    build_colours(sky, &t);
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const bool precise = motion_precise(frame, m);
    const int64_t shift = wide_shift(frame);
    for (size_t r = band.first; r < std::min(band.last, frame->height); ++r) {
        const int64_t top = static_cast<int64_t>(r) * s;
        const int64_t first = std::max<int64_t>(lo - top, 0), last = std::min<int64_t>(hi - top, s);
        if (first >= last) continue;
        const motion_scroll sc = motion_row_scroll(m, i, static_cast<int64_t>(r), precise);
        if (precise)
            row_precise_range(frame, sky, l, t, r, static_cast<size_t>(first), static_cast<size_t>(last),
                              sc.x - shift * 65536, static_cast<int64_t>(r) * 65536 + sc.y, mode);
        else
            row_blended(frame, sky, l, t, r, sc.x - shift, static_cast<int64_t>(r) + sc.y, mode);
    }
}

// Logical rows wholly above the road.
int64_t rows_above_road(const orvane_sky_motion& m, const orvane_software_frame* frame) {
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int32_t road = orvane_sky_motion_road_first_row(&m, static_cast<uint32_t>(s));
    return road < 0 ? 0 : std::min<int64_t>(static_cast<int64_t>(frame->height), road / s);
}

}  // namespace

int orvane_sky_render(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                      orvane_row_band band) {
    static constexpr int layers[3] = {2, 1, 0};
    return render_plain(sky, frame, layers, 3, x, y, band);
}

int orvane_sky_render_middle(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                             orvane_row_band band) {
    static constexpr int layers[1] = {1};
    return render_plain(sky, frame, layers, 1, x, y, band);
}

int orvane_sky_render_front(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                            orvane_row_band band) {
    static constexpr int layers[1] = {0};
    return render_plain(sky, frame, layers, 1, x, y, band);
}

int orvane_sky_render_middle_yaw(const orvane_sky_asset* sky, orvane_software_frame* frame, int16_t yaw,
                                 orvane_row_band band) {
    layer_view b;
    if (!plain_ready(sky, frame) || !layer_of(*sky, 1, &b)) return 0;
    if (scaled(frame))
        render_layer_precise(frame, *sky, b, int64_t{yaw} * 512, int64_t{kRaceVertical} * 65536, INT64_MAX, band);
    else
        render_layer(frame, *sky, b, yaw / 128, kRaceVertical, INT64_MAX, band);
    return 1;
}

int orvane_sky_render_race_back(const orvane_sky_asset* sky, orvane_software_frame* frame, int16_t yaw,
                                orvane_row_band band) {
    layer_view b, c;
    if (!plain_ready(sky, frame) || !layer_of(*sky, 1, &b) || !layer_of(*sky, 2, &c)) return 0;
    if (scaled(frame)) {
        render_layer_precise(frame, *sky, c, int64_t{yaw} * 256, int64_t{kRaceVertical} * 65536, INT64_MAX, band);
        render_layer_precise(frame, *sky, b, int64_t{yaw} * 512, int64_t{kRaceVertical} * 65536, INT64_MAX, band);
    } else {
        render_layer(frame, *sky, c, yaw / 256, kRaceVertical, INT64_MAX, band);
        render_layer(frame, *sky, b, yaw / 128, kRaceVertical, INT64_MAX, band);
    }
    return 1;
}

int orvane_sky_render_race_front(const orvane_sky_asset* sky, orvane_software_frame* frame, int16_t yaw,
                                 orvane_row_band band) {
    layer_view a;
    if (!plain_ready(sky, frame) || !layer_of(*sky, 0, &a)) return 0;
    if (scaled(frame))
        render_layer_precise(frame, *sky, a, int64_t{yaw} * 1024 - 0x280000, int64_t{kRaceVertical} * 65536, kRoadRow,
                             band);
    else
        render_layer(frame, *sky, a, yaw / 64 - 40, kRaceVertical, kRoadRow, band);
    return 1;
}

int orvane_sky_render_race_front_scrolled_offset(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                                 int32_t x, int32_t y, int32_t offset) {
    layer_view a;
    if (offset < 0 || offset > 24 || !plain_ready(sky, frame) || !layer_of(*sky, 0, &a)) return 0;
    render_layer(frame, *sky, a, x, y, kRoadRow + offset, {});
    return 1;
}

int orvane_sky_render_race_front_scrolled(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x,
                                          int32_t y) {
    return orvane_sky_render_race_front_scrolled_offset(sky, frame, x, y, 0);
}

int orvane_sky_render_race_back_scrolled(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x_back,
                                         int32_t x_middle, int32_t y_back, int32_t y_middle) {
    layer_view b, c;
    if (!plain_ready(sky, frame) || !layer_of(*sky, 1, &b) || !layer_of(*sky, 2, &c)) return 0;
    render_layer(frame, *sky, c, x_back, y_back, INT64_MAX, {});
    render_layer(frame, *sky, b, x_middle, y_middle, INT64_MAX, {});
    return 1;
}

int orvane_sky_render_motion_back(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                  const orvane_sky_motion* motion, orvane_row_band band) {
    if (!motion_valid(sky, frame, motion)) return 0;
    const orvane_sky_motion& m = *motion;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t rows = static_cast<int64_t>(frame->height) * s;
    const int64_t road = orvane_sky_motion_road_first_row(motion, static_cast<uint32_t>(s));
    const bool under = m.sky_road_mode == 1 || m.sky_road_mode == 3;
    // Every layer of the pass is checked before anything is drawn.
    layer_view views[3];
    for (int i = 0; i < 3; ++i) {
        const bool drawn = layer_shown(m, i) && (i != 0 || under);
        if (drawn && !motion_layer(*sky, m, i, &views[i])) return 0;
    }
    for (int i = 2; i >= 1; --i)
        if (layer_shown(m, i)) draw_motion_rows(frame, *sky, m, i, views[i], 0, rows, row_mode{kOpaque, 0}, band);
    if (layer_shown(m, 0) && under)
        draw_motion_rows(frame, *sky, m, 0, views[0], road, rows, row_mode{kOpaque, 0}, band);
    return 1;
}

int orvane_sky_render_motion_front(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                   const orvane_sky_motion* motion, orvane_row_band band) {
    if (!motion_valid(sky, frame, motion)) return 0;
    const orvane_sky_motion& m = *motion;
    if (!layer_shown(m, 0)) return 1;
    layer_view a;
    if (!motion_layer(*sky, m, 0, &a)) return 0;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t rows = static_cast<int64_t>(frame->height) * s;
    const int64_t road = orvane_sky_motion_road_first_row(motion, static_cast<uint32_t>(s));
    const row_mode upper = m.sky_view_blend_mode == 1 ? row_mode{m.sky_view_blend_a, m.sky_view_blend_b}
                                                      : row_mode{kOpaque, 0};
    draw_motion_rows(frame, *sky, m, 0, a, 0, std::min(road, rows), upper, band);
    if (m.sky_road_mode == 0) draw_motion_rows(frame, *sky, m, 0, a, road, rows, row_mode{8, 16}, band);
    if (m.sky_road_mode == 2) draw_motion_rows(frame, *sky, m, 0, a, road, rows, row_mode{kOpaque, 0}, band);
    return 1;
}

int32_t orvane_sky_motion_road_first_row(const orvane_sky_motion* motion, uint32_t scale) {
    if (motion == nullptr || scale >= 9 || motion->sky_precise_scrolls_valid >= 2 || motion->sky_precise_road_valid >= 2)
        return -1;
    const int32_t s = static_cast<int32_t>(scale);
    if (motion->sky_precise_road_valid == 0) {
        // A negative row is refused as well: it would place the road above the frame.
        if (motion->sky_road_line < 0 || motion->sky_road_line > 160) return -1;
        return s * motion->sky_road_line;
    }
    if (motion->sky_prior_road_line < 0 || motion->sky_prior_road_line > 160 || motion->sky_road_line_q16 < 0 ||
        motion->sky_road_line_q16 > 0xA00000)
        return -1;
    if (motion->sky_precise_scrolls_valid == 1 && scale != 1)
        return static_cast<int32_t>((int64_t{s} * motion->sky_road_line_q16 + 0xFFFF) >> 16);
    return s * motion->sky_prior_road_line;
}

int orvane_sky_render_over(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                           uint32_t backdrop, orvane_row_band band) {
    static constexpr int layers[3] = {2, 1, 0};
    return render_plain_over(sky, frame, layers, 3, x, y, backdrop, band);
}

int orvane_sky_render_middle_front_over(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint32_t backdrop, orvane_row_band band) {
    static constexpr int layers[2] = {1, 0};
    return render_plain_over(sky, frame, layers, 2, x, y, backdrop, band);
}

size_t orvane_sky_motion_over_rows(const orvane_sky_motion* motion, const orvane_software_frame* frame,
                                   int with_front) {
    if (motion == nullptr || !frame_usable(frame) || !stack_fits(frame)) return 0;
    if (with_front && layer_shown(*motion, 0) && motion->sky_view_blend_mode != 0) return 0;
    return static_cast<size_t>(rows_above_road(*motion, frame));
}

int orvane_sky_render_motion_over(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                  const orvane_sky_motion* motion, int with_front, uint32_t backdrop,
                                  orvane_row_band band) {
    if (!motion_valid(sky, frame, motion) || !stack_fits(frame)) return 0;
    const orvane_sky_motion& m = *motion;
    const bool front = with_front && layer_shown(m, 0);
    if (front && m.sky_view_blend_mode != 0) return 0;
    // The checks of both passes, before anything is drawn.
    const bool under = m.sky_road_mode == 1 || m.sky_road_mode == 3;
    layer_view views[3];
    for (int i = 0; i < 3; ++i)
        if (layer_shown(m, i) && (i != 0 || under || front) && !motion_layer(*sky, m, i, &views[i])) return 0;
    const layer_view* order[3];
    int ids[3];
    int n = 0;
    for (int i = front ? 0 : 1; i < 3; ++i)
        if (layer_shown(m, i)) {
            order[n] = &views[i];
            ids[n++] = i;
        }
    const bool precise = motion_precise(frame, m);
    const int64_t shift = precise ? wide_shift(frame) * 65536 : wide_shift(frame);
    const size_t over = static_cast<size_t>(rows_above_road(m, frame));
    if (band.first >= std::min(band.last, over)) return 1;
    colour_table t;
    build_colours(*sky, &t);
    for (size_t r = band.first; r < std::min(band.last, over); ++r) {
        stack_scroll scrolls[3];
        for (int k = 0; k < n; ++k) {
            const motion_scroll sc = motion_row_scroll(m, ids[k], static_cast<int64_t>(r), precise);
            scrolls[k] = {sc.x - shift, sc.y};
        }
        stack_row(frame, *sky, t, order, scrolls, n, r, precise, backdrop);
    }
    return 1;
}
