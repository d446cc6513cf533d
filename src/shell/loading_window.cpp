#include "shell/loading_window.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/game_tick.h"
#include "import/data_directory.h"
#include "platform/input_devices.h"
#include "platform/lifecycle.h"
#include "platform/menu_input.h"
#include "platform/startup_timing.h"
#include "frame/software_frame.h"
#include "present2d/screen_capture.h"

namespace {

constexpr int64_t canvas_budget = 2304000;  // 1920 x 1200
constexpr int max_kept_events = 32;

// The process-wide start-up window.
SDL_Window* startup_window = nullptr;
SDL_Renderer* startup_renderer = nullptr;
// Numbers the loading screens whose frames are captured.
uint32_t screen_counter = 0;

uint32_t loading_tick() {
    return uint32_t(SDL_GetTicks() * TOVA_TICK_DENOMINATOR / (1000u * TOVA_TICK_NUMERATOR));
}

// Full drawing state of one frame.
struct frame_request {
    const char* title;
    const char* detail;
    const char* const* phase_names;
    uint32_t phase, phase_count, cancel_state;
    uint8_t cancellable, gamepad;
    const char* error = nullptr;
};

// The last start-up failure reported, for the error card.
char reported_reason[256];

// The canvas for an output of w x h pixels (TOVA_MODERN_MENU_SIZE may force one); no_area when
// the output has none.
int canvas_for_size(int w, int h, int32_t* width, int32_t* height, bool* no_area) {
    if (w <= 0 || h <= 0) {
        *no_area = true;
        return 1;
    }
    if (const char* forced = std::getenv("TOVA_MODERN_MENU_SIZE")) {
        int fw = 0, fh = 0;
        if (std::sscanf(forced, "%dx%d", &fw, &fh) == 2 && fw >= 1 && fh >= 1) {
            w = fw;
            h = fh;
        }
    }
    return orvane_loading_canvas_size(w, h, width, height);
}

int canvas_for_output(SDL_Renderer* renderer, int32_t* width, int32_t* height, bool* no_area) {
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer, &w, &h)) return 0;
    return canvas_for_size(w, h, width, height, no_area);
}

// (Re)makes both buffers for the canvas size.
int resize_buffers(orvane_loading_screen* screen, int32_t width, int32_t height) {
    std::free(screen->static_pixels);
    std::free(screen->presented_pixels);
    size_t bytes = size_t(width) * size_t(height) * 4;
    screen->static_pixels = static_cast<uint32_t*>(std::malloc(bytes));
    screen->presented_pixels = static_cast<uint32_t*>(std::malloc(bytes));
    screen->width = screen->height = 0;
    if (!screen->static_pixels || !screen->presented_pixels) return 0;
    screen->width = width;
    screen->height = height;
    return 1;
}

// (Re)creates the texture for the canvas size.
int make_texture(orvane_loading_screen* screen, SDL_Renderer* renderer) {
    if (screen->texture) SDL_DestroyTexture(screen->texture);
    screen->texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen->width, screen->height);
    if (!screen->texture) return 0;
    SDL_SetTextureScaleMode(screen->texture, SDL_SCALEMODE_LINEAR);
    SDL_SetTextureBlendMode(screen->texture, SDL_BLENDMODE_NONE);
    return 1;
}

void capture(orvane_loading_screen* screen, const frame_request& request) {
    if (request.error) {
        if (screen->frames_drawn != 0 || !std::getenv("TOVA_SCREEN_DIR")) return;
        orvane_software_frame frame{};
        if (orvane_software_frame_init(&frame, screen->presented_pixels, size_t(screen->width), size_t(screen->height)))
            orvane_screen_capture(&frame, "loading-error");
        return;
    }
    if (!std::getenv("TOVA_SCREEN_DIR") || !std::getenv("TOVA_STARTUP_TIMING")) return;
    const char* suffix = nullptr;
    if (screen->frames_drawn == 0) {
        screen->capture_number = ++screen_counter;
        suffix = "";
    } else if (screen->frames_drawn == 60) {
        suffix = "-live";
    }
    if (!suffix) return;
    char name[32];
    std::snprintf(name, sizeof name, "loading-%u%s", screen->capture_number, suffix);
    orvane_software_frame frame{};
    if (orvane_software_frame_init(&frame, screen->presented_pixels, size_t(screen->width), size_t(screen->height)))
        orvane_screen_capture(&frame, name);
}

