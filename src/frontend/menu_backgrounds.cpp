#include "frontend/menu_backgrounds.h"
#include "base/int_math.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t pattern_side = 256;
constexpr uint16_t variant_pattern_height = 1792;
constexpr int32_t emblem_zoom = 213;

int64_t wrap(int64_t v, int64_t m) { return ((v % m) + m) % m; }
uint32_t expand5(uint32_t v) { return v * 8 + v / 4; }

// Index into the table in steps of four entries.
int32_t sine_step4(const uint8_t* table, int64_t index) { return orvane_frontend_sine_at(table, wrap(index, 1024) & ~3); }

// Row `row` of a picture 256 wide of direct colours, or null when it has a palette or no such
// row: then each texel is read through the checks. A pattern or rotating layer reads whole rows.
const uint8_t* direct_row(const orvane_native_image& image, uint32_t row) {
    if (image.pixels == nullptr || image.palette != nullptr || image.width != pattern_side || row >= image.height)
        return nullptr;
    return image.pixels + size_t{4} * pattern_side * row;
}

bool pattern_shape(const orvane_native_image& image) {
    return image.width == pattern_side && (image.height == pattern_side || image.height == variant_pattern_height);
}

int64_t centring_offset(const orvane_software_frame* frame) {
    return frame->width > ORVANE_NATIVE_WIDTH ? static_cast<int64_t>(frame->width - ORVANE_NATIVE_WIDTH) / 2 : 0;
}

uint32_t lighten(uint32_t below, uint32_t light) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t v = std::min<uint32_t>(31, (((below >> shift) & 0xFFu) >> 3) + (((light >> shift) & 0xFFu) >> 4));
        out |= expand5(v) << shift;
    }
    return out;
}

// Table value s placed on a circle of radius 38, rounding away from the centre on the negative side.
int32_t satellite_offset(int32_t s) {
    const int64_t v = 38 * static_cast<int64_t>(s);
    return static_cast<int32_t>(v >= 0 ? v / 32768 : -((-v + 32766) / 32768));
}

// The steps of `step` (|step| < d) after which remainder r in [0, d) first leaves [0, d), capped
// at the widest physical row of a table-sized scale.
constexpr int64_t carry_table_size = 256 * 8;  // d at scale 8
int64_t steps_to_carry(int64_t r, int64_t d, int64_t step) {
    constexpr int64_t cap = carry_table_size * 8;
    if (step > 0) return std::min(cap, (d - r + step - 1) / step);
    if (step < 0) return std::min(cap, r / -step + 1);
    return cap;
}

// The same for every remainder, up to scale 8; larger scales compute each run's length.
struct carry_table {
    uint16_t steps[carry_table_size];
    int64_t d, step;
    carry_table(int64_t divisor, int64_t per_step) : d(divisor), step(per_step) {
        for (int64_t r = 0; r < std::min(d, carry_table_size); ++r) steps[r] = static_cast<uint16_t>(steps_to_carry(r, d, step));
    }
    int64_t operator()(int64_t r) const { return d <= carry_table_size ? steps[r] : steps_to_carry(r, d, step); }
    // The table read through a copyable handle.
    struct view {
        const uint16_t* steps;
        int64_t d, step;
        int64_t operator()(int64_t r) const { return steps ? steps[r] : steps_to_carry(r, d, step); }
    };
    view table() const { return {d <= carry_table_size ? steps : nullptr, d, step}; }
};

// The turned layer walks its 256 by 256 texture slantwise. In rows of texels (1 KiB apart) a
// walk down the texture meets a new cache line at nearly every texel, and lines 4 KiB apart
// share the same few cache sets, so they evict each other; in blocks of 4 by 4 texels (64 bytes,
// a line each) neighbouring texels share lines. One scratch copy for the whole program, taken by
// one drawing at a time without allocating; a drawing that finds it taken reads the texture as it
// is (the same colours).
alignas(64) uint32_t blocked_texels[size_t{pattern_side} * pattern_side];
std::atomic_flag blocked_taken = ATOMIC_FLAG_INIT;

