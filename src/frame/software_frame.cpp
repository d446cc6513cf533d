/*
 * Draws into and reads back a caller-owned pixel buffer. Drawing calls turn logical positions into
 * physical ones with the scale, and step between rows with the stride, which can be wider than the
 * picture. A write is limited to the frame, then to the row clip, and then meets the depth test if
 * one is active; clearing ignores depth. The checksum, the PPM writer and the native copy only
 * read pixels, and the row clip does not limit them.
 */
#include "frame/software_frame.h"

#include <algorithm>
#include <cstdio>

#include "base/fnv.h"

namespace {

bool usable(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

bool depth_active(const orvane_software_frame* frame) {
    return frame->depth != nullptr && frame->depth->current != 0;
}

// The depth test of one physical pixel: equal depth passes, a nearer stored value wins.
bool depth_pass(orvane_software_depth_target* d, size_t px, size_t py) {
    // The plane is indexed with its own stride, from the frame's first physical pixel.
    const size_t i = py * d->stride + px;
    // Smaller is nearer: with 50 stored, a current depth of 50 passes and 51 fails. Nothing here
    // resets the plane, so its owner must fill it with large values before a new picture.
    if (d->current > d->depth[i]) return false;
    d->depth[i] = d->current;
    if (d->depth_copy != nullptr) d->depth_copy[i] = d->current;
    return true;
}

// Shifting one bit further than the channel's position halves it, and the 0x7F mask removes the
// bit that came down from the channel above. A channel of 200 plus half of 128 makes 264 and is
// held at 255, so no carry reaches its neighbour. The old alpha is dropped for the one passed in.
uint32_t blend_half(uint32_t old, uint32_t colour, uint32_t alpha) {
    const uint32_t r = (colour >> 17) & 0x7F, g = (colour >> 9) & 0x7F, b = (colour >> 1) & 0x7F;
    const uint32_t nr = std::min<uint32_t>(255, ((old >> 16) & 0xFF) + r);
    const uint32_t ng = std::min<uint32_t>(255, ((old >> 8) & 0xFF) + g);
    const uint32_t nb = std::min<uint32_t>(255, (old & 0xFF) + b);
    return alpha | (nr << 16) | (ng << 8) | nb;
}

}  // namespace

int orvane_software_frame_init(orvane_software_frame* frame, uint32_t* pixels, size_t width, size_t height) {
    if (frame == nullptr || pixels == nullptr || width == 0 || height == 0) return 0;
    size_t area = 0;
    // The area itself is not kept; the multiplication only rejects sizes whose product would wrap.
    if (__builtin_mul_overflow(width, height, &area)) return 0;
    *frame = orvane_software_frame{pixels, width, height, nullptr, 1, 0, 0, nullptr, 0, 0, 0};
    return 1;
}

void orvane_software_frame_clear(orvane_software_frame* frame, uint32_t colour) {
    if (!usable(frame)) return;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    // Only the visible columns are filled, so padding between the picture's width and the stride
    // keeps its content.
    const size_t pw = frame->width * s;
    int64_t first = 0, last = static_cast<int64_t>(frame->height * s);
    orvane_software_frame_clip_rows(frame, &first, &last);
    for (int64_t py = first; py < last; ++py) std::fill_n(frame->pixels + static_cast<size_t>(py) * stride, pw, colour);
}

void orvane_software_frame_rect(orvane_software_frame* frame, uint64_t x, uint64_t y, uint64_t w, uint64_t h,
                                uint32_t colour) {
    if (!usable(frame)) return;
    if (x >= frame->width || y >= frame->height) return;
    // Comparing with the space left avoids computing x + w for a huge w, which could wrap. With
    // width 240, x 230 and w 20, only 10 columns remain, so right becomes 240. The check above
    // keeps the subtraction from going below zero.
    const uint64_t right = w > frame->width - x ? frame->width : x + w;
    const uint64_t bottom = h > frame->height - y ? frame->height : y + h;
    if (right <= x || bottom <= y) return;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t px0 = x * s, px1 = right * s;
    int64_t first = static_cast<int64_t>(y * s), last = static_cast<int64_t>(bottom * s);
    // If the clip band misses the rectangle, last is pulled up to first and the loops below run
    // zero times.
    orvane_software_frame_clip_rows(frame, &first, &last);
    const size_t py0 = static_cast<size_t>(first), py1 = static_cast<size_t>(last);
    if (!depth_active(frame)) {
        for (size_t py = py0; py < py1; ++py) std::fill(frame->pixels + py * stride + px0, frame->pixels + py * stride + px1, colour);
        return;
    }
    if ((colour >> 24) == 0) return;  // transparent while the depth test is on
    for (size_t py = py0; py < py1; ++py) {
        uint32_t* row = frame->pixels + py * stride;
        for (size_t px = px0; px < px1; ++px)
            if (depth_pass(frame->depth, px, py)) row[px] = colour;
    }
}

void orvane_software_frame_store_physical(orvane_software_frame* frame, int64_t x, int64_t y, uint32_t colour) {
    if (!usable(frame) || x < 0 || y < 0) return;
    const size_t s = orvane_software_frame_scale(frame);
    const size_t px = static_cast<size_t>(x), py = static_cast<size_t>(y);
    // The row clip is tested before the depth, because a passing depth test already writes the
    // plane, and a clipped row must leave it untouched.
    if (px >= frame->width * s || py >= frame->height * s || !orvane_software_frame_row_open(frame, y)) return;
    // A target without a depth plane counts as no test here, so even a colour with alpha 0 is then
    // stored.
    if (depth_active(frame) && frame->depth->depth != nullptr &&
        ((colour >> 24) == 0 || !depth_pass(frame->depth, px, py)))
        return;
    frame->pixels[py * orvane_software_frame_stride(frame) + px] = colour;
}

void orvane_software_frame_store(orvane_software_frame* frame, size_t index, uint32_t colour) {
    if (!usable(frame) || frame->width == 0) return;
    size_t area = 0;
    if (__builtin_mul_overflow(frame->width, frame->height, &area) || index >= area) return;
    const size_t s = orvane_software_frame_scale(frame);
    // With width 240 and scale 2, index 245 is column 5 of row 1, so its block covers physical
    // columns 10 to 11 and rows 2 to 3.
    const int64_t px0 = static_cast<int64_t>((index % frame->width) * s);
    const int64_t py0 = static_cast<int64_t>((index / frame->width) * s);
    // Each physical pixel takes its own depth test, so a block can end up partly drawn.
    for (int64_t py = py0; py < py0 + static_cast<int64_t>(s); ++py)
        for (int64_t px = px0; px < px0 + static_cast<int64_t>(s); ++px)
            orvane_software_frame_store_physical(frame, px, py, colour);
}

void orvane_software_frame_add_half(orvane_software_frame* frame, size_t index, uint32_t colour) {
    // Renderers validate their indices, but a stray one must never write outside the pixels.
    if (!usable(frame)) return;
    size_t area = 0;
    if (__builtin_mul_overflow(frame->width, frame->height, &area) || index >= area) return;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t px0 = (index % frame->width) * s, py0 = (index / frame->width) * s;
    const bool tested = depth_active(frame);
    if (tested && (colour >> 24) == 0) return;
    // Under a depth test the result keeps the alpha of the added colour; without one it gets alpha
    // 0.
    const uint32_t alpha = tested ? (colour & 0xFF000000u) : 0;
    for (size_t py = py0; py < py0 + s; ++py) {
        if (!orvane_software_frame_row_open(frame, static_cast<int64_t>(py))) continue;
        uint32_t* row = frame->pixels + py * stride;
        for (size_t px = px0; px < px0 + s; ++px) {
            if (tested && !depth_pass(frame->depth, px, py)) continue;
            row[px] = blend_half(row[px], colour, alpha);
        }
    }
}

uint32_t orvane_software_frame_half_added(uint32_t old, uint32_t colour) { return blend_half(old, colour, 0); }

uint32_t orvane_software_frame_checksum(const orvane_software_frame* frame) {
    if (!usable(frame)) return 0;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t pw = frame->width * s, ph = frame->height * s;
    // Whole pixel words are folded in one step each, not byte by byte.
    uint32_t h = TOVA_FNV1A32_OFFSET;
    for (size_t py = 0; py < ph; ++py) {
        // Stride padding stays out of the hash, so equal pictures with different strides give
        // equal checksums. Alpha does count.
        const uint32_t* row = frame->pixels + py * stride;
        for (size_t px = 0; px < pw; ++px) h = (h ^ row[px]) * TOVA_FNV1A32_PRIME;
    }
    return h;
}

int orvane_software_frame_write_ppm(const orvane_software_frame* frame, const char* path) {
    if (!usable(frame) || path == nullptr) return 0;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 0;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t pw = frame->width * s, ph = frame->height * s;
    bool ok = std::fprintf(file, "P6\n%zu %zu\n255\n", pw, ph) > 0;
    // Rows are converted in pieces of up to 1024 pixels, so any width works with a fixed buffer:
    // 2500 pixels go out as 1024, 1024 and 452.
    unsigned char piece[1024 * 3];
    for (size_t py = 0; ok && py < ph; ++py) {
        const uint32_t* row = frame->pixels + py * stride;
        for (size_t px = 0; ok && px < pw; px += 1024) {
            const size_t n = std::min<size_t>(1024, pw - px);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t p = row[px + i];
                piece[i * 3] = static_cast<unsigned char>(p >> 16);
                piece[i * 3 + 1] = static_cast<unsigned char>(p >> 8);
                piece[i * 3 + 2] = static_cast<unsigned char>(p);
            }
            ok = std::fwrite(piece, 3, n, file) == n;
        }
    }
    // The file is closed even after a failed write, and a failed close also counts as failure
    // because buffered bytes may only reach the disk then. A partial file is left in place.
    const bool closed = std::fclose(file) == 0;
    return ok && closed ? 1 : 0;
}