// Draws the request into the screen's buffers at the canvas size: both layers when `full` (the
// buffers made anew for a new size), otherwise the live layer over a copy of the static one.
// No SDL call but the clock: the start-up window's first picture is drawn on a worker thread.
int paint(orvane_loading_screen* screen, const frame_request& request, int32_t width, int32_t height, bool full) {
    if (!screen->menu && !(screen->menu = modern_menu_create())) return 0;
    if ((width != screen->width || height != screen->height || !screen->static_pixels) &&
        !resize_buffers(screen, width, height))
        return 0;

    modern_menu_loading_view view{};
    view.title = request.title;
    view.phase = request.detail;
    view.step_names = request.phase_names;
    view.step_count = request.phase_count;
    view.current_step = request.phase;
    view.cancel_state = request.cancel_state;
    view.cancellable = request.cancellable;
    view.tick = loading_tick();
    view.gamepad = request.gamepad;
    view.error = request.error;
    int32_t live[4];
    float scale = modern_menu_loading_live_rect(width, height, live);

    ui_canvas canvas;
    size_t row_bytes = size_t(width) * 4;
    if (full) {
        ui_canvas_init(&canvas, screen->static_pixels, width, height, width);
        if (!modern_menu_render_loading(screen->menu, &view, &canvas, 0, scale)) return 0;
        std::memcpy(screen->presented_pixels, screen->static_pixels, row_bytes * size_t(height));
        screen->last_cancel_state = request.cancel_state;
        screen->last_cancellable = request.cancellable;
        screen->last_gamepad = request.gamepad;
        screen->last_title = request.title;
        screen->last_error = request.error;
    } else {
        size_t span = size_t(live[2] > live[0] ? live[2] - live[0] : 0) * 4;
        for (int32_t y = live[1]; y < live[3]; ++y) {
            size_t at = size_t(y) * size_t(width) + size_t(live[0]);
            std::memcpy(screen->presented_pixels + at, screen->static_pixels + at, span);
        }
    }
    ui_canvas_init(&canvas, screen->presented_pixels, width, height, width);
    return modern_menu_render_loading(screen->menu, &view, &canvas, 1, scale);
}

// Draws and presents one frame. `painted`: the screen's buffers already hold this request's full
// picture (drawn ahead at the size they have); it is used when the output still asks for that size.
int draw_loading(SDL_Renderer* renderer, orvane_loading_screen* screen, const frame_request& request,
                 bool painted = false) {
    int32_t width = 0, height = 0;
    bool no_area = false;
    if (!canvas_for_output(renderer, &width, &height, &no_area)) return 0;
    if (no_area) return 1;

    bool resized = !screen->texture || width != screen->width || height != screen->height;
    bool full = resized || request.cancel_state != screen->last_cancel_state ||
                request.cancellable != screen->last_cancellable || request.gamepad != screen->last_gamepad ||
                request.title != screen->last_title || request.error != screen->last_error;
    painted = painted && screen->static_pixels && width == screen->width && height == screen->height;
    if (painted) full = true;
    else if (!paint(screen, request, width, height, full)) return 0;
    if (resized && !make_texture(screen, renderer)) return 0;

    size_t row_bytes = size_t(width) * 4;
    int32_t live[4];
    modern_menu_loading_live_rect(width, height, live);
    if (full) {
        if (!SDL_UpdateTexture(screen->texture, nullptr, screen->presented_pixels, int(row_bytes))) return 0;
    } else if (live[2] > live[0] && live[3] > live[1]) {
        SDL_Rect area{live[0], live[1], live[2] - live[0], live[3] - live[1]};
        const uint32_t* first = screen->presented_pixels + size_t(live[1]) * size_t(width) + size_t(live[0]);
        if (!SDL_UpdateTexture(screen->texture, &area, first, int(row_bytes))) return 0;
    }
    capture(screen, request);
    ++screen->frames_drawn;

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    if (!SDL_RenderClear(renderer)) return 0;
    if (!SDL_RenderTexture(renderer, screen->texture, nullptr, nullptr)) return 0;
    return SDL_RenderPresent(renderer) ? 1 : 0;
}

// The start-up window's first picture, drawn on a worker thread while the main thread starts the
// renderer: the renderer is the slow part of a start, and the picture needs nothing of it.
struct picture_ahead {
    orvane_loading_screen* screen;
    const frame_request* request;
    int32_t width, height;
    int painted;
};

int paint_ahead(void* data) {
    auto* ahead = static_cast<picture_ahead*>(data);
    ahead->painted = paint(ahead->screen, *ahead->request, ahead->width, ahead->height, true);
    return 0;
}

// The renderers this process tried and SDL refused or that were given up: later windows (the
// shell's own, the first-run flow's) skip them instead of paying for the same failure again.
enum renderer_attempt { kAttemptGpu,
                        kAttemptGles3,
                        kAttemptGles2,
                        kAttemptCount };
bool attempt_failed[kAttemptCount] = {};
// The renderer each attempt of an ordinary window last made, to know what a later one replaces.
SDL_Renderer* made[kAttemptCount] = {};
constexpr uint64_t slow_frame_ns = 100000000ull;
constexpr uint32_t slow_frames_in_a_row = 20;
orvane_renderer_watch_clock_fn watch_clock = SDL_GetTicksNS;

