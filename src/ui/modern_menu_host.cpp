/*
 * Draws a menu picture and presents it through an SDL renderer, either from CPU pixels or from a
 * draw list that a GPU or geometry back end replays. Each present call wraps its argument in a
 * request; present() then sizes and binds the canvas, runs the drawing, composes or uploads the
 * result and shows it. When a back end can't finish a frame, the same request is drawn again in
 * software unless fallback_off is set. The host keeps back ends, textures and pixels between
 * frames; a new renderer or a device reset drops the first two, and the next presentation rebuilds
 * what it needs. Captures use the last frame, read back when the CPU pixels don't hold it.
 */
#include "ui/modern_menu_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "canvas/ui_draw_list.h"
#include "frame/software_frame.h"
#include "platform/gpu_device.h"
#include "platform/startup_timing.h"
#include "platform/touch_overlay.h"
#include "present2d/screen_capture.h"
#include "ui/modern_menu_pages.h"
#include "ui/ui_geometry.h"
#include "ui/ui_gpu.h"

namespace {

// Bounds either side of the canvas: a computed size is shrunk until it fits, while a forced size
// beyond it is refused.
constexpr int32_t largest_side = 16384;
constexpr uint64_t list_commands = 4096;
constexpr uint64_t list_bytes = 16u * 1024u * 1024u;
// compose() writes up to this many bytes into the buffer it is given, so its caller must declare
// the buffer with this size.
constexpr size_t error_size = 256;

// Exactly one kind is used, in this order.
struct request {
    // This is the one kind that is handed the renderer and can supply a backdrop texture of its
    // own. The others can only lie over the host's backdrop_texture.
    modern_menu_layer_fn layer;
    void* layer_context;
    modern_menu_canvas_fn canvas;
    void* canvas_context;
    const modern_menu_frame* frame;
    const modern_menu_setup_view* setup;

