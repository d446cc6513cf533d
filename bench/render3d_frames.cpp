// Figures of the software 3D renderer. The CPU back end on a fixed field of textured boxes (about
// 20,000 triangles) at 240x160, 1280x720, 1920x1080 and 3840x2160 with one view and with four:
// the median milliseconds per frame, triangles and pixels per second. Then the 2D race's 3D ground (one
// perspective quad) at 1080p and 2160p with 0, 1, 3 and 7 row workers and the speed-up over none.
// Last the worst chase-camera step: 256 gathered triangles and 16 m camera segments, in
// microseconds. Then the accelerated back ends' cache lookup of an unchanged frame of 4,112
// instances of distinct meshes (over a device that uploads nothing), and the GL ES and GPU back
// ends' milliseconds per 1080p frame of the boxes, each downloaded once (information; they need
// a display and report so without one).
//   render3d_frames [FRAMES [THREADS]]   frames per figure (default 9; the median of them is
//   shown) and threads of the CPU back end (default 0: one per logical core; 1 draws on the
//   calling thread alone). Set THREADS to 4 for the "on 4 cores" aims.
#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/software_frame.h"
#include "race_view/race_camera.h"
#include "render3d/chase_camera.h"
#include "render3d/render3d_boxes.h"
#include "render3d/render_cpu.h"
#include "render3d/render_gles.h"
#include "render3d/render_gpu.h"
#include "render3d/scene_caches.h"
#include "scene3d/scene_3d.h"
#include "support/bench_short.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void cpu_frames(const render3d_boxes& boxes, size_t width, size_t height, size_t views, int frames,
                uint32_t threads) {
    std::vector<uint32_t> pixels(width * height);
    orvane_software_frame target{};
    orvane_software_frame_init(&target, pixels.data(), width, height);
    orvane_render_frame frame{};
    frame.instances = boxes.instances.data();
    frame.instance_count = boxes.instances.size();
    frame.view_count = views;
    // One view fills the target; four share it in quarters.
    const size_t w = views == 1 ? width : width / 2, h = views == 1 ? height : height / 2;
    for (size_t v = 0; v < views; ++v)
        frame.views[v] = render3d_test_view((v % 2) * w, (v / 2) * h, w, h, static_cast<double>(v) - 1.5,
                                            0.1 * static_cast<double>(v));
    orvane_render_cpu cpu{};
    cpu.threads = threads;
    char text[256];
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!orvane_render_cpu_draw(&cpu, &frame, &target, text, sizeof(text))) {
            std::printf("CPU back end failed: %s\n", text);
            break;
        }
        times.push_back(seconds_since(start));
    }
    orvane_render_cpu_close(&cpu);
    if (times.empty()) return;
    const double t = median(times);
    const double triangles = static_cast<double>(boxes.instances.size() * boxes.indices.size() / 3 * views);
    std::printf("CPU %4zux%-4zu %zu view%s: %8.2f ms/frame, %6.2f M triangles/s, %7.1f M pixels/s (checksum %08x)\n",
                width, height, views, views == 1 ? " " : "s", t * 1000.0, triangles / t / 1e6,
                static_cast<double>(width * height) / t / 1e6, orvane_software_frame_checksum(&target));
}

// A road map of 128 x 128 tiles of a few patterns, as the 2D race has.
struct ground_map {
    std::vector<uint8_t> map = std::vector<uint8_t>(128 * 128);
    std::vector<uint8_t> tiles = std::vector<uint8_t>(64 * 8);
    std::vector<uint16_t> palette = std::vector<uint16_t>(32);
    orvane_race_ground_3d_map view{};
    ground_map() {
        for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i * 13 + i / 128 * 5) % 8);
        for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(1 + (i * 7 + i / 64) % 31);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint16_t>(i * 0x0421u + 0x0842u);
        view = {map.data(), map.size(), 128, 128, tiles.data(), tiles.size(), palette.data(), palette.size()};
    }
};