// Whether this SDL build has a render driver of that name at all; asking costs nothing, while
// trying an absent one can cost a failing device or context start.
bool render_driver_listed(const char* name) {
    const int count = SDL_GetNumRenderDrivers();
    for (int i = 0; i < count; ++i) {
        const char* listed = SDL_GetRenderDriver(i);
        if (listed && std::strcmp(listed, name) == 0) return true;
    }
    return false;
}

SDL_Renderer* renderer_named(SDL_Window* window, const char* name) {
    SDL_PropertiesID props = SDL_CreateProperties();
    if (!props) return nullptr;
    SDL_SetPointerProperty(props, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, window);
    if (name) SDL_SetStringProperty(props, SDL_PROP_RENDERER_CREATE_NAME_STRING, name);
    SDL_Renderer* renderer = SDL_CreateRendererWithProperties(props);
    SDL_DestroyProperties(props);
    return renderer;
}

// Renderer attempts that failed in an earlier run with the same SDL and video driver, kept in
// the data folder: a machine without a working GPU device otherwise pays for the failing device
// start on every launch. It only skips attempts; the order stays. Lines read
// "SDL_VERSION VIDEO_DRIVER ATTEMPT"; deleting the file makes the next start try everything.
// A renderer that was only slow is counted there ("... ATTEMPT slow N") and skipped for good only
// after kSlowStartsForGood starts in a row: a busy moment of the machine is no fault of it.
constexpr char kRendererMemoryName[] = "renderer-failures.txt";
constexpr size_t kRendererMemoryLimit = 16384;
constexpr unsigned kSlowStartsForGood = 3;
constexpr const char* kAttemptNames[kAttemptCount] = {"gpu", "gles3", "gles2"};
bool memory_loaded = false;
bool remembered_failed[kAttemptCount] = {};
unsigned slow_starts[kAttemptCount] = {};
// One renderer at most is left for slowness in a run: when the next one is slow too, the machine
// is busy, and leaving that one as well would only end on the slowest renderer.
bool left_slow = false;
// The attempts left for slowness in this run only (the next start tries them again).
bool left_this_run[kAttemptCount] = {};

bool renderer_memory_path(char (&path)[4096]) {
    char* directory = orvane_data_directory();
    if (!directory) return false;
    int length = std::snprintf(path, sizeof path, "%s%s", directory, kRendererMemoryName);
    SDL_free(directory);
    return length >= 1 && size_t(length) < sizeof path;
}

// "SDL_VERSION VIDEO_DRIVER " for this process; false when SDL names no video driver.
bool renderer_memory_key(char (&key)[128]) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !driver[0]) return false;
    int length = std::snprintf(key, sizeof key, "%d %s ", SDL_GetVersion(), driver);
    return length >= 1 && size_t(length) < sizeof key;
}

// The file's text (empty when absent, unreadable or oversized: then it is simply rewritten).
size_t renderer_memory_read(const char* path, char* text, size_t capacity) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (orvane_file_read_bounded(path, capacity - 1, &bytes, &size) != ORVANE_FILE_READ_OK) return 0;
    std::memcpy(text, bytes, size);
    std::free(bytes);
    text[size] = 0;
    return std::strlen(text);
}

void renderer_memory_load() {
    if (memory_loaded) return;
    memory_loaded = true;
    char path[4096], key[128];
    static char text[kRendererMemoryLimit + 1];
    if (!renderer_memory_key(key) || !renderer_memory_path(path)) return;
    size_t length = renderer_memory_read(path, text, sizeof text);
    unsigned failed = orvane_renderer_failures_parse(text, length, key);
    for (int attempt = 0; attempt < kAttemptCount; ++attempt) {
        remembered_failed[attempt] = (failed >> attempt) & 1u;
        slow_starts[attempt] = orvane_renderer_failures_slow_starts(text, length, key, attempt);
    }
}

// Writes the attempt's slow starts and, with `failed`, its failure into the file; a failure to
// write it costs only the next start's time.
void renderer_memory_update(renderer_attempt attempt, unsigned slow, bool failed) {
    char path[4096], key[128];
    static char text[kRendererMemoryLimit + 256];
    if (!renderer_memory_key(key) || !renderer_memory_path(path)) return;
    size_t length = renderer_memory_read(path, text, kRendererMemoryLimit + 1);
    if (!orvane_renderer_failures_set_slow(text, &length, sizeof text, key, attempt, slow)) return;
    if (failed) length = orvane_renderer_failures_append(text, length, sizeof text, key, attempt);
    if (length > 0 || !failed) orvane_atomic_write_tmp(path, text, length);
}

// The attempt that made `renderer`, an ordinary window's; kAttemptCount for any other.
int attempt_of(SDL_Renderer* renderer) {
    if (!orvane_renderer_replaceable(renderer)) return kAttemptCount;
    for (int attempt = kAttemptGpu; attempt < kAttemptCount; ++attempt)
        if (made[attempt] == renderer) return attempt;
    return kAttemptCount;
}