    bool empty() const { return !layer && !canvas && !frame && !setup; }
};

// Takes the pointer's address so that it can be nulled: a second call then does nothing, and a
// null test later tells that the texture must be made again.
void destroy(SDL_Texture** texture) {
    if (*texture) SDL_DestroyTexture(*texture);
    *texture = nullptr;
}

// Closes both back ends, the draw list and every texture; the menu, CPU pixels and back-end
// renderer stay.
void drop_backends(modern_menu_host* host) {
    ui_gpu_close(host->gpu);
    ui_geometry_close(host->geometry);
    ui_draw_list_close(host->draw_list);
    host->gpu = nullptr;
    host->geometry = nullptr;
    host->draw_list = nullptr;
    destroy(&host->ui_target);
    destroy(&host->composed_texture);
    destroy(&host->canvas_texture);
    destroy(&host->race_texture);
    destroy(&host->card_texture);
    // The sizes go to 0 together with the textures, so a later size comparison can't match a
    // texture that is gone.
    host->race_texture_width = host->race_texture_height = 0;
    host->card_texture_width = host->card_texture_height = 0;
    host->ui_texture_width = host->ui_texture_height = 0;
    host->texture_width = host->texture_height = 0;
}

// Both halves are needed: the list records the drawing and one of the back ends replays it.
bool has_backend(const modern_menu_host* host) {
    return host->draw_list && (host->gpu || host->geometry);
}

// cpu_forced is raised by present() for its software redraw. It sends size() and bind_canvas()
// down the CPU path while the back end stays open for the next frame.
bool backend_in_use(const modern_menu_host* host) {
    return has_backend(host) && !host->cpu_forced;
}

// Tries the GPU back end if the renderer has a GPU device, then the geometry one if that gave
// nothing. If both fail, the host draws in software.
void choose_backend(modern_menu_host* host, SDL_Renderer* renderer) {
    // Set before the attempt, so a failure isn't tried again on every frame. A new renderer or a
    // device reset clears it.
    host->backend_ready = 1;
    // Its own phase: the launch time the later marks count from stays as main set it.
    const uint64_t start = orvane_startup_clock();
    char error[error_size];  // the create calls' reasons are not shown
    if (platform_renderer_gpu_device(renderer)) host->gpu = ui_gpu_create(renderer, error, sizeof error);
    if (!host->gpu) host->geometry = ui_geometry_create(renderer, error, sizeof error);
    orvane_startup_phase("UI shader/pipeline creation", start);
    if (!host->gpu && !host->geometry) return;
    host->draw_list = ui_draw_list_create(list_commands, list_bytes);
    if (host->draw_list) return;
    // Without a list the back ends have nothing to draw: software only.
    ui_gpu_close(host->gpu);
    // has_backend() would already say no without a list. Closing and nulling both also frees what
    // they hold and keeps the host in one clear software state.
    ui_geometry_close(host->geometry);
    host->gpu = nullptr;
    host->geometry = nullptr;
}

// The buffer only grows, and its capacity counts pixels, not bytes. Rows are packed at the current
// canvas width, so old contents make no sense once the width changes.
bool grow_pixels(modern_menu_host* host, int32_t width, int32_t height) {
    const size_t needed = size_t(width) * size_t(height);
    if (needed <= host->canvas_capacity) return true;
    auto* grown = static_cast<uint32_t*>(std::realloc(host->canvas_pixels, needed * sizeof(uint32_t)));
    // On failure realloc leaves the old block alive, so canvas_pixels and its capacity are changed
    // only after this test.
    if (!grown) return false;
    host->canvas_pixels = grown;
    host->canvas_capacity = needed;
    return true;
}

// The back-end choice and the canvas size, at the start of every presentation.
bool size(modern_menu_host* host, SDL_Renderer* renderer) {
    // Back ends and textures belong to the renderer they were made with, so they must go before
    // the new one is used. The log flags start over too, since the new renderer may behave
    // differently.
    if (renderer != host->backend_renderer) {
        drop_backends(host);
        host->backend_renderer = renderer;
        host->backend_ready = 0;
        host->fallback_logged = 0;
        host->compositor_logged = 0;
    }
    if (!host->backend_ready) choose_backend(host, renderer);
    const bool backend = backend_in_use(host);
    int32_t width = host->forced_width, height = host->forced_height;
    // A forced size counts only if both sides are at least 1; otherwise the size follows the
    // renderer's output.
    if (width < 1 || height < 1) {
        int w = 0, h = 0;
        if (!SDL_GetCurrentRenderOutputSize(renderer, &w, &h) || w <= 0 || h <= 0) return false;
        // The budget depends on the path in use, so a software redraw may get another canvas size
        // than the back end had. That is why present() calls size() again before it.
        const int64_t budget = backend ? MODERN_MENU_HOST_BACKEND_PIXELS : MODERN_MENU_HOST_SOFTWARE_PIXELS;
        if (!modern_menu_host_canvas_size(w, h, &width, &height, budget)) return false;
    }
    if (width < 1 || height < 1 || width > largest_side || height > largest_side ||
        int64_t(width) * height > MODERN_MENU_HOST_BACKEND_PIXELS)
        return false;
    // The held pixels are laid out for the old size and can't serve as the last frame any more.
    if (width != host->canvas_width || height != host->canvas_height) host->canvas_holds_frame = 0;
    host->canvas_width = width;
    host->canvas_height = height;
    // A back end needs neither the CPU pixels nor the streaming texture. A layer request still
    // gets pixels, from bind_canvas().
    if (backend) return true;
    if (!grow_pixels(host, width, height)) return false;
    // The texture must match the canvas exactly, because present() uploads the whole of it with a
    // pitch of the canvas width.
    if (!host->canvas_texture || host->texture_width != width || host->texture_height != height) {
        destroy(&host->canvas_texture);
        host->texture_width = host->texture_height = 0;
        host->canvas_texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!host->canvas_texture) return false;
        SDL_SetTextureScaleMode(host->canvas_texture, SDL_SCALEMODE_LINEAR);
        SDL_SetTextureBlendMode(host->canvas_texture, SDL_BLENDMODE_NONE);
        host->texture_width = width;
        host->texture_height = height;
    }
    return true;
}

