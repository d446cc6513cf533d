#include "ui/menu_driver_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frame/software_frame.h"

orvane_menu_driver_model* orvane_menu_driver_model_create() {
    return static_cast<orvane_menu_driver_model*>(std::calloc(1, sizeof(orvane_menu_driver_model)));
}

void orvane_menu_driver_model_forget(orvane_menu_driver_model* model) {
    if (model) *model = orvane_menu_driver_model{};
}

void orvane_menu_driver_model_destroy(orvane_menu_driver_model* model) {
    orvane_menu_driver_model_forget(model);
    std::free(model);
}

int orvane_menu_driver_model_render(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                    const orvane_menu_driver_model_request* request, ui_image* out) {
    if (!model || !pack || !request || !out || request->driver == 0) return 0;
    if (request->size < 8 || request->size > 1024 || !std::isfinite(request->angle)) return 0;
    if (model->status != 0 && model->pack == pack && model->driver == request->driver &&
        model->kart == request->kart)
        return 0;  // this key's build failed already
    orvane_menu_driver_model_forget(model);
    model->pack = pack;
    model->driver = request->driver;
    model->kart = request->kart;
    model->status = -1;
    std::fprintf(stderr,
                 "Menu driver model: driver=%u kart=%u: 3D models are not available in this build; showing its "
                 "fallback art\n",
                 request->driver, request->kart);
    return 0;
}

int orvane_menu_driver_model_draw_frame(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                        const orvane_menu_driver_model_request* request,
                                        orvane_software_frame* frame, int32_t centre_x, int32_t centre_y) {
    if (!frame || !frame->pixels || !request) return 0;
    const uint32_t k = frame->scale ? frame->scale : 1;
    orvane_menu_driver_model_request scaled = *request;
    scaled.size = request->size * k;
    ui_image image{};
    if (!orvane_menu_driver_model_render(model, pack, &scaled, &image)) return 0;
    const int32_t size = int32_t(request->size);
    orvane_menu_driver_model_blit(&image, frame, centre_x - size / 2, centre_y - size / 2, size, size);
    return 1;
}

int orvane_menu_driver_portrait_draw_frame(const orvane_asset_pack* pack, uint32_t, orvane_software_frame* frame,
                                           int32_t, int32_t, int32_t width, int32_t height, uint32_t) {
    if (!frame || !frame->pixels || !pack || width <= 0 || height <= 0) return 0;
    return 0;  // portrait materials come with the 3D models, not in this build
}

void orvane_menu_driver_model_reduce(const uint32_t* colour, const uint32_t* depth, uint32_t n, uint32_t* out) {
    if (!colour || !depth || !out) return;
    const size_t stride = size_t(n) * 2;
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t count = 0, r = 0, g = 0, b = 0;
            for (uint32_t s = 0; s < 4; ++s) {
                const size_t at = (size_t(y) * 2 + s / 2) * stride + size_t(x) * 2 + s % 2;
                if (depth[at] == 0xFFFFFFFFu) continue;
                ++count;
                r += (colour[at] >> 16) & 0xFFu;
                g += (colour[at] >> 8) & 0xFFu;
                b += colour[at] & 0xFFu;
            }
            out[size_t(y) * n + x] =
                count == 0 ? 0u : ((count * 255u / 4u) << 24) | ((r / count) << 16) | ((g / count) << 8) | (b / count);
        }
    }
}

void orvane_menu_driver_model_blit(const ui_image* image, orvane_software_frame* frame, int32_t x, int32_t y,
                                   int32_t width, int32_t height) {
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0 || !frame || !frame->pixels ||
        width <= 0 || height <= 0)
        return;
    const int64_t k = frame->scale ? frame->scale : 1;
    const int64_t physical_w = int64_t(frame->width) * k, physical_h = int64_t(frame->height) * k;
    const int64_t stride = frame->stride ? int64_t(frame->stride) : physical_w;
    const int64_t w = int64_t(width) * k, h = int64_t(height) * k;
    for (int64_t i = 0; i < h; ++i) {
        const int64_t row = int64_t(y) * k + i;
        if (row < 0 || row >= physical_h) continue;
        const uint32_t* source = image->pixels + size_t(i * image->height / h) * size_t(image->width);
        uint32_t* destination = frame->pixels + size_t(row * stride);
        for (int64_t j = 0; j < w; ++j) {
            const int64_t column = int64_t(x) * k + j;
            if (column < 0 || column >= physical_w) continue;
            const uint32_t s = source[j * image->width / w];
            const uint32_t a = s >> 24;
            if (a == 0) continue;
            const uint32_t d = destination[column];
            uint32_t mixed = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t c = (((s >> shift) & 0xFFu) * a + ((d >> shift) & 0xFFu) * (255u - a) + 127u) / 255u;
                mixed |= c << shift;
            }
            destination[column] = mixed;
        }
    }
}