// One attempt of the fixed order, skipped when SDL lacks the driver or it failed before here.
// `remember` carries a failure over to later runs (ordinary windows; aid runs ask for a renderer
// on purpose and always try it).
SDL_Renderer* renderer_attempt(SDL_Window* window, renderer_attempt attempt, bool remember = false) {
    const char* name = attempt == kAttemptGpu ? "gpu" : "opengles2";
    if (remember) renderer_memory_load();
    if (attempt_failed[attempt] || (remember && remembered_failed[attempt]) || !render_driver_listed(name)) {
        return nullptr;
    }
    if (attempt != kAttemptGpu) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, attempt == kAttemptGles3 ? 3 : 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    SDL_Renderer* renderer = renderer_named(window, name);
    if (!renderer) {
        attempt_failed[attempt] = true;
        if (remember && !remembered_failed[attempt]) renderer_memory_update(attempt, 0, true);
    }
    return renderer;
}

int pack_screen_run(const char* title, const char* const* phase_names, uint32_t phase_count, orvane_load_job_fn job,
                    void* user_data) {
    return orvane_loading_run(nullptr, nullptr, title, phase_names, phase_count, job, user_data);
}

}  // namespace

const orvane_startup_pack_screen orvane_loading_pack_screen{orvane_loading_begin, pack_screen_run};

namespace {

// What follows `key` on a line that starts with it ("gpu", "gles3 slow 2"); null on other lines.
const char* after_key(const char* line, size_t line_length, const char* key, size_t key_length, size_t* rest) {
    if (line_length <= key_length || std::memcmp(line, key, key_length) != 0) return nullptr;
    *rest = line_length - key_length;
    return line + key_length;
}

bool is_word(const char* text, size_t length, const char* word) {
    return length == std::strlen(word) && std::memcmp(text, word, length) == 0;
}

// The slow starts a line "ATTEMPT slow N" counts (after the key); 0 for any other line.
unsigned slow_line_count(const char* rest, size_t rest_length, int attempt) {
    const char* name = kAttemptNames[attempt];
    const size_t name_length = std::strlen(name);
    static constexpr char slow[] = " slow ";
    const size_t head = name_length + sizeof slow - 1;
    if (rest_length <= head || rest_length > head + 2 || std::memcmp(rest, name, name_length) != 0 ||
        std::memcmp(rest + name_length, slow, sizeof slow - 1) != 0)
        return 0;
    unsigned count = 0;
    for (size_t i = head; i < rest_length; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return 0;
        count = count * 10 + unsigned(rest[i] - '0');
    }
    return count;
}

// Calls each(line, line_length, line_start) for every line of the text, last one unterminated or not.
template <class Each>
void each_line(const char* text, size_t length, Each&& each) {
    for (size_t start = 0; start < length;) {
        const char* line = text + start;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', length - start));
        const size_t line_length = end ? size_t(end - line) : length - start;
        each(line, line_length, start);
        start += line_length + 1;
    }
}

}  // namespace

unsigned orvane_renderer_failures_parse(const char* text, size_t length, const char* key) {
    unsigned failed = 0;
    const size_t key_length = std::strlen(key);
    each_line(text, length, [&](const char* line, size_t line_length, size_t) {
        size_t rest_length = 0;
        const char* rest = after_key(line, line_length, key, key_length, &rest_length);
        for (unsigned attempt = 0; rest && attempt < kAttemptCount; ++attempt)
            if (is_word(rest, rest_length, kAttemptNames[attempt])) failed |= 1u << attempt;
    });
    return failed;
}

unsigned orvane_renderer_failures_slow_starts(const char* text, size_t length, const char* key, int attempt) {
    if (attempt < 0 || attempt >= kAttemptCount) return 0;
    unsigned count = 0;
    const size_t key_length = std::strlen(key);
    each_line(text, length, [&](const char* line, size_t line_length, size_t) {
        size_t rest_length = 0;
        const char* rest = after_key(line, line_length, key, key_length, &rest_length);
        if (rest) count = std::max(count, slow_line_count(rest, rest_length, attempt));
    });
    return count;
}

size_t orvane_renderer_failures_append(char* text, size_t length, size_t capacity, const char* key, int attempt) {
    if (attempt < 0 || attempt >= kAttemptCount || length >= capacity) return 0;
    if (length > 0 && text[length - 1] != '\n') text[length++] = '\n';
    if (length >= capacity) return 0;
    int added = std::snprintf(text + length, capacity - length, "%s%s\n", key, kAttemptNames[attempt]);
    if (added < 1 || size_t(added) >= capacity - length) return 0;
    return length + size_t(added);
}