// Binds the canvas for the request: over the CPU pixels (software, or a layer that may draw
// pixels itself), bound to the draw list's sink with a back end in use.
bool bind_canvas(modern_menu_host* host, const request& r, ui_canvas* canvas) {
    const bool backend = backend_in_use(host);
    uint32_t* pixels = nullptr;
    // A layer gets real pixels even with a back end in use, while other requests then get a null
    // pixel pointer and are only recorded.
    if (r.layer || !backend) {
        if (!grow_pixels(host, host->canvas_width, host->canvas_height)) return false;
        pixels = host->canvas_pixels;
    }
    ui_canvas_init(canvas, pixels, host->canvas_width, host->canvas_height, host->canvas_width);
    if (backend) {
        // The reset comes before the sink is bound, so that commands of the last frame aren't
        // replayed with the new ones. The new frame goes to the list, so the pixels no longer
        // count as holding it.
        ui_draw_list_reset(host->draw_list);
        ui_canvas_bind_sink(canvas, ui_draw_list_sink(host->draw_list));
        host->canvas_holds_frame = 0;
    }
    return true;
}

// Runs the request's drawing and settles which backdrop goes under it. It may run twice in one
// presentation, the second time for the software redraw.
bool draw(modern_menu_host* host, const request& r, ui_canvas* canvas, SDL_Renderer* renderer,
          SDL_Texture** backdrop) {
    *backdrop = nullptr;
    int ok = 0;
    if (r.layer) ok = r.layer(host->menu, canvas, renderer, backdrop, r.layer_context);
    else if (r.canvas) ok = r.canvas(host->menu, canvas, r.canvas_context);
    else if (r.frame) ok = modern_menu_render(host->menu, r.frame, canvas);
    else ok = modern_menu_render_setup(host->menu, r.setup, canvas);
    if (!ok) return false;
    // Static, so the startup mark is made once per process, after the first drawing that
    // succeeded, whichever host did it.
    static bool reported = false;
    if (!reported) {
        reported = true;
        orvane_startup_mark("first menu artwork/fonts");
    }
    // A layer's own backdrop wins; the host's texture is used only when none was supplied.
    if (!*backdrop) *backdrop = host->backdrop_texture;
    return true;
}

// Keeps the pair of targets while both exist at the canvas size, and otherwise makes both anew.
bool ensure_targets(modern_menu_host* host, SDL_Renderer* renderer) {
    const int32_t w = host->canvas_width, h = host->canvas_height;
    if (host->ui_target && host->composed_texture && host->ui_texture_width == w && host->ui_texture_height == h)
        return true;
    destroy(&host->ui_target);
    destroy(&host->composed_texture);
    // Zeroed before creation, so that a failure part of the way can't leave a size that looks
    // valid. The pair is also dropped as a whole if either texture is missing.
    host->ui_texture_width = host->ui_texture_height = 0;
    host->ui_target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    host->composed_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!host->ui_target || !host->composed_texture) {
        destroy(&host->ui_target);
        destroy(&host->composed_texture);
        return false;
    }
    SDL_SetTextureScaleMode(host->composed_texture, SDL_SCALEMODE_LINEAR);
    SDL_SetTextureBlendMode(host->composed_texture, SDL_BLENDMODE_NONE);
    host->ui_texture_width = w;
    host->ui_texture_height = h;
    return true;
}