// One ground frame of width x height logical pixels at scale 8.
double ground_frames(const ground_map& road, size_t width, size_t height, uint32_t workers, int frames,
                     uint32_t* sum) {
    constexpr uint8_t scale = 8;
    std::vector<uint32_t> pixels(width * height * scale * scale);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, height);
    frame.scale = scale;
    orvane_scene_3d scene{};
    if (workers == 0)
        scene.workers_tried = 1;
    else
        orvane_scene_3d_workers_open(&scene, workers);
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        orvane_camera_state_update(&camera, (512 + i) << 16, 700 << 16, 0);
        camera.screen_x = static_cast<int32_t>(width / 2);
        orvane_camera_projection_build(&camera, 0, 32767, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                       &projection);
        orvane_scene_3d_begin(&scene, &frame);
        scene.band_start = size_t{64} * scale;
        const auto start = std::chrono::steady_clock::now();
        const int status = orvane_race_ground_3d_render(&scene, &road.view, &camera, &projection, 0.0, 1.0, 65535.0);
        times.push_back(seconds_since(start));
        if (status != 0) std::printf("ground status %d\n", status);
    }
    *sum = orvane_software_frame_checksum(&frame);
    orvane_scene_3d_close(&scene);
    return median(times);
}

// 256 thin triangles a hair more than a sample radius above the camera's plane (z 2.245 against
// 2 m), all inside the step's box and none blocking, so every sample is tested against all.
struct chase_field {
    std::vector<orvane_mesh_triangle> triangles;
    orvane_mesh mesh{};
    static int triangle(void* context, uint32_t index, orvane_mesh_triangle* out) {
        const auto* self = static_cast<const chase_field*>(context);
        if (index >= self->triangles.size()) return 0;
        *out = self->triangles[index];
        return 1;
    }
    chase_field() {
        const int32_t z = static_cast<int32_t>(2.245 * 65536.0);
        for (int i = 0; i < 256; ++i) {
            const int32_t y = static_cast<int32_t>((-8.0 + 40.0 * i / 256.0) * 65536.0);
            triangles.push_back({{-0x10000, y, z}, {0x10000, y, z}, {0, y + 0x1000, z}, 0, 0xFFFFFFFFu});
        }
        mesh.context = this;
        mesh.triangle_count = static_cast<uint32_t>(triangles.size());
        mesh.triangle = &chase_field::triangle;
    }
};

// Median microseconds of a step whose target, eye and movement segments are 16, 8 and 16 m.
double chase_step_us(int frames) {
    const chase_field field;
    orvane_render_chase_input in{};
    in.kart_pose = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    in.rig = {8.0, 2.0, 2.0, 16.0};  // level view: eye 8 m back, target 16 m ahead, both 2 m up
    in.gravity_up[2] = 1;
    in.grounded = 1;
    in.dynamic_camera = 1;
    char text[128];
    orvane_render_chase first{};
    if (orvane_render_chase_step(&first, &first, &in, &field.mesh, text, sizeof text) != 0) {
        std::printf("chase camera: first step failed: %s\n", text);
        return 0.0;
    }
    in.tick = 1;
    in.kart_pose.position[1] = 16.0;  // the eye moves the whole 16 m
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        orvane_render_chase next{};
        const auto start = std::chrono::steady_clock::now();
        const int status = orvane_render_chase_step(&next, &first, &in, &field.mesh, text, sizeof text);
        times.push_back(seconds_since(start) * 1e6);
        if (status != 0) {
            std::printf("chase camera: step failed: %s\n", text);
            return 0.0;
        }
    }
    return median(times);
}

uintptr_t no_upload(void*, const void*) { return 1; }
uintptr_t no_vertices(void* c, const orvane_scene_vertex* v, uint32_t) { return no_upload(c, v); }
uintptr_t no_update(void*, uintptr_t b, const orvane_scene_vertex*, uint32_t) { return b; }
uintptr_t no_indices(void* c, const uint32_t* i, uint32_t) { return no_upload(c, i); }
uintptr_t no_texture(void* c, const orvane_native_image* i) { return no_upload(c, i); }
void no_release(void*, uintptr_t) {}

// Microseconds to make an unchanged frame of 4,112 instances of distinct meshes resident.
double cache_lookup_us(const render3d_boxes& boxes, int frames) {
    std::vector<orvane_render_mesh> meshes(ORVANE_RENDER_MAX_INSTANCES, boxes.mesh);
    std::vector<std::vector<orvane_render_vertex>> copies(meshes.size(), boxes.vertices);
    std::vector<orvane_render_instance> instances(meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i) {
        meshes[i].vertices = copies[i].data();
        orvane_render_instance_identity(&instances[i], &meshes[i]);
    }
    orvane_render_frame frame{};
    frame.instances = instances.data();
    frame.instance_count = instances.size();
    const orvane_scene_cache_device device{nullptr, no_vertices, no_update, no_indices, no_texture, no_release,
                                           no_release};
    orvane_scene_caches caches{};
    orvane_scene_caches_init(&caches, &device);
    orvane_scene_make_resident(&caches, &frame);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        orvane_scene_make_resident(&caches, &frame);
        times.push_back(seconds_since(start));
    }
    orvane_scene_caches_close(&caches);
    return median(times) * 1e6;
}