struct blocked_texture {
    const orvane_native_image& texture;
    bool held;
    explicit blocked_texture(const orvane_native_image& t)
        : texture(t), held(!blocked_taken.test_and_set(std::memory_order_acquire)) {
        if (!held) return;
        for (uint32_t row = 0; row < pattern_side; ++row) {
            const uint8_t* const line = direct_row(texture, row);
            for (uint32_t column = 0; column < pattern_side; ++column)
                blocked_texels[index(column, row)] = line ? orvane_le32(line + size_t{4} * column)
                                                          : orvane_native_image_pixel(&texture, column, row);
        }
    }
    ~blocked_texture() {
        if (held) blocked_taken.clear(std::memory_order_release);
    }
    blocked_texture(const blocked_texture&) = delete;
    blocked_texture& operator=(const blocked_texture&) = delete;
    // Of one texel, or of a vector of them.
    template <typename T>
    static T index(T column, T row) {
        return (row >> 2) << 10 | (column >> 2) << 4 | (row & 3) << 2 | (column & 3);
    }
    // The colour of texel (column, row), both below 256.
    uint32_t texel(uint32_t column, uint32_t row) const {
        return held ? blocked_texels[index(column, row)] : orvane_native_image_pixel(&texture, column, row);
    }
};

using lanes4 = int32_t __attribute__((vector_size(16)));

bool is_course_pattern(uint32_t id) { return id >= ORVANE_COURSE_PATTERN && id <= ORVANE_COURSE_PATTERN + 4; }

struct pattern_layer {
    orvane_native_image image;
    int32_t scroll_x, scroll_y;
    uint32_t variant;
};

// DRAWN with `out` filled, the image's own failure, or MISSING for a shape a pattern cannot have.
int pattern_open(const orvane_asset_pack* pack, uint32_t pattern_id, orvane_native_image* out) {
    const int opened = orvane_frontend_image_open(pack, pattern_id, out);
    if (opened != ORVANE_FRONTEND_DRAWN) return opened;
    return pattern_shape(*out) ? ORVANE_FRONTEND_DRAWN : ORVANE_FRONTEND_MISSING;
}

// The colours of logical row y of a layer. The pattern is 256 wide, so a row repeats every 256
// columns: entry i is the colour of frame columns i, i + 256, ...
void layer_row(const pattern_layer& layer, int64_t offset, size_t y, uint32_t* colours) {
    const uint32_t base = layer.image.height == variant_pattern_height ? (layer.variant % 7) * pattern_side : 0;
    const auto row = static_cast<uint32_t>(base + wrap(static_cast<int64_t>(y) + layer.scroll_y, pattern_side));
    const auto first_column = static_cast<uint32_t>(wrap(layer.scroll_x - offset, pattern_side));
    if (const uint8_t* const line = direct_row(layer.image, row)) {
        for (uint32_t i = 0; i < pattern_side; ++i)
            colours[i] = orvane_le32(line + size_t{4} * ((first_column + i) % pattern_side));
        return;
    }
    for (uint32_t i = 0; i < pattern_side; ++i)
        colours[i] = orvane_native_image_pixel(&layer.image, (first_column + i) % pattern_side, row);
}