// Draws the recorded list into the UI target and composes it over the backdrop: 1 composed,
// 0 when the frame must fall back (the reason in `error`), -1 when the render target could not
// be restored.
int compose(modern_menu_host* host, SDL_Renderer* renderer, SDL_Texture* backdrop, bool transparent, char* error) {
    // Starts empty so the caller can print it even if a failing step writes no reason.
    error[0] = '\0';
    const int32_t w = host->canvas_width, h = host->canvas_height;
    // Preparation comes before any change of render target, so a failure here can return without
    // restoring anything.
    const bool prepared = host->gpu ? ui_gpu_prepare(host->gpu, host->draw_list, w, h, error, error_size)
                                    : ui_geometry_prepare(host->geometry, host->draw_list, w, h, error, error_size);
    if (!prepared) return 0;
    if (!ensure_targets(host, renderer)) {
        std::snprintf(error, error_size, "UI host: render targets: %s", SDL_GetError());
        return 0;
    }
    // The caller may have its own target bound, so it is remembered here and put back whether the
    // steps below work or not.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    const float whole[4] = {0.0f, 0.0f, float(w), float(h)};
    bool ok = SDL_SetRenderTarget(renderer, host->ui_target);
    // A back end draws only where the list says; what the last frame left must not show through.
    ok = ok && SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0) && SDL_RenderClear(renderer);
    if (!ok) std::snprintf(error, error_size, "UI host: UI target: %s", SDL_GetError());
    // Each stage runs only if the one before worked, so the buffer keeps the reason of the first
    // failure.
    if (ok) {
        ok = host->gpu ? ui_gpu_draw(host->gpu, whole, error, error_size)
                       : ui_geometry_draw(host->geometry, whole, error, error_size);
    }
    if (ok) {
        const SDL_FRect full{0.0f, 0.0f, float(w), float(h)};
        // backdrop_rect applies whenever the host has a backdrop_texture set. Without one, a
        // backdrop supplied by a layer is stretched over the full canvas.
        const SDL_FRect placed{host->backdrop_rect[0], host->backdrop_rect[1], host->backdrop_rect[2],
                               host->backdrop_rect[3]};
        // The clear is opaque black, which is what remains visible where the backdrop doesn't
        // reach.
        ok = SDL_SetRenderTarget(renderer, host->composed_texture) && SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) &&
             SDL_RenderClear(renderer);
        if (ok && backdrop) {
            SDL_SetTextureBlendMode(backdrop, SDL_BLENDMODE_NONE);
            ok = SDL_RenderTexture(renderer, backdrop, nullptr, host->backdrop_texture ? &placed : &full);
        }
        // A transparent canvas is blended as premultiplied colour, which suits a target that
        // started from clear zero. An opaque one replaces everything below it, backdrop included.
        ok = ok && SDL_SetTextureBlendMode(host->ui_target, transparent ? SDL_BLENDMODE_BLEND_PREMULTIPLIED : SDL_BLENDMODE_NONE) &&
             SDL_RenderTexture(renderer, host->ui_target, nullptr, &full);
        if (!ok) std::snprintf(error, error_size, "UI host: composition: %s", SDL_GetError());
    }
    // This is -1 and not 0 because a software redraw would end up in the wrong target; present()
    // gives up on the frame instead.
    if (!SDL_SetRenderTarget(renderer, previous)) return -1;
    return ok ? 1 : 0;
}