int orvane_renderer_failures_set_slow(char* text, size_t* length, size_t capacity, const char* key, int attempt,
                                      unsigned slow_starts) {
    if (!text || !length || attempt < 0 || attempt >= kAttemptCount || *length >= capacity || slow_starts > 99)
        return 0;
    // The attempt's slow lines go; every other line stays as it was, in its place.
    size_t kept = 0;
    const size_t key_length = std::strlen(key);
    each_line(text, *length, [&](const char* line, size_t line_length, size_t start) {
        size_t rest_length = 0;
        const char* rest = after_key(line, line_length, key, key_length, &rest_length);
        if (rest && slow_line_count(rest, rest_length, attempt) > 0) return;
        const size_t with_end = std::min(line_length + 1, *length - start);
        std::memmove(text + kept, line, with_end);
        kept += with_end;
    });
    *length = kept;
    if (slow_starts == 0) return 1;
    if (kept > 0 && text[kept - 1] != '\n') {
        if (kept + 1 >= capacity) return 0;
        text[kept++] = '\n';
        *length = kept;
    }
    const int added =
        std::snprintf(text + kept, capacity - kept, "%s%s slow %u\n", key, kAttemptNames[attempt], slow_starts);
    if (added < 1 || size_t(added) >= capacity - kept) return 0;
    *length = kept + size_t(added);
    return 1;
}

void orvane_loading_screen_release(orvane_loading_screen* screen) {
    if (!screen) return;
    if (screen->texture) SDL_DestroyTexture(screen->texture);
    modern_menu_destroy(screen->menu);
    std::free(screen->static_pixels);
    std::free(screen->presented_pixels);
    *screen = orvane_loading_screen{};
}

int orvane_loading_canvas_size(int32_t output_width, int32_t output_height, int32_t* width, int32_t* height) {
    if (output_width <= 0 || output_height <= 0 || !width || !height) return 0;
    double pixels = double(output_width) * double(output_height);
    if (pixels > double(canvas_budget)) {
        double scale = std::sqrt(double(canvas_budget) / pixels);
        int32_t w = int32_t(double(output_width) * scale), h = int32_t(double(output_height) * scale);
        *width = w < 1 ? 1 : w;
        *height = h < 1 ? 1 : h;
    } else {
        *width = output_width;
        *height = output_height;
    }
    return 1;
}

SDL_Renderer* orvane_loading_create_renderer(SDL_Window* window, int hidden) {
    if (!window) return nullptr;
    if (hidden) return renderer_named(window, "software");
    for (int attempt = kAttemptGpu; attempt < kAttemptCount; ++attempt) {
        if (SDL_Renderer* renderer = renderer_attempt(window, static_cast<enum renderer_attempt>(attempt), true)) {
            made[attempt] = renderer;
            return renderer;
        }
    }
    return renderer_named(window, nullptr);
}

int orvane_renderer_watch_frame(orvane_renderer_watch* watch, uint64_t frame_ns) {
    if (!watch) return 0;
    watch->slow_frames = frame_ns > slow_frame_ns ? watch->slow_frames + 1 : 0;
    if (watch->slow_frames < slow_frames_in_a_row) return 0;
    watch->fell_behind = 1;
    return 1;
}

void orvane_renderer_watch_set_clock(orvane_renderer_watch_clock_fn clock) {
    watch_clock = clock ? clock : SDL_GetTicksNS;
}

void orvane_renderer_watch_start(orvane_renderer_watch* watch) {
    if (watch) watch->frame_start = watch_clock();
}

int orvane_renderer_watch_end(orvane_renderer_watch* watch) {
    if (!watch) return 0;
    const uint64_t now = watch_clock();
    const int behind = orvane_renderer_watch_frame(watch, now > watch->frame_start ? now - watch->frame_start : 0);
    return behind && !left_slow ? 1 : 0;
}

int orvane_renderer_replaceable(SDL_Renderer* renderer) {
    const char* name = renderer ? SDL_GetRendererName(renderer) : nullptr;
    if (!name) return 0;
    // The name as well: a renderer made later may sit where a destroyed attempt's was.
    for (int attempt = kAttemptGpu; attempt < kAttemptCount; ++attempt)
        if (made[attempt] == renderer && std::strcmp(name, attempt == kAttemptGpu ? "gpu" : "opengles2") == 0) return 1;
    return 0;
}