// Fills the frame with `top` (lightening it instead when `add`). With `under`, the frame is one
// just cleared to black: `under` is drawn first and `top` lightens it, in one pass where no depth
// test is active. With `onto_black` (and no depth test) the frame is treated as cleared to black
// first: the clear is folded into the fill, which then stores every pixel of its rows.
// Columns inside `gap` are left as they are.
void layers_fill(orvane_software_frame* frame, const pattern_layer* under, const pattern_layer& top, int add,
                 bool onto_black = false, const column_gap& gap = {}) {
    const bool direct = frame->depth == nullptr || frame->depth->current == 0;
    if (under && !direct) {
        layers_fill(frame, nullptr, *under, 0, false, gap);
        under = nullptr;
    }
    const int64_t offset = centring_offset(frame);
    const size_t k = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t rows = std::min<size_t>(frame->height, ORVANE_FRONTEND_SCREEN_HEIGHT);
    uint32_t colours[pattern_side], below[pattern_side];
    for (size_t y = 0; y < rows; ++y) {
        layer_row(top, offset, y, colours);
        if (under) {
            layer_row(*under, offset, y, below);
            for (uint32_t i = 0; i < pattern_side; ++i) {
                const uint32_t b = (below[i] >> 24) == 0xFF ? below[i] : 0xFF000000u;
                colours[i] = (colours[i] >> 24) != 0xFF ? b : add ? lighten(b, colours[i])
                                                                  : colours[i];
            }
        } else if (onto_black && direct && !add) {
            for (uint32_t& c : colours)
                if ((c >> 24) != 0xFF) c = 0xFF000000u;
        }
        const bool lightens = add && !under;
        if (direct && !lightens) {
            // Without lightening the block's rows are stored alike: the first is filled and, when
            // it was wholly covered, copied to the others.
            bool covered = true;
            for (const uint32_t c : colours) covered = covered && (c >> 24) == 0xFF;
            uint32_t* first = frame->pixels + y * k * stride;
            for (size_t py = y * k; py < (y + 1) * k; ++py) {
                uint32_t* line = frame->pixels + py * stride;
                if (covered && py != y * k) {
                    gap.around(frame->width, k,
                               [&](size_t x0, size_t x1) { std::copy(first + x0, first + x1, line + x0); });
                    continue;
                }
                gap.around(frame->width, 1, [&](size_t x0, size_t x1) {
                    for (size_t x = x0; x < x1; ++x) {
                        const uint32_t c = colours[x % pattern_side];
                        if ((c >> 24) == 0xFF) std::fill_n(line + x * k, k, c);
                    }
                });
            }
            continue;
        }
        for (size_t py = y * k; py < (y + 1) * k; ++py) {
            uint32_t* line = frame->pixels + py * stride;
            // Lightening a run of equal pixels by one colour gives one result: it is kept.
            uint32_t last_below = 0, last_lit = lighten(0, 0), last_light = 0;
            gap.around(frame->width, 1, [&](size_t x_from, size_t x_to) {
                for (size_t x = x_from; x < x_to; ++x) {
                    const uint32_t c = colours[x % pattern_side];
                    if ((c >> 24) != 0xFF) continue;
                    for (size_t px = x * k; px < (x + 1) * k; ++px) {
                        uint32_t out = c;
                        if (lightens) {
                            if (line[px] != last_below || c != last_light) {
                                last_below = line[px];
                                last_light = c;
                                last_lit = lighten(last_below, c);
                            }
                            out = last_lit;
                        }
                        if (direct) line[px] = out;
                        else orvane_frontend_put(frame, px, py, out);
                    }
                }
            });
        }
    }
}

}  // namespace

int pattern_row_draw(const orvane_asset_pack* pack, uint32_t pattern_id, orvane_software_frame* frame,
                     int32_t scroll_x, int32_t scroll_y, uint32_t variant, int add) {
    if (!pack || !frame || !frame->pixels) return ORVANE_FRONTEND_INVALID;
    pattern_layer layer{{}, scroll_x, scroll_y, variant};
    const int opened = pattern_open(pack, pattern_id, &layer.image);
    if (opened == ORVANE_FRONTEND_DRAWN) layers_fill(frame, nullptr, layer, add);
    return opened;
}

int orvane_frontend_pattern_draw(const orvane_asset_pack* pack, uint32_t pattern_id, orvane_software_frame* frame,
                                 int32_t scroll_x, int32_t scroll_y) {
    return pattern_row_draw(pack, pattern_id, frame, scroll_x, scroll_y, 0, 0);
}

void orvane_menu_background_layers_init(orvane_menu_background_layers* layers, const orvane_native_image* pattern,
                                        const orvane_native_image* rotating, const orvane_frontend_flow* flow,
                                        const orvane_frontend_motion* motion) {
    if (!layers) return;
    *layers = {};
    if (pattern) {
        layers->pattern = *pattern;
        layers->has_pattern = 1;
    }
    if (rotating) {
        layers->rotating = *rotating;
        layers->has_rotating = 1;
    }
    if (!flow) return;
    const int64_t f = flow->frame;
    layers->scroll_x = static_cast<int32_t>((f % 1024) / 4);
    layers->scroll_y = -static_cast<int32_t>(((f % 1024) + 3) / 4);
    layers->variant = (flow->page_ticks / 8) % 7;
    const uint8_t* sine = orvane_frontend_motion_sine(motion);
    if (!sine) return;
    layers->rotation_e = static_cast<int32_t>(int64_t{sine_step4(sine, 256 + 4 * (f % 256))} * emblem_zoom / 32768);
    layers->rotation_f = static_cast<int32_t>(int64_t{sine_step4(sine, -4 * (f % 256))} * emblem_zoom / 32768);
}