// Reads the renderer's target (or the composed texture) back into canvas-size CPU pixels.
bool read_back(modern_menu_host* host, SDL_Renderer* renderer, bool from_composed) {
    // Cleared first, so that no early return leaves old pixels marked as the last frame.
    host->canvas_holds_frame = 0;
    const int32_t w = host->canvas_width, h = host->canvas_height;
    if (!renderer || w < 1 || h < 1 || !grow_pixels(host, w, h)) return false;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    // The composed texture is read only if asked for, present and used by the last frame.
    // Otherwise the read comes from the renderer's current target.
    const bool retarget = from_composed && host->last_frame_composed && host->composed_texture;
    if (retarget ? !SDL_SetRenderTarget(renderer, host->composed_texture) : !platform_renderer_reenter_target(renderer))
        return false;
    SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
    SDL_Surface* argb = read ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    bool ok = argb && argb->w > 0 && argb->h > 0;
    if (ok) {
        // Nearest sampling of the whole target onto the canvas grid.
        for (int32_t y = 0; y < h; ++y) {
            // With 1440 rows read and a canvas of 720, canvas row 100 takes source row 200. The
            // 64-bit product can't overflow, and the pitch is in bytes, hence the step through a
            // byte pointer.
            const int64_t sy = int64_t(y) * argb->h / h;
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                                sy * argb->pitch);
            uint32_t* out = host->canvas_pixels + size_t(y) * size_t(w);
            // Columns are picked in the same way as rows. Alpha is forced to opaque, whatever the
            // target held.
            for (int32_t x = 0; x < w; ++x) out[x] = row[int64_t(x) * argb->w / w] | 0xFF000000u;
        }
    }
    SDL_DestroySurface(argb);
    SDL_DestroySurface(read);
    // If the old target can't be put back the call fails, even though the pixels were copied.
    if (retarget && !SDL_SetRenderTarget(renderer, previous)) ok = false;
    host->canvas_holds_frame = ok ? 1 : 0;
    return ok;
}

// Makes the CPU pixels hold the last presented frame.
bool hold_frame(modern_menu_host* host) {
    if (host->canvas_holds_frame) return true;
    if (!host->last_renderer) return false;
    // The composed texture is used only while no render target is bound. With one bound, the frame
    // is read from that target.
    const bool from_composed = host->last_frame_composed && !SDL_GetRenderTarget(host->last_renderer);
    return read_back(host, host->last_renderer, from_composed);
}

// The compositor line says which driver the UI frames go through: once per process, whichever
// host composes first (the first-run screens, the menus, a race's pause), and again only when a
// later choice draws through another driver, as after a renderer was given up for the next.
void log_compositor(const char* driver, size_t commands) {
    static char printed[64];
    // Compares at most 63 characters, as many as the stored copy can hold, so a longer driver name
    // still matches its shortened copy. An empty name equals the initial buffer and prints
    // nothing.
    if (std::strncmp(printed, driver, sizeof printed - 1) == 0) return;
    SDL_strlcpy(printed, driver, sizeof printed);
    std::printf("GPU UI compositor: driver=%s commands=%zu full_canvas_upload=0\n", driver, commands);
    std::fflush(stdout);
}

// An empty variable counts as unset. It is looked up on each call, so a change takes effect at
// once.
bool screen_dir_set() {
    const char* dir = std::getenv("TOVA_SCREEN_DIR");
    return dir && dir[0];
}

// Puts the finished frame on the output, centred and with its proportions kept. A composed frame
// already contains its backdrop; a software frame has it drawn underneath here.
bool show(modern_menu_host* host, SDL_Renderer* renderer, SDL_Texture* backdrop, bool composed, bool transparent) {
    host->last_renderer = renderer;
    host->last_frame_had_backdrop = backdrop ? 1 : 0;
    // The renderer and backdrop state are recorded above even when nothing is shown, and the call
    // still counts as a success.
    if (host->present_off) return true;
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer, &w, &h)) return false;
    // The smaller ratio wins, so the whole canvas fits. A 1280 by 720 canvas on a 1920 by 1200
    // output is scaled by 1.5 to 1920 by 1080, with black bars of 60 above and below.
    const float scale = std::min(float(w) / float(host->canvas_width), float(h) / float(host->canvas_height));
    const SDL_FRect destination{(float(w) - float(host->canvas_width) * scale) / 2.0f,
                                (float(h) - float(host->canvas_height) * scale) / 2.0f,
                                float(host->canvas_width) * scale, float(host->canvas_height) * scale};
    if (!SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) || !SDL_RenderClear(renderer)) return false;
    if (!composed && backdrop) {
        SDL_SetTextureBlendMode(backdrop, SDL_BLENDMODE_NONE);
        if (!SDL_RenderTexture(renderer, backdrop, nullptr, &destination)) return false;
    }
    SDL_Texture* frame = composed ? host->composed_texture : host->canvas_texture;
    if (!composed)
        SDL_SetTextureBlendMode(frame, transparent ? SDL_BLENDMODE_BLEND_PREMULTIPLIED : SDL_BLENDMODE_NONE);
    if (!SDL_RenderTexture(renderer, frame, nullptr, &destination)) return false;
    // Drawn after the frame so that the touch controls lie on top of it.
    if (!orvane_mobile_touch_draw(renderer)) return false;
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    // The read has to come before the present, after which SDL no longer guarantees the back
    // buffer's contents. A software frame without a backdrop skips it, since its CPU pixels
    // already are the frame.
    if ((composed || backdrop) && !target && screen_dir_set() && !read_back(host, renderer, false)) return false;
    // With a target bound in a window's renderer, the frame stays in that target: its commands are
    // flushed and nothing is presented here.
    if (target && SDL_GetRenderWindow(renderer)) return SDL_FlushRenderer(renderer);
    return SDL_RenderPresent(renderer);
}