namespace {

// Leaves one attempt: a failure is noted for good at once; slowness only for this run, unless it
// makes kSlowStartsForGood starts in a row.
void leave_attempt(int attempt, const char* reason) {
    made[attempt] = nullptr;
    attempt_failed[attempt] = true;
    renderer_memory_load();
    static constexpr const char* names[kAttemptCount] = {"gpu", "OpenGL ES 3.0", "OpenGL ES 2.0"};
    const enum renderer_attempt which = static_cast<enum renderer_attempt>(attempt);
    if (reason != orvane_renderer_too_slow) {
        if (!remembered_failed[attempt]) renderer_memory_update(which, 0, true);
        remembered_failed[attempt] = true;
        slow_starts[attempt] = 0;
        std::fprintf(stderr, "renderer %s given up: %s; using the next one\n", names[attempt], reason ? reason : "");
        return;
    }
    left_slow = true;
    const unsigned slow = slow_starts[attempt] + 1;
    if (slow < kSlowStartsForGood) {
        slow_starts[attempt] = slow;
        left_this_run[attempt] = true;
        renderer_memory_update(which, slow, false);
        std::fprintf(stderr, "renderer %s given up for this run: %s; using the next one\n", names[attempt], reason);
        return;
    }
    slow_starts[attempt] = 0;
    if (!remembered_failed[attempt]) renderer_memory_update(which, 0, true);
    remembered_failed[attempt] = true;
    char path[4096];
    if (!renderer_memory_path(path)) std::snprintf(path, sizeof path, "%s", kRendererMemoryName);
    std::fprintf(stderr,
                 "renderer %s given up: %s on %u starts in a row; later starts skip it as %s notes "
                 "(deleting that file makes the next start try it again); using the next one\n",
                 names[attempt], reason, kSlowStartsForGood, path);
}

}  // namespace

const char orvane_renderer_too_slow[] = "cannot present frames in time";

int orvane_renderer_fallback_cause(void) {
    for (bool left : left_this_run)
        if (left) return ORVANE_RENDERER_LEFT_THIS_RUN;
    renderer_memory_load();
    for (int attempt = 0; attempt < kAttemptCount; ++attempt)
        if (remembered_failed[attempt]) return ORVANE_RENDERER_FAILED_FOR_GOOD;
    return ORVANE_RENDERER_NOT_OFFERED;
}

void orvane_renderer_watch_done(const orvane_renderer_watch* watch, SDL_Renderer* renderer) {
    const int attempt = attempt_of(renderer);
    if (!watch || watch->fell_behind || attempt >= kAttemptCount || slow_starts[attempt] == 0) return;
    slow_starts[attempt] = 0;
    renderer_memory_update(static_cast<enum renderer_attempt>(attempt), 0, false);
}

SDL_Renderer* orvane_renderer_give_up(SDL_Window* window, SDL_Renderer* renderer, const char* reason) {
    const int attempt = attempt_of(renderer);
    if (attempt < kAttemptCount) leave_attempt(attempt, reason);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (renderer == startup_renderer) startup_renderer = nullptr;
    SDL_Renderer* next = orvane_loading_create_renderer(window, 0);
    if (window == startup_window && !startup_renderer) startup_renderer = next;
    return next;
}

SDL_Renderer* orvane_loading_create_aid_renderer(SDL_Window* window, int gpu) {
    if (!window) return nullptr;
    if (gpu) return renderer_attempt(window, kAttemptGpu);
    SDL_Renderer* renderer = renderer_attempt(window, kAttemptGles3);
    return renderer ? renderer : renderer_attempt(window, kAttemptGles2);
}

int orvane_loading_begin(int hidden) {
    if (startup_window) return 1;
    uint64_t start = orvane_startup_clock();
    // Gamepads join after the first frame, which shows no gamepad hints.
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return 0;
    orvane_startup_phase("SDL init", start);
    orvane_mobile_lifecycle_start();

    SDL_WindowFlags flags = SDL_WINDOW_HIDDEN;
    if (!hidden) flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    startup_window = SDL_CreateWindow("TOVA Tivel - Loading", 960, 640, flags);

    static const char* const first_phase[] = {"Opening game data"};
    const frame_request request{"Starting your game", nullptr, first_phase, 0, 1, 0, 0, 0};
    orvane_loading_screen screen{};
    // The first picture is drawn for the window's pixel size while the renderer starts; a renderer
    // whose output differs has it drawn again.
    picture_ahead ahead{&screen, &request, 0, 0, 0};
    SDL_Thread* painter = nullptr;
    if (startup_window) {
        int w = 0, h = 0;
        bool no_area = false;
        if (SDL_GetWindowSizeInPixels(startup_window, &w, &h) &&
            canvas_for_size(w, h, &ahead.width, &ahead.height, &no_area) && !no_area)
            painter = SDL_CreateThread(paint_ahead, "loading picture", &ahead);
        startup_renderer = orvane_loading_create_renderer(startup_window, hidden);
    }
    if (painter) SDL_WaitThread(painter, nullptr);
    orvane_startup_phase("loading SDL/window/GPU init", start);
    // The start-up benchmark sets the bare SDL3 program's first frame on the same renderer beside it.
    if (startup_renderer && std::getenv("TOVA_STARTUP_TIMING"))
        std::fprintf(stderr, "loading renderer: %s\n", SDL_GetRendererName(startup_renderer));

    int drawn = 0;
    if (startup_renderer) {
        drawn = draw_loading(startup_renderer, &screen, request, ahead.painted != 0);
        if (drawn && !hidden) {
            SDL_ShowWindow(startup_window);
            drawn = draw_loading(startup_renderer, &screen, request);
        }
    }
    orvane_loading_screen_release(&screen);
    if (drawn) orvane_startup_mark("first loading frame");
    const uint64_t gamepads = orvane_startup_clock();
    if (drawn && SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        orvane_startup_phase("SDL gamepad init", gamepads);
        return 1;
    }
    orvane_mobile_lifecycle_stop();
    if (startup_renderer) SDL_DestroyRenderer(startup_renderer);
    if (startup_window) SDL_DestroyWindow(startup_window);
    startup_renderer = nullptr;
    startup_window = nullptr;
    return 0;
}