uint32_t orvane_menu_background_layers_sample_at(const orvane_menu_background_layers* layers, int64_t x, int64_t y,
                                                 uint32_t scale) {
    if (!layers || scale == 0) return 0;
    const int64_t k = scale;
    uint32_t below = 0;
    if (layers->has_pattern) {
        const int64_t base = layers->pattern.height == variant_pattern_height ? layers->variant * 256 : 0;
        const auto column = static_cast<uint32_t>(wrap(tova_floor_div(x, k) + layers->scroll_x, 256));
        const auto row = static_cast<uint32_t>(base + wrap(tova_floor_div(y, k) + layers->scroll_y, 256));
        below = orvane_native_image_pixel(&layers->pattern, column, row);
    }
    if (layers->has_rotating) {
        const int64_t dx = x - 200 * k, dy = y - 80 * k;
        const int64_t u = k * 0x6000 + dx * layers->rotation_e + dy * layers->rotation_f;
        const int64_t v = k * 0x7000 + dy * layers->rotation_e - dx * layers->rotation_f;
        const auto column = static_cast<uint32_t>(wrap(tova_floor_div(u, 256 * k), 256));
        const auto row = static_cast<uint32_t>(wrap(tova_floor_div(v, 256 * k), 256));
        const uint32_t c = orvane_native_image_pixel(&layers->rotating, column, row);
        if ((c >> 24) == 0xFF) return c;
    }
    return below;
}

uint32_t orvane_menu_background_layers_sample(const orvane_menu_background_layers* layers, int32_t x, int32_t y,
                                              uint32_t scale) {
    return orvane_menu_background_layers_sample_at(layers, x, y, scale);
}