int present(modern_menu_host* host, SDL_Renderer* renderer, const request& r) {
    if (!host || !renderer || r.empty()) return 0;
    if (!host->menu && !(host->menu = modern_menu_create())) return 0;
    // A backdrop_texture lasts for one presentation. The destructor clears it on every return from
    // here on, failures included, so the next frame can't use an old pointer.
    struct clear_backdrop {
        modern_menu_host* host;
        ~clear_backdrop() { host->backdrop_texture = nullptr; }
    } cleared{host};
    if (!size(host, renderer)) return 0;
    ui_canvas canvas{};
    SDL_Texture* backdrop = nullptr;
    if (!bind_canvas(host, r, &canvas) || !draw(host, r, &canvas, renderer, &backdrop)) return 0;
    bool composed = false;
    if (backend_in_use(host)) {
        char error[error_size];
        const int result = compose(host, renderer, backdrop, canvas.transparent != 0, error);
        if (result < 0) return 0;
        if (result > 0) {
            composed = true;
            host->canvas_holds_frame = 0;
            host->last_frame_composed = 1;
            // This flag limits the line to once per host until a reset or a new renderer.
            // log_compositor() then drops repeats of the same driver across hosts.
            if (!host->compositor_logged) {
                host->compositor_logged = 1;
                const char* driver = nullptr;
                if (host->gpu) driver = SDL_GetGPUDeviceDriver(platform_renderer_gpu_device(renderer));
                else driver = SDL_GetRendererName(renderer);
                log_compositor(driver ? driver : "", size_t(ui_draw_list_count(host->draw_list)));
            }
        } else {
            if (!host->fallback_logged) {
                host->fallback_logged = 1;
                std::fprintf(stderr, "GPU UI fallback: %s %s\n", error, ui_draw_list_error(host->draw_list));
            }
            // With fallback_off set, a back-end failure is reported to the caller instead of being
            // covered by a software frame.
            if (host->fallback_off) return 0;
            // Raised only around the redraw: size() makes the CPU pixels and the streaming
            // texture, and the request is drawn afresh. It is lowered whether that worked or not,
            // so the next frame tries the back end again.
            host->cpu_forced = 1;
            const bool drawn = size(host, renderer) && bind_canvas(host, r, &canvas) &&
                               draw(host, r, &canvas, renderer, &backdrop);
            host->cpu_forced = 0;
            if (!drawn) return 0;
        }
    }
    if (!composed) {
        host->last_frame_composed = 0;
        // With a backdrop the CPU pixels are only the upper layer of what is seen, so a capture
        // must read the output back instead.
        host->canvas_holds_frame = backdrop ? 0 : 1;
        if (!SDL_UpdateTexture(host->canvas_texture, nullptr, host->canvas_pixels, host->canvas_width * 4)) return 0;
    }
    return show(host, renderer, backdrop, composed, canvas.transparent != 0) ? 1 : 0;
}

}  // namespace

