/*
 * Pairs a heap pixel buffer with a streaming texture of the same physical size, and shows such a
 * frame by uploading it, scaling it over black and presenting the renderer. Resizing builds both
 * new parts before it lets go of the old ones, so a failure has nothing to undo in the target.
 * Presenting takes frame and texture separately and updates the whole texture, so the frame must
 * cover the texture's full size.
 */
#include "present2d/software_render_target.h"

#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/touch_overlay.h"

namespace {

SDL_ScaleMode scale_mode(int linear) { return linear != 0 ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST; }

}  // namespace

int orvane_software_render_target_resize(SDL_Renderer* renderer, orvane_software_render_target* target, size_t width,
                                         size_t height, unsigned scale, int linear) {
    if (renderer == nullptr || target == nullptr || scale > ORVANE_RENDER_TARGET_MAX_SCALE) return 0;
    if (width < 1 || width > ORVANE_RENDER_TARGET_MAX_WIDTH || height < 1 || height > ORVANE_RENDER_TARGET_MAX_HEIGHT)
        return 0;
    const unsigned s = scale == 0 ? 1 : scale;
    orvane_software_frame& frame = target->frame;
    if (target->texture != nullptr && frame.width == width && frame.height == height &&
        orvane_software_frame_scale(&frame) == s)
        return SDL_SetTextureScaleMode(target->texture, scale_mode(linear)) ? 1 : 0;

    const size_t pw = width * s, ph = height * s;
    // The new picture starts as zero pixels; nothing is copied from the old one. At the size
    // limits this is 16384 * 5120 * 4 = 335,544,320 bytes, which still fits an int.
    auto* pixels = static_cast<uint32_t*>(std::calloc(pw * ph, sizeof(uint32_t)));
    if (pixels == nullptr) return 0;
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             static_cast<int>(pw), static_cast<int>(ph));
    if (texture == nullptr || !SDL_SetTextureScaleMode(texture, scale_mode(linear))) {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        std::free(pixels);
        return 0;
    }
    // Nothing can fail from here on. The old pixels are freed, so pointers into them end with a
    // real resize.
    if (target->texture != nullptr) SDL_DestroyTexture(target->texture);
    std::free(frame.pixels);
    frame.pixels = pixels;
    frame.width = width;
    frame.height = height;
    frame.scale = static_cast<uint8_t>(s);
    frame.stride = 0;
    frame.depth = nullptr;
    target->texture = texture;
    return 1;
}

void orvane_software_render_target_close(orvane_software_render_target* target) {
    if (target == nullptr) return;
    if (target->texture != nullptr) SDL_DestroyTexture(target->texture);
    std::free(target->frame.pixels);
    *target = orvane_software_render_target{};
}

size_t orvane_software_frame_window_width(SDL_Renderer* renderer, uint16_t aspect_width) {
    if (aspect_width != 0) return aspect_width;
    int ow = 0, oh = 0;
    if (renderer == nullptr || !SDL_GetCurrentRenderOutputSize(renderer, &ow, &oh) || oh <= 0 || ow < 0)
        return ORVANE_NATIVE_WIDTH;
    // Adding half the height rounds to the nearest column: 1920 by 1080 gives (307200 + 540) /
    // 1080 = 284. The product is taken in 64 bits so that it cannot overflow.
    const int64_t width = (static_cast<int64_t>(ow) * 160 + oh / 2) / oh;
    if (width <= static_cast<int64_t>(ORVANE_NATIVE_WIDTH)) return ORVANE_NATIVE_WIDTH;
    return width > 1024 ? 1024 : static_cast<size_t>(width);
}

int orvane_software_frame_present(SDL_Renderer* renderer, SDL_Texture* texture, orvane_software_frame* frame, int fit) {
    if (renderer == nullptr || texture == nullptr || frame == nullptr || frame->pixels == nullptr) return 0;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const size_t fw = frame->width * s, fh = frame->height * s;
    // Drawing code may leave alpha 0; the window shows every pixel opaque.
    for (size_t py = 0; py < fh; ++py) {
        uint32_t* row = frame->pixels + py * stride;
        for (size_t px = 0; px < fw; ++px) row[px] |= 0xFF000000u;
    }
    if (!SDL_UpdateTexture(texture, nullptr, frame->pixels, static_cast<int>(stride * 4))) return 0;
    int ow = 0, oh = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer, &ow, &oh) || fw == 0 || fh == 0) return 0;

    double a = std::min(static_cast<double>(oh) / static_cast<double>(fh), static_cast<double>(ow) / static_cast<double>(fw));
    // Steps count output pixels per logical pixel, hence the factor s. A 960 by 640 frame at scale
    // 4 on 1920 by 1080 has a = 1.6875; 6.75 floors to 6, so a becomes 1.5 and the picture 1440 by
    // 960. Below one output pixel per logical pixel the floor would be 0, so the fitted size is
    // kept.
    const bool whole_steps = fit == 0 && a * static_cast<double>(s) >= 1.0;
    if (whole_steps) a = std::floor(a * static_cast<double>(s)) / static_cast<double>(s);
    SDL_FRect destination;
    destination.w = static_cast<float>(static_cast<double>(fw) * a);
    destination.h = static_cast<float>(static_cast<double>(fh) * a);
    if (whole_steps) {
        // Start on a whole output pixel so every logical pixel covers whole pixels.
        destination.x = static_cast<float>((ow - static_cast<int>(destination.w)) / 2);
        destination.y = static_cast<float>((oh - static_cast<int>(destination.h)) / 2);
    } else {
        destination.x = static_cast<float>((static_cast<double>(ow) - static_cast<double>(fw) * a) * 0.5);
        destination.y = static_cast<float>((static_cast<double>(oh) - static_cast<double>(fh) * a) * 0.5);
    }

    if (!SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255)) return 0;
    if (!SDL_RenderClear(renderer)) return 0;
    if (!SDL_RenderTexture(renderer, texture, nullptr, &destination)) return 0;
    // Drawn after the picture so that it lies on top, and before the present so that it belongs to
    // the same output.
    if (!orvane_mobile_touch_draw(renderer)) return 0;
    // A renderer drawing into its own texture is composed further by the modern menu host.
    if (SDL_GetRenderTarget(renderer) != nullptr && SDL_GetRenderWindow(renderer) != nullptr)
        return SDL_FlushRenderer(renderer) ? 1 : 0;
    return SDL_RenderPresent(renderer) ? 1 : 0;
}