void orvane_loading_close(void) {
    if (startup_window) orvane_mobile_lifecycle_stop();
    if (startup_renderer) SDL_DestroyRenderer(startup_renderer);
    if (startup_window) SDL_DestroyWindow(startup_window);
    startup_renderer = nullptr;
    startup_window = nullptr;
}

int orvane_loading_take(SDL_Window** window, SDL_Renderer** renderer) {
    if (!startup_window) return 0;
    if (window) *window = startup_window;
    if (renderer) *renderer = startup_renderer;
    startup_window = nullptr;
    startup_renderer = nullptr;
    return 1;
}

void orvane_loading_report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char line[sizeof reported_reason];
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stderr);
    // The card shows one paragraph: lines after the first are joined with "; ".
    size_t kept = 0;
    for (size_t i = 0; line[i] && kept + 3 < sizeof reported_reason; ++i) {
        if (line[i] != '\n') {
            reported_reason[kept++] = line[i];
        } else if (line[i + 1]) {
            reported_reason[kept++] = ';';
            reported_reason[kept++] = ' ';
        }
    }
    reported_reason[kept] = '\0';
}

const char* orvane_loading_reported(void) {
    return reported_reason;
}

int orvane_loading_show_error(SDL_Window* window, SDL_Renderer* renderer, const char* title, const char* reason) {
    if (!window) window = startup_window;
    if (!renderer) renderer = startup_renderer;
    if (!renderer) return 0;
    // Only a window someone can see waits: hidden ones, and every window of the dummy and
    // offscreen drivers, show the card for one frame (its capture) and go on.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
    const bool shown = window && !headless && (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) == 0;
    SDL_Gamepad* pad = shown ? orvane_sdl_gamepad_open_first() : nullptr;
    static const char* const no_steps[] = {""};
    orvane_loading_screen screen{};
    frame_request request{title ? title : "Your game could not start", nullptr, no_steps, 0, 1, 0, 0,
                          uint8_t(pad ? 1 : 0)};
    request.error = reason && reason[0] ? reason : "The start stopped at a step that left no reason.";
    int drawn = draw_loading(renderer, &screen, request);
    const SDL_WindowID window_id = window ? SDL_GetWindowID(window) : 0;
    for (bool open = shown && drawn; open;) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, 100)) continue;
        orvane_sdl_gamepad_device_event(&pad, &event);
        // Confirm, pause (advance) and back all dismiss the card.
        const orvane_menu_edges edges = orvane_menu_event(&event, pad);
        const uint16_t actions = uint16_t(edges.pressed.actions | edges.tapped.actions);
        const bool dismissed = (actions & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE | ORVANE_MENU_BACK)) != 0;
        const bool closed = event.type == SDL_EVENT_QUIT ||
                            (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && event.window.windowID == window_id);
        if (dismissed || closed) open = false;
        else if (event.type == SDL_EVENT_RENDER_TARGETS_RESET || event.type == SDL_EVENT_RENDER_DEVICE_RESET ||
                 event.type == SDL_EVENT_WINDOW_EXPOSED || event.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) {
            if (screen.texture) SDL_DestroyTexture(screen.texture);
            screen.texture = nullptr;
            request.gamepad = pad ? 1 : 0;
            drawn = draw_loading(renderer, &screen, request);
            open = drawn != 0;
        }
    }
    orvane_loading_screen_release(&screen);
    if (pad) SDL_CloseGamepad(pad);
    return drawn ? 1 : 0;
}

int orvane_loading_run(SDL_Window* window, SDL_Renderer* renderer, const char* title, const char* const* phase_names,
                       uint32_t phase_count, orvane_load_job_fn job, void* user_data) {
    return orvane_loading_run_detail(window, renderer, title, nullptr, phase_names, phase_count, job, user_data);
}