// Finds a canvas size near the output's proportions: first raised to at least 320 by 200, then
// shrunk to the side limit and the budget. The outputs are written only on success.
int modern_menu_host_canvas_size(int32_t output_width, int32_t output_height, int32_t* width, int32_t* height,
                                 int64_t budget) {
    if (output_width <= 0 || output_height <= 0 || !width || !height || budget < 1) return 0;
    int64_t w = output_width, h = output_height;
    if (w < 320) {
        // Rounds up, so the other side can't fall to 0. An output of 200 by 100 becomes 320 by 160
        // here, and the height rule below then makes it 400 by 200.
        h = (h * 320 + w - 1) / w;
        w = 320;
    }
    if (h < 200) {
        w = (w * 200 + h - 1) / h;
        h = 200;
    }
    // Both sides shrink by a quarter per turn: for a budget of 4000000, 3840 by 2160 goes to 2880
    // by 1620 and then 2160 by 1215. The limits win over the minimum, so the result may be below
    // 320 by 200.
    while (w > largest_side || h > largest_side || w * h > budget) {
        w = w * 3 / 4;
        h = h * 3 / 4;
    }
    // A very long and thin output can shrink to 0 on its short side, which counts as a failure.
    if (w < 1 || h < 1) return 0;
    *width = int32_t(w);
    *height = int32_t(h);
    return 1;
}

// Settles the canvas size and back end without drawing, so a caller can learn the size before it
// presents.
int modern_menu_host_size(modern_menu_host* host, SDL_Renderer* renderer) {
    if (!host || !renderer) return 0;
    if (!host->menu && !(host->menu = modern_menu_create())) return 0;
    return size(host, renderer) ? 1 : 0;
}

int modern_menu_host_present(modern_menu_host* host, SDL_Renderer* renderer, const modern_menu_frame* frame) {
    if (!frame) return 0;
    // The empty braces null the other kinds, and draw() picks the kind by which pointer is set.
    request r{};
    r.frame = frame;
    return present(host, renderer, r);
}

int modern_menu_host_present_setup(modern_menu_host* host, SDL_Renderer* renderer, const modern_menu_setup_view* view) {
    if (!view) return 0;
    request r{};
    r.setup = view;
    return present(host, renderer, r);
}

int modern_menu_host_present_canvas(modern_menu_host* host, SDL_Renderer* renderer, modern_menu_canvas_fn draw_fn,
                                    void* context) {
    if (!draw_fn) return 0;
    request r{};
    r.canvas = draw_fn;
    // The request lives only for this call and the callback runs inside it, so the context has to
    // stay valid until the call returns, and no longer.
    r.canvas_context = context;
    return present(host, renderer, r);
}

int modern_menu_host_present_layer(modern_menu_host* host, SDL_Renderer* renderer, modern_menu_layer_fn draw_fn,
                                   void* context) {
    if (!draw_fn) return 0;
    request r{};
    r.layer = draw_fn;
    r.layer_context = context;
    return present(host, renderer, r);
}

void modern_menu_host_event(modern_menu_host* host, const SDL_Event* event) {
    if (!host || !event) return;
    switch (event->type) {
        case SDL_EVENT_KEY_DOWN: host->gamepad_glyphs = 0; return;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: host->gamepad_glyphs = 1; return;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // The threshold is about half of the axis range of 32767, so slight stick drift
            // doesn't switch the button glyphs away from the keyboard.
            if (event->gaxis.value > 16000 || event->gaxis.value < -16000) host->gamepad_glyphs = 1;
            return;
        case SDL_EVENT_RENDER_TARGETS_RESET:
        case SDL_EVENT_RENDER_DEVICE_RESET: break;
        default: return;
    }
    // Only the two reset events get here. What the textures held can't be relied on after a reset,
    // so everything made with the renderer is dropped.
    drop_backends(host);
    host->backdrop_texture = nullptr;
    // The switches for present and fallback are cleared too, so whoever set them has to set them
    // again after a reset.
    host->cpu_forced = host->present_off = host->fallback_off = 0;
    host->last_frame_composed = host->canvas_holds_frame = 0;
    // The renderer pointer may be unchanged after a reset, so size() wouldn't notice. Clearing
    // backend_ready is what makes it choose a back end again.
    host->backend_ready = host->compositor_logged = host->fallback_logged = 0;
}