orvane_software_frame* orvane_software_frame_native_view(orvane_software_frame* out,
                                                         const orvane_software_frame* frame, int align) {
    if (out == nullptr || !usable(frame)) return nullptr;
    orvane_software_frame view = *frame;
    // The plane is indexed from the full frame's first column, so a view that starts further right
    // would test the wrong entries.
    view.depth = nullptr;
    if (frame->width > ORVANE_NATIVE_WIDTH) {
        const size_t extra = frame->width - ORVANE_NATIVE_WIDTH;
        // A frame 400 wide has 160 extra columns: centre skips 80, right skips 160, and any other
        // align value skips none.
        const size_t k = align == 1 ? extra / 2 : align == 2 ? extra
                                                             : 0;
        view.pixels += k * orvane_software_frame_scale(frame);
        // The stride must be fixed before the width shrinks. At width 400 and scale 2 a stride of
        // 0 means 800, but with width 240 it would be read as 480 and rows would shear.
        view.stride = orvane_software_frame_stride(frame);
        view.width = ORVANE_NATIVE_WIDTH;
    }
    *out = view;
    return out;
}

void orvane_software_frame_copy_native(const orvane_software_frame* frame, uint32_t* out) {
    if (out == nullptr || !usable(frame)) return;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t columns = std::min(frame->width, ORVANE_NATIVE_WIDTH);
    const size_t first = frame->width > ORVANE_NATIVE_WIDTH ? (frame->width - ORVANE_NATIVE_WIDTH) / 2 : 0;
    for (size_t y = 0; y < frame->height; ++y) {
        const uint32_t* row = frame->pixels + y * s * stride;
        // The top left physical pixel stands for its whole block.
        for (size_t x = 0; x < columns; ++x) *out++ = row[(first + x) * s];
    }
}

uint32_t color_to_rgb(uint16_t colour) {
    const uint32_t r = colour & 0x1F, g = (colour >> 5) & 0x1F, b = (colour >> 10) & 0x1F;
    // Repeating the top three bits at the bottom makes the range reach both ends: 0 stays 0, 16
    // becomes 132 and 31 becomes 255.
    const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return (widen(r) << 16) | (widen(g) << 8) | widen(b);
}