namespace {

// The background render, leaving the logical columns of `gap` untouched.
int background_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t pattern_id,
                      uint32_t fallback_image_id, orvane_software_frame* frame, const column_gap& gap) {
    orvane_frontend_motion motion{};
    if (!orvane_frontend_motion_load(pack, &motion)) return ORVANE_FRONTEND_BAD_IMAGE;
    const uint8_t* sine = orvane_frontend_motion_sine(&motion);
    const bool course = is_course_pattern(pattern_id);
    const uint32_t f = flow->frame;
    // Menu pages light their scrolling pattern over a still base pattern; both go in one pass.
    pattern_layer under{}, top{{}, static_cast<int32_t>((f / 4) % 256), -static_cast<int32_t>(((f % 1024) + 3) / 4), 0};
    int base = ORVANE_FRONTEND_MISSING;
    if (course) {
        top.variant = (flow->page_ticks / 8) % 7;
    } else {
        base = pattern_open(pack, ORVANE_MENU_BASE_PATTERN, &under.image);
        if (base == ORVANE_FRONTEND_INVALID || base == ORVANE_FRONTEND_BAD_IMAGE) {
            clear_around(frame, gap);
            return base;
        }
    }
    const int drawn = pattern_open(pack, pattern_id, &top.image);
    const int add = base == ORVANE_FRONTEND_DRAWN;
    // The frame starts black. On a frame of at most 160 rows without a depth test the pattern
    // fill stores every pixel (black where no pattern colour shows), which makes the clearing
    // needless.
    const bool covered = drawn == ORVANE_FRONTEND_DRAWN && frame->height <= ORVANE_FRONTEND_SCREEN_HEIGHT &&
                         (frame->depth == nullptr || frame->depth->current == 0);
    if (!covered) clear_around(frame, gap);
    if (drawn == ORVANE_FRONTEND_DRAWN) layers_fill(frame, add ? &under : nullptr, top, add, covered, gap);
    else if (add) layers_fill(frame, nullptr, under, 0, false, gap);
    const bool wide = frame->width > ORVANE_NATIVE_WIDTH;
    if (drawn == ORVANE_FRONTEND_MISSING || !sine) {
        if (wide) return ORVANE_FRONTEND_DRAWN;
        return orvane_frontend_image_draw(pack, fallback_image_id, frame, 0, 0, 0, 0, ORVANE_FRONTEND_SCREEN_WIDTH,
                                          ORVANE_FRONTEND_SCREEN_HEIGHT);
    }
    if (drawn != ORVANE_FRONTEND_DRAWN) return drawn;
    orvane_native_image texture{};
    int opened = ORVANE_FRONTEND_MISSING;
    if (course) opened = orvane_frontend_image_open(pack, ORVANE_COURSE_ROTATING_TEXTURE + (pattern_id - ORVANE_COURSE_PATTERN), &texture);
    if (opened == ORVANE_FRONTEND_MISSING) opened = orvane_frontend_image_open(pack, ORVANE_MENU_ROTATING_TEXTURE, &texture);
    if (opened == ORVANE_FRONTEND_MISSING) return ORVANE_FRONTEND_DRAWN;
    if (opened != ORVANE_FRONTEND_DRAWN || texture.width != pattern_side || texture.height != pattern_side)
        return ORVANE_FRONTEND_BAD_IMAGE;
    orvane_menu_background_layers layers{};
    orvane_menu_background_layers_init(&layers, nullptr, &texture, flow, &motion);
    const size_t k = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const int64_t shift = centring_offset(frame) * static_cast<int64_t>(k);
    const size_t rows = std::min<size_t>(frame->height, ORVANE_FRONTEND_SCREEN_HEIGHT) * k;
    const bool direct = frame->depth == nullptr || frame->depth->current == 0;
    // The texture coordinates of the layer's sample, stepped per physical column with their
    // quotient and remainder by d = 256 k kept exactly. One step moves less than one texel, so a
    // texel covers a run of columns: its length comes from two tables of the steps left before
    // the column or the row carries, by remainder.
    const int64_t d = 256 * static_cast<int64_t>(k), e = layers.rotation_e, fr = layers.rotation_f;
    const carry_table column_steps(d, e), row_steps(d, -fr);
    const blocked_texture blocked(layers.rotating);
    // At a scale of a power of two d is one too: each pixel's texel then comes from two shifts of
    // coordinates that fit 32 bits, four pixels at a time and without a branch. The runs below
    // are short and of irregular length on a turned layer, so their ends are often mispredicted.
    const int d_shift = std::has_single_bit(static_cast<uint64_t>(d)) ? std::countr_zero(static_cast<uint64_t>(d)) : 0;
    const int64_t most_dx = static_cast<int64_t>(frame->width * k) + shift + 200 * static_cast<int64_t>(k);
    const int64_t most_dy = static_cast<int64_t>(rows) + 80 * static_cast<int64_t>(k);
    const int64_t reach = (most_dx + most_dy) * (std::abs(e) + std::abs(fr)) + static_cast<int64_t>(k) * 0x7000;
    const bool per_pixel = direct && blocked.held && d_shift != 0 && reach < (int64_t{1} << 30);
    const auto draw_span = [&, d, e, fr, direct, stride](size_t py, size_t from, size_t to) {
        const auto start = static_cast<int64_t>(from), width = static_cast<int64_t>(to);
        const int64_t dx = start - shift - 200 * static_cast<int64_t>(k);
        const int64_t dy = static_cast<int64_t>(py) - 80 * static_cast<int64_t>(k);
        const int64_t u = static_cast<int64_t>(k) * 0x6000 + dx * e + dy * fr;
        const int64_t v = static_cast<int64_t>(k) * 0x7000 + dy * e - dx * fr;
        uint32_t* line = frame->pixels + py * stride;
        if (per_pixel) {
            const auto se = static_cast<int32_t>(e), sf = static_cast<int32_t>(fr);
            lanes4 pu = static_cast<int32_t>(u) + lanes4{0, 1, 2, 3} * se;
            lanes4 pv = static_cast<int32_t>(v) - lanes4{0, 1, 2, 3} * sf;
            int64_t px = start;
            for (; px + 4 <= width; px += 4, pu += 4 * se, pv -= 4 * sf) {
                const lanes4 column = (pu >> d_shift) & 255, row = (pv >> d_shift) & 255;
                const lanes4 at = blocked_texture::index(column, row);
                const lanes4 c = {static_cast<int32_t>(blocked_texels[at[0]]), static_cast<int32_t>(blocked_texels[at[1]]),
                                  static_cast<int32_t>(blocked_texels[at[2]]), static_cast<int32_t>(blocked_texels[at[3]])};
                lanes4 below;
                std::memcpy(&below, line + px, sizeof(below));
                const lanes4 opaque = (c >> 24) == -1;
                const lanes4 out = (c & opaque) | (below & ~opaque);
                std::memcpy(line + px, &out, sizeof(out));
            }
            for (int lane = 0; px < width; ++px, ++lane) {
                const uint32_t c = blocked_texels[blocked_texture::index(static_cast<uint32_t>(pu[lane] >> d_shift) & 255,
                                                                         static_cast<uint32_t>(pv[lane] >> d_shift) & 255)];
                line[px] = (c >> 24) == 0xFF ? c : line[px];
            }
            return;
        }
        int64_t column = tova_floor_div(u, d), column_rest = u - column * d;
        int64_t row = tova_floor_div(v, d), row_rest = v - row * d;
        // Local copies: the loop then keeps them in registers across its pixel stores.
        const carry_table::view column_carry = column_steps.table(), row_carry = row_steps.table();
        for (int64_t px = start; px < width;) {
            const int64_t run = std::min<int64_t>({column_carry(column_rest), row_carry(row_rest), width - px});
            const uint32_t c = blocked.texel(static_cast<uint32_t>(column & 255), static_cast<uint32_t>(row & 255));
            if ((c >> 24) == 0xFF) {
                if (direct) std::fill_n(line + px, run, c);
                else
                    for (int64_t i = px; i < px + run; ++i) orvane_frontend_put(frame, static_cast<size_t>(i), py, c);
            }
            px += run;
            column_rest += run * e;
            if (column_rest >= d) column_rest -= d, ++column;
            else if (column_rest < 0) column_rest += d, --column;
            row_rest -= run * fr;
            if (row_rest >= d) row_rest -= d, ++row;
            else if (row_rest < 0) row_rest += d, --row;
        }
    };
    for (size_t py = 0; py < rows; ++py)
        gap.around(frame->width, k, [&](size_t from, size_t to) { draw_span(py, from, to); });
    if (wide) return ORVANE_FRONTEND_DRAWN;
    const int64_t turn = 4 * static_cast<int64_t>(f % 256);
    int r = orvane_frontend_image_draw_affine(pack, ORVANE_MENU_EMBLEM, frame, &motion, 0, 0, 200, 80, emblem_zoom,
                                              static_cast<int32_t>(wrap(-turn, 1024)), ORVANE_FRONTEND_SCREEN_WIDTH);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    for (int64_t n = 0; n < 8; ++n) {
        const int64_t phi = turn - 128 * n;
        const int32_t sx = 200 + satellite_offset(sine_step4(sine, 256 + phi));
        const int32_t sy = 80 + satellite_offset(sine_step4(sine, -phi));
        r = orvane_frontend_image_draw_affine(pack, ORVANE_MENU_SATELLITE, frame, &motion, 0, 0, sx, sy, emblem_zoom,
                                              static_cast<int32_t>(turn), ORVANE_FRONTEND_SCREEN_WIDTH);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    return ORVANE_FRONTEND_DRAWN;
}

}  // namespace