int orvane_loading_run_detail(SDL_Window* window, SDL_Renderer* renderer, const char* title, const char* detail,
                              const char* const* phase_names, uint32_t phase_count, orvane_load_job_fn job,
                              void* user_data) {
    if (!window) window = startup_window;
    if (!renderer) renderer = startup_renderer;
    if (!phase_names || phase_count == 0 || !renderer) return 0;

    SDL_Gamepad* pad = orvane_sdl_gamepad_open_first();
    orvane_loading_screen screen{};
    frame_request request{title, detail, phase_names, 0, phase_count, 0, 1, uint8_t(pad ? 1 : 0)};
    if (!draw_loading(renderer, &screen, request)) {
        orvane_loading_screen_release(&screen);
        if (pad) SDL_CloseGamepad(pad);
        return 0;
    }
    orvane_load_job load{};
    if (!orvane_load_start(&load, job, user_data)) {
        orvane_load_finish(&load);
        orvane_loading_screen_release(&screen);
        if (pad) SDL_CloseGamepad(pad);
        std::fprintf(stderr, "content worker: %s\n", SDL_GetError());
        return 0;
    }

    uint64_t start = orvane_startup_clock();
    SDL_WindowID window_id = window ? SDL_GetWindowID(window) : 0;
    SDL_Event kept[max_kept_events];
    int kept_count = 0;
    uint32_t cancel_state = 0;
    uint32_t frames = 0;
    bool frame_failed = false;
    // The start-up window's own renderer is watched; one handed in belongs to its caller.
    orvane_renderer_watch watch{};
    const char* give_up = nullptr;
    while (orvane_load_state(&load) < ORVANE_LOAD_SUCCEEDED) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_EVENT_RENDER_DEVICE_LOST) give_up = "device lost";
            orvane_sdl_gamepad_device_event(&pad, &event);
            switch (event.type) {
                case SDL_EVENT_WINDOW_FOCUS_GAINED:
                case SDL_EVENT_WINDOW_FOCUS_LOST:
                case SDL_EVENT_RENDER_TARGETS_RESET:
                case SDL_EVENT_RENDER_DEVICE_RESET:
                case SDL_EVENT_GAMEPAD_ADDED:
                case SDL_EVENT_GAMEPAD_REMOVED:
                    // The shell that starts next must still see these.
                    if (kept_count < max_kept_events) kept[kept_count++] = event;
                    break;
                default: break;
            }
            if (event.type == SDL_EVENT_RENDER_TARGETS_RESET || event.type == SDL_EVENT_RENDER_DEVICE_RESET) {
                if (screen.texture) SDL_DestroyTexture(screen.texture);
                screen.texture = nullptr;
            }
            bool quit = event.type == SDL_EVENT_QUIT ||
                        (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && window_id != 0 &&
                         event.window.windowID == window_id);
            const orvane_menu_edges edges = orvane_menu_event(&event, pad);
            const bool escape = ((edges.pressed.actions | edges.tapped.actions) & ORVANE_MENU_BACK) != 0;
            if (quit) {
                cancel_state = 2;
                orvane_load_cancel(&load);
            } else if (escape) {
                if (cancel_state == 0) cancel_state = 1;
                orvane_load_cancel(&load);
            }
        }
        if (give_up && renderer == startup_renderer && orvane_renderer_replaceable(renderer)) {
            orvane_loading_screen_release(&screen);
            renderer = orvane_renderer_give_up(window, renderer, give_up);
            watch = orvane_renderer_watch{};
            if (!renderer) {
                frame_failed = true;
                orvane_load_cancel(&load);
            }
        }
        give_up = nullptr;
        if (!frame_failed) {
            uint32_t phase = uint32_t(SDL_GetAtomicInt(&load.phase));
            request.phase = phase < phase_count ? phase : phase_count - 1;
            request.cancel_state = cancel_state;
            request.gamepad = pad ? 1 : 0;
            orvane_renderer_watch_start(&watch);
            if (!draw_loading(renderer, &screen, request)) {
                frame_failed = true;
                orvane_load_cancel(&load);
            } else if (orvane_renderer_watch_end(&watch)) {
                give_up = orvane_renderer_too_slow;
            }
        }
        ++frames;
        // The frame's 16 ms pause, cut short when the job ends: a step that takes 2 ms should not
        // hold start-up for a whole frame.
        for (int slept = 0; slept < 16 && orvane_load_state(&load) < ORVANE_LOAD_SUCCEEDED; slept += 2) {
            SDL_Delay(2);
        }
    }

    int final_state = orvane_load_finish(&load);
    orvane_loading_screen_release(&screen);
    if (pad) SDL_CloseGamepad(pad);
    orvane_startup_phase(title, start);
    if (std::getenv("TOVA_STARTUP_TIMING")) std::fprintf(stderr, "loading frames: %s %u\n", title ? title : "", frames);
    for (int i = 0; i < kept_count; ++i) SDL_PushEvent(&kept[i]);

    if (cancel_state == 2) return -2;
    if (cancel_state == 1 || final_state == ORVANE_LOAD_CANCELLED) return -1;
    return final_state == ORVANE_LOAD_SUCCEEDED && !frame_failed ? 1 : 0;
}