int modern_menu_host_write_ppm(modern_menu_host* host, const char* path) {
    // Fails if nothing was presented yet and the pixels hold no frame, because hold_frame() then
    // has no renderer to read from.
    if (!host || !path || !hold_frame(host) || !host->canvas_pixels) return 0;
    orvane_software_frame frame{};
    if (!orvane_software_frame_init(&frame, host->canvas_pixels, size_t(host->canvas_width),
                                    size_t(host->canvas_height)))
        return 0;
    return orvane_software_frame_write_ppm(&frame, path);
}

int modern_menu_host_capture(modern_menu_host* host, const char* name) {
    // Returns 1 when there is nothing to capture, so 0 is left for a frame that couldn't be read
    // or written.
    if (!host || !name || !screen_dir_set()) return 1;
    if (!hold_frame(host)) return 0;
    orvane_software_frame frame{};
    if (!orvane_software_frame_init(&frame, host->canvas_pixels, size_t(host->canvas_width),
                                    size_t(host->canvas_height)))
        return 0;
    return orvane_screen_capture(&frame, name);
}

// Drops what was built from the old content but keeps the back ends and render targets, so it
// costs less than the reset in modern_menu_host_event().
void modern_menu_host_content_changed(modern_menu_host* host) {
    if (!host) return;
    if (host->menu) modern_menu_content_changed(host->menu);
    ui_gpu_forget_images(host->gpu);
    ui_geometry_forget_images(host->geometry);
    if (host->draw_list) ui_draw_list_reset(host->draw_list);
    // The frozen race and the results card may show old content.
    destroy(&host->race_texture);
    destroy(&host->card_texture);
    host->race_texture_width = host->race_texture_height = 0;
    host->card_texture_width = host->card_texture_height = 0;
    // The composed texture still shows the old content, so it must no longer count as the last
    // frame.
    host->last_frame_composed = host->canvas_holds_frame = 0;
    host->backdrop_texture = nullptr;
    host->results_frozen = 0;
    host->pause_frames = 0;
}

orvane_menu_driver_model* modern_menu_host_driver_model(modern_menu_host* host) {
    if (!host) return nullptr;
    // The menu is made on demand, so the model can be asked for before the first presentation.
    if (!host->menu && !(host->menu = modern_menu_create())) return nullptr;
    return modern_menu_driver_model(host->menu);
}

// Cached images are reported apart through cached, and the return value counts the other live
// objects. An image cache that fills up therefore doesn't look like a leak. A null host gives 0
// for both.
uint64_t modern_menu_host_backend_objects(const modern_menu_host* host, uint64_t* cached) {
    const uint64_t images = host ? ui_gpu_cached_images(host->gpu) + ui_geometry_cached_images(host->geometry) : 0;
    if (cached) *cached = images;
    return host ? ui_gpu_live_objects(host->gpu) + ui_geometry_live_objects(host->geometry) - images : 0;
}

// Must run before the renderer is destroyed: SDL frees a renderer's textures along with it, and
// the pointers held here would dangle. The host struct itself isn't freed but set back to its
// defaults, so it can be used again.
void modern_menu_host_close(modern_menu_host* host) {
    if (!host) return;
    drop_backends(host);
    modern_menu_destroy(host->menu);
    std::free(host->canvas_pixels);
    std::free(host->frozen_pixels);
    std::free(host->card_pixels);
    *host = modern_menu_host{};
}