int orvane_menu_background_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                  uint32_t pattern_id, uint32_t fallback_image_id, orvane_software_frame* frame) {
    if (!pack || !flow || !frame || !frame->pixels) return ORVANE_FRONTEND_INVALID;
    return background_render(pack, flow, pattern_id, fallback_image_id, frame, {});
}

int menu_background_render_around_view(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                       uint32_t pattern_id, uint32_t fallback_image_id, orvane_software_frame* frame) {
    if (!pack || !flow || !frame || !frame->pixels) return ORVANE_FRONTEND_INVALID;
    return background_render(pack, flow, pattern_id, fallback_image_id, frame, column_gap::centred_view(frame));
}

column_gap column_gap::centred_view(const orvane_software_frame* frame) {
    const auto offset = static_cast<size_t>(centring_offset(frame));
    return frame->width > ORVANE_NATIVE_WIDTH ? column_gap{offset, offset + ORVANE_NATIVE_WIDTH} : column_gap{};
}

void clear_around(orvane_software_frame* frame, const column_gap& gap) {
    const size_t k = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    for (size_t py = 0; py < frame->height * k; ++py) {
        uint32_t* line = frame->pixels + py * stride;
        gap.around(frame->width, k, [&](size_t x0, size_t x1) { std::fill(line + x0, line + x1, 0xFF000000u); });
    }
}