// The boxes in one 1920x1080 view through an accelerated back end on its own hidden window.
void accelerated_frames(const render3d_boxes& boxes, const char* renderer_name, int frames) {
    SDL_Window* window = SDL_CreateWindow("render3d bench", 64, 64, SDL_WINDOW_HIDDEN | (renderer_name[0] == 'o' ? SDL_WINDOW_OPENGL : 0));
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, renderer_name) : nullptr;
    orvane_render_frame frame{};
    frame.instances = boxes.instances.data();
    frame.instance_count = boxes.instances.size();
    frame.view_count = 1;
    frame.views[0] = render3d_test_view(0, 0, 1920, 1080, 0.0, 0.0);
    char text[256] = "no renderer";
    orvane_render_gles* gles = nullptr;
    orvane_render_gpu* gpu = nullptr;
    if (renderer != nullptr && renderer_name[0] == 'o') gles = orvane_render_gles_create(renderer, text, sizeof text);
    if (renderer != nullptr && renderer_name[0] == 'g') gpu = orvane_render_gpu_create(renderer, text, sizeof text);
    std::vector<double> times;
    std::vector<uint32_t> pixels(1920 * 1080);
    for (int i = 0; (gles != nullptr || gpu != nullptr) && i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The GPU back end downloads every frame; the GL ES one is read back once here to match.
        const bool ok = gles != nullptr ? orvane_render_gles_draw(gles, &frame, 1920, 1080, text, sizeof text) &&
                                              orvane_render_gles_read_pixels(gles, pixels.data(), 1920, text, sizeof text)
                                        : orvane_render_gpu_draw(gpu, &frame, 1920, 1080, text, sizeof text) != nullptr;
        if (!ok) break;
        times.push_back(seconds_since(start));
    }
    if (times.empty())
        std::printf("%s back end, 1080p: not measured (%s)\n", renderer_name, text);
    else
        std::printf("%s back end, 1080p, %zu instances: %8.2f ms/frame\n", renderer_name, boxes.instances.size(),
                    median(times) * 1000.0);
    orvane_render_gles_close(gles);
    orvane_render_gpu_close(gpu);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench_count(9, 1);
    const uint32_t threads = argc > 2 ? static_cast<uint32_t>(std::clamp(std::atoi(argv[2]), 0, 8)) : 0;
    SDL_Init(0);
    const render3d_boxes boxes(41);
    std::printf("boxes: %zu instances, %zu triangles\n", boxes.instances.size(),
                boxes.instances.size() * boxes.indices.size() / 3);
    std::printf("CPU back end threads: %u (0: one per logical core)\n", threads);
    for (size_t views : {1u, 4u}) {
        cpu_frames(boxes, 240, 160, views, frames, threads);
        cpu_frames(boxes, 1280, 720, views, frames, threads);
        cpu_frames(boxes, 1920, 1080, views, frames, threads);
        cpu_frames(boxes, 3840, 2160, views, frames, threads);
    }
    std::printf("machine: %d logical cores\n", SDL_GetNumLogicalCPUCores());
    const ground_map road;
    // 1920x1080 and 3840x2160 are 240x135 and 480x270 logical pixels at scale 8.
    for (int big : {0, 1}) {
        double alone = 0.0;
        for (uint32_t workers : {0u, 1u, 3u, 7u}) {
            uint32_t sum = 0;
            const double t = ground_frames(road, big ? 480 : 240, big ? 270 : 135, workers, frames, &sum);
            if (workers == 0) alone = t;
            std::printf("ground %s, %u workers: %7.2f ms/frame, speed-up %.2fx (checksum %08x)\n",
                        big ? "2160p" : "1080p", workers, t * 1000.0, alone / t, sum);
        }
    }
    std::printf("chase camera worst step (256 triangles, 16 m segments): %8.1f us\n", chase_step_us(frames * 5));
    std::printf("cache lookup, unchanged frame of %zu distinct meshes: %8.1f us\n", ORVANE_RENDER_MAX_INSTANCES,
                cache_lookup_us(boxes, frames));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        accelerated_frames(boxes, "opengles2", frames);
        accelerated_frames(boxes, "gpu", frames);
    } else {
        std::printf("GL ES and GPU back ends: not measured (%s)\n", SDL_GetError());
    }
    SDL_Quit();
    return 0;
}
