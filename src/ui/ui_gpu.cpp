/*
 * Draws a UI command list with SDL's GPU API into an offscreen texture, then copies the result
 * through the SDL renderer. Prepare turns each command into a slot, with its uniform block,
 * texture, clip and blend mode, and resolves images through a bounded cache. Draw then scales the
 * slots to the destination, renders them in list order, waits for the read-back and draws that as
 * one ordinary renderer texture. A successful prepare serves one draw, because draw clears the
 * prepared flag. Slots point at textures owned by the cache, so whatever empties the cache must
 * also invalidate the prepared frame.
 */
#include "ui/ui_gpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fnv.h"
#include "platform/gpu_device.h"
#include "platform/gpu_objects.h"
#include "platform/startup_timing.h"
#include "ui/ui_backend_target.h"
#include "ui/ui_gpu_shaders.h"
#include "ui/ui_gpu_uniforms.h"

namespace {

// Prepare rejects longer lists, so slots, vertices and the arrays in submit_frame can all be sized
// by this one bound.
constexpr uint32_t SLOTS = UI_DRAW_LIST_MAX_COMMANDS;
// One frame uses at most one entry per command plus one for the white pixel.
constexpr uint32_t RESOLUTIONS = 4097;
constexpr uint32_t VERTICES_PER_QUAD = 6;
constexpr uint32_t FIRST_COMMAND_CAPACITY = 256;

// The values index the pipelines array, so BLEND_COUNT must stay last and the others contiguous.
enum gpu_blend : uint8_t { BLEND_PREMULTIPLIED = 0,
                           BLEND_NONE = 1,
                           BLEND_TINT = 2,
                           BLEND_COUNT = 3 };

// make_pipeline describes this layout by byte offsets; a moved or inserted field needs the offsets
// there changed too.
struct gpu_vertex {
    float x, y, r, g, b, a, u, v;
    uint32_t command;  // the quad's place in the frame's command buffer
};

// What draw needs of one command, in the pixel units of the prepared frame. The texture is
// borrowed from the image cache and stays valid until the images are forgotten.
struct gpu_slot {
    UiUniforms block;  // the slot's state: made on first use, refilled every frame
    SDL_GPUTexture* texture;
    float quad[4];
    int32_t clip[4];  // x, y, width, height
    uint8_t blend;
    uint8_t nearest;
};

// One cached image. The entry owns both the texture and copy, the source bytes kept for exact
// comparison. A null texture marks a free place, and serial is the last frame that used the entry.
struct cache_entry {
    uint64_t hash;
    uint64_t serial;
    uint8_t* copy;
    uint64_t length;
    int32_t width, height;
    int32_t channel;
    SDL_GPUTexture* texture;
};

// A shortcut valid for one frame: the same source pointer, size and kind give the same texture
// without hashing again. It relies on the source bytes staying unchanged while the frame is
// prepared.
struct resolution {
    const void* source;
    int32_t width, height, channel;
    SDL_GPUTexture* texture;
};

}  // namespace

// Allocated zeroed, so null and 0 mean "not made yet" throughout. The renderer and device are
// borrowed and not released by ui_gpu_close.
struct ui_gpu {
    SDL_Renderer* renderer;
    SDL_GPUDevice* device;
    SDL_GPUShader* shader;
    SDL_GPUShader* vertex_shader;
    SDL_GPUGraphicsPipeline* pipelines[BLEND_COUNT];
    SDL_GPUSampler* samplers[2];  // linear, nearest; both clamp to edge
    SDL_GPUBuffer* vertex_buffer;
    SDL_GPUTransferBuffer* vertex_transfer;
    SDL_GPUBuffer* command_buffer;  // the drawn commands' blocks, read by the shader
    SDL_GPUTransferBuffer* command_transfer;
    uint32_t command_capacity;  // blocks both hold
    uint64_t live_objects;      // GPU objects and renderer textures made, not released
    SDL_GPUTexture* target;     // own frame target, the destination's size
    SDL_GPUTransferBuffer* readback;
    SDL_Texture* copy;  // the renderer texture the frame is copied through
    int32_t frame_width, frame_height;
    gpu_slot* slots;
    uint64_t prepared_count;
    uint64_t states_made;
    uint64_t cache_used;
    uint64_t resident_bytes;
    uint64_t uploaded_bytes;
    int32_t target_width, target_height;
    int32_t prepared;
    uint64_t frame_serial;
    cache_entry cache[UI_GPU_CACHE_ENTRIES];
    resolution resolutions[RESOLUTIONS];
    uint32_t resolution_count;
};

namespace {

int ui_gpu_failure(char* error, size_t error_size, const char* step) {
    if (error && error_size) std::snprintf(error, error_size, "GPU UI: %s: %s", step, SDL_GetError());
    return 0;
}

// Counted GPU objects (platform/gpu_objects.h).
using platform_gpu::acquire_commands;
using platform_gpu::cancel;
using platform_gpu::counted;
using platform_gpu::release;
using platform_gpu::submit;
using platform_gpu::submit_fenced;

// Gives back the texture and the copy and subtracts exactly the cost that resolve_image added:
// source bytes plus 4 per texel. Clearing the entry makes its place free for reuse.
void drop_entry(ui_gpu* gpu, cache_entry* entry) {
    release(gpu, entry->texture);
    std::free(entry->copy);
    gpu->resident_bytes -= entry->length + uint64_t(entry->width) * uint64_t(entry->height) * 4u;
    *entry = cache_entry{};
}

// Every texture here is one RGBA8 level: images, glyph fields and the frame target.
SDL_GPUTexture* make_texture(ui_gpu* gpu, int32_t width, int32_t height, SDL_GPUTextureUsageFlags usage) {
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = usage;
    info.width = uint32_t(width);
    info.height = uint32_t(height);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    return counted(gpu, SDL_CreateGPUTexture(gpu->device, &info));
}

// Uploads `rgba` (width x height texels, 4 bytes each) into a new sampled texture.
SDL_GPUTexture* upload_texture(ui_gpu* gpu, const uint8_t* rgba, int32_t width, int32_t height) {
    SDL_GPUTexture* texture = make_texture(gpu, width, height, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    if (!texture) return nullptr;
    // Fits in 32 bits because resolve_image limits both sides to 4096: 4096 * 4096 * 4 is
    // 67108864.
    const uint32_t bytes = uint32_t(width) * uint32_t(height) * 4u;
    SDL_GPUTransferBufferCreateInfo transfer_info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, bytes, 0};
    SDL_GPUTransferBuffer* transfer = counted(gpu, SDL_CreateGPUTransferBuffer(gpu->device, &transfer_info));
    // Each step depends on the one before, so commands is non-null only with a mapped buffer, and
    // the cleanup below can work from what is left.
    void* mapped = transfer ? SDL_MapGPUTransferBuffer(gpu->device, transfer, false) : nullptr;
    SDL_GPUCommandBuffer* commands = mapped ? acquire_commands(gpu) : nullptr;
    bool ok = false;
    if (commands) {
        std::memcpy(mapped, rgba, bytes);
        SDL_UnmapGPUTransferBuffer(gpu->device, transfer);
        // Marks the buffer as unmapped, so the unmap below runs only when no command buffer could
        // be had.
        mapped = nullptr;
        SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
        SDL_GPUTextureTransferInfo source{transfer, 0, uint32_t(width), uint32_t(height)};
        SDL_GPUTextureRegion region{};
        region.texture = texture;
        region.w = uint32_t(width);
        region.h = uint32_t(height);
        region.d = 1;
        SDL_UploadToGPUTexture(pass, &source, &region, false);
        SDL_EndGPUCopyPass(pass);
        ok = submit(gpu, commands);
    }
    if (mapped) SDL_UnmapGPUTransferBuffer(gpu->device, transfer);
    // The upload may still be running on the GPU here; SDL puts off the real release until the
    // submitted work has finished with the buffer.
    release(gpu, transfer);
    if (!ok) {
        release(gpu, texture);
        return nullptr;
    }
    return texture;
}

// The bounded image cache: a texture for the source bytes, found again by hash and comparison.
// A source of the frame's list comes with the hash the list made of it.
SDL_GPUTexture* resolve_image(ui_gpu* gpu, const ui_draw_list* list, const void* source, int32_t width, int32_t height,
                              int32_t channel) {
    // Sources already seen this frame return at once. Prepare resets the count, so pointers from
    // an earlier frame, whose memory may have been reused, cannot match.
    for (uint32_t i = 0; i < gpu->resolution_count; ++i) {
        const resolution& r = gpu->resolutions[i];
        if (r.source == source && r.width == width && r.height == height && r.channel == channel) return r.texture;
    }
    if (gpu->resolution_count >= RESOLUTIONS) {
        SDL_SetError("frame exhausts bounded GPU UI source resolution table");
        return nullptr;
    }
    if (!source || width < 1 || width > 4096 || height < 1 || height > 4096) {
        SDL_SetError("invalid image dimensions");
        return nullptr;
    }
    const uint64_t texels = uint64_t(width) * uint64_t(height);
    const uint64_t length = texels * (channel ? 1u : 4u);
    // An entry is charged for its source copy and its texture. A 64 x 64 ARGB image costs 16384 +
    // 16384 = 32768 bytes, a glyph field of that size 4096 + 16384 = 20480.
    const uint64_t cost = length + texels * 4u;
    // Refused before any eviction; otherwise the loop below would throw out old entries for an
    // image that can never fit.
    if (cost > UI_GPU_CACHE_BYTES) {
        SDL_SetError("image exceeds bounded GPU UI cache");
        return nullptr;
    }
    uint64_t hash = 0;
    if (!ui_draw_list_source_hash(list, source, &hash)) hash = tova_fnv1a64(source, size_t(length));
    const auto record = [&](SDL_GPUTexture* texture) {
        gpu->resolutions[gpu->resolution_count++] = resolution{source, width, height, channel, texture};
        return texture;
    };
    for (uint64_t i = 0; i < gpu->cache_used; ++i) {
        cache_entry& e = gpu->cache[i];
        // The hash and size narrow the search and the byte comparison decides, so two images with
        // equal hashes cannot be mistaken for each other.
        if (e.texture && e.hash == hash && e.width == width && e.height == height && e.channel == channel &&
            std::memcmp(e.copy, source, size_t(length)) == 0) {
            // Marks the entry as used in this frame, which protects it from the eviction below.
            e.serial = gpu->frame_serial;
            return record(e.texture);
        }
    }
    cache_entry* slot = nullptr;
    // Each turn either finds a free place and enough bytes or evicts one entry, so the loop ends
    // after at most as many evictions as there are entries. The slot is searched anew each time,
    // because an eviction may have opened one.
    for (;;) {
        slot = nullptr;
        for (uint64_t i = 0; i < gpu->cache_used && !slot; ++i)
            if (!gpu->cache[i].texture) slot = &gpu->cache[i];
        if (!slot && gpu->cache_used < UI_GPU_CACHE_ENTRIES) slot = &gpu->cache[gpu->cache_used];
        if (slot && gpu->resident_bytes + cost <= UI_GPU_CACHE_BYTES) break;
        cache_entry* oldest = nullptr;
        for (uint64_t i = 0; i < gpu->cache_used; ++i) {
            cache_entry& e = gpu->cache[i];
            // The least recently used entry goes first. Entries with the current serial are passed
            // over because slots of this frame already point at their textures; if only those
            // remain, the frame fails.
            if (e.texture && e.serial != gpu->frame_serial && (!oldest || e.serial < oldest->serial)) oldest = &e;
        }
        if (!oldest) {
            SDL_SetError("frame exhausts bounded GPU UI image cache");
            return nullptr;
        }
        drop_entry(gpu, oldest);
    }
    auto* copy = static_cast<uint8_t*>(std::malloc(size_t(length)));
    auto* rgba = static_cast<uint8_t*>(std::malloc(size_t(texels * 4u)));
    if (!copy || !rgba) {
        std::free(copy);
        std::free(rgba);
        SDL_OutOfMemory();
        return nullptr;
    }
    // The cache keeps its own bytes, since the caller's memory may change or vanish before a later
    // frame compares against it.
    std::memcpy(copy, source, size_t(length));
    for (uint64_t i = 0; i < texels; ++i) {
        uint8_t* out = rgba + 4 * i;
        if (channel) {
            // A one-channel source goes into red, with alpha full.
            out[0] = copy[i];
            out[1] = 0;
            out[2] = 0;
            out[3] = 255;
        } else {
            uint32_t argb;
            // Copied out rather than read through a cast pointer, because the byte buffer is not a
            // uint32_t array.
            std::memcpy(&argb, copy + 4 * i, 4);
            const uint32_t a = argb >> 24;
            // The blend pipelines expect premultiplied colour. Adding 127 rounds to the nearest
            // value: channel 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            out[0] = uint8_t((((argb >> 16) & 0xFF) * a + 127) / 255);
            out[1] = uint8_t((((argb >> 8) & 0xFF) * a + 127) / 255);
            out[2] = uint8_t(((argb & 0xFF) * a + 127) / 255);
            out[3] = uint8_t(a);
        }
    }
    const uint64_t start = orvane_startup_clock();
    SDL_GPUTexture* texture = upload_texture(gpu, rgba, width, height);
    orvane_startup_phase("UI texture upload", start);
    std::free(rgba);
    if (!texture) {
        std::free(copy);
        return nullptr;
    }
    // The entry is recorded after the upload succeeded, and cache_used grows only if the slot was
    // the first unused place and not a reopened one.
    if (slot == &gpu->cache[gpu->cache_used]) ++gpu->cache_used;
    *slot = cache_entry{hash, gpu->frame_serial, copy, length, width, height, channel, texture};
    gpu->resident_bytes += cost;
    gpu->uploaded_bytes += texels * 4u;
    return record(texture);
}

// The resource counts must agree with what the shader code declares; SDL takes them on trust and
// does not read them from the SPIR-V.
SDL_GPUShader* make_shader(ui_gpu* gpu, std::span<const uint8_t> code, SDL_GPUShaderStage stage, uint32_t samplers,
                           uint32_t storage_buffers, uint32_t uniform_buffers) {
    SDL_GPUShaderCreateInfo info{};
    info.code_size = code.size();
    info.code = code.data();
    info.entrypoint = "main";
    info.format = SDL_GPU_SHADERFORMAT_SPIRV;
    info.stage = stage;
    info.num_samplers = samplers;
    info.num_storage_buffers = storage_buffers;
    info.num_uniform_buffers = uniform_buffers;
    return counted(gpu, SDL_CreateGPUShader(gpu->device, &info));
}

SDL_GPUGraphicsPipeline* make_pipeline(ui_gpu* gpu, gpu_blend blend) {
    SDL_GPUColorTargetDescription target{};
    target.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    SDL_GPUColorTargetBlendState& b = target.blend_state;
    b.enable_blend = blend != BLEND_NONE;
    b.color_blend_op = SDL_GPU_BLENDOP_ADD;
    b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    // Plain "over" for premultiplied colour: a source of 0.5 with alpha 0.5 on a target of 0.4
    // gives 0.5 + 0.4 * 0.5 = 0.7.
    if (blend == BLEND_PREMULTIPLIED) {
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        b.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        b.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    } else if (blend == BLEND_TINT) {
        // Tint: colour lands only where the target already has alpha; the alpha stays.
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_DST_ALPHA;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        b.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        b.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    }
    SDL_GPUVertexBufferDescription buffer{0, sizeof(gpu_vertex), SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
    // Offsets follow gpu_vertex: position at 0, colour after 2 floats at 8, texture coordinates
    // after 6 floats at 24. The locations 0, 1 and 2 must match the vertex shader's inputs.
    SDL_GPUVertexAttribute attributes[3] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 0},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 8},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 24},
    };
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = gpu->vertex_shader;
    info.fragment_shader = gpu->shader;
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attributes;
    info.vertex_input_state.num_vertex_attributes = 3;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
    info.target_info.color_target_descriptions = &target;
    info.target_info.num_color_targets = 1;
    return counted(gpu, SDL_CreateGPUGraphicsPipeline(gpu->device, &info));
}

// Also serves as cleanup for a half-made set, so it must reset the pointers and the size;
// ensure_frame_target reads them to decide whether to build again.
void release_frame_target(ui_gpu* gpu) {
    release(gpu, gpu->target);
    release(gpu, gpu->readback);
    release(gpu, gpu->copy);
    gpu->target = nullptr;
    gpu->readback = nullptr;
    gpu->copy = nullptr;
    gpu->frame_width = gpu->frame_height = 0;
}

// The target, read-back buffer and renderer texture live and die together, all of one size. They
// are kept while the size holds, and after a failure none is left.
int ensure_frame_target(ui_gpu* gpu, int32_t width, int32_t height) {
    if (gpu->target && gpu->frame_width == width && gpu->frame_height == height) return 1;
    release_frame_target(gpu);
    gpu->target = make_texture(gpu, width, height, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    // Four bytes per pixel with no row padding, which matches the width * 4 pitch used when the
    // pixels are copied out.
    SDL_GPUTransferBufferCreateInfo readback{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                                             uint32_t(width) * uint32_t(height) * 4u, 0};
    gpu->readback = gpu->target ? counted(gpu, SDL_CreateGPUTransferBuffer(gpu->device, &readback)) : nullptr;
    // On little-endian machines ABGR8888 has the bytes in the order R, G, B, A, the same as the
    // GPU target, so the read-back needs no conversion.
    gpu->copy = gpu->readback ? counted(gpu, SDL_CreateTexture(gpu->renderer, SDL_PIXELFORMAT_ABGR8888,
                                                               SDL_TEXTUREACCESS_STREAMING, width, height))
                              : nullptr;
    // No blending means the frame's pixels replace what lies under the destination rectangle,
    // transparent ones included. Nearest keeps the copy free of smoothing.
    if (!gpu->copy || !SDL_SetTextureBlendMode(gpu->copy, SDL_BLENDMODE_NONE) ||
        !SDL_SetTextureScaleMode(gpu->copy, SDL_SCALEMODE_NEAREST)) {
        release_frame_target(gpu);
        return 0;
    }
    gpu->frame_width = width;
    gpu->frame_height = height;
    return 1;
}

// The storage buffer of the frame's command blocks and its upload buffer, grown in powers of two
// to hold `count` blocks and kept from frame to frame.
int ensure_command_capacity(ui_gpu* gpu, uint32_t count) {
    if (count <= gpu->command_capacity) return 1;
    // With nothing allocated, 300 blocks start at 256 and double once to 512. The cap at SLOTS
    // still leaves room, because prepare admits no more than SLOTS commands.
    uint32_t capacity = std::max(gpu->command_capacity, FIRST_COMMAND_CAPACITY);
    while (capacity < count) capacity *= 2;
    capacity = std::min(capacity, SLOTS);
    release(gpu, gpu->command_buffer);
    release(gpu, gpu->command_transfer);
    gpu->command_buffer = nullptr;
    gpu->command_transfer = nullptr;
    // Zero until both buffers exist, so a failure here makes the next frame try again.
    gpu->command_capacity = 0;
    const uint32_t bytes = capacity * uint32_t(sizeof(UiUniforms));
    SDL_GPUBufferCreateInfo buffer{SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ, bytes, 0};
    SDL_GPUTransferBufferCreateInfo transfer{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, bytes, 0};
    gpu->command_buffer = counted(gpu, SDL_CreateGPUBuffer(gpu->device, &buffer));
    if (gpu->command_buffer) gpu->command_transfer = counted(gpu, SDL_CreateGPUTransferBuffer(gpu->device, &transfer));
    if (!gpu->command_transfer) return 0;
    gpu->command_capacity = capacity;
    return 1;
}

// Frame submission over SDL 3.2: every prepared quad into the own target, read back, and copied
// once into the renderer's current target at the destination rectangle. Per frame one upload of
// the vertices and command blocks, one submission and one wait, for the read-back.
int submit_frame(ui_gpu* gpu, const float* destination) {
    // Fractional sizes round up and never fall below one pixel: 99.2 wide gives a 100 pixel
    // target.
    const int32_t width = std::max(1, int32_t(std::ceil(destination[2])));
    const int32_t height = std::max(1, int32_t(std::ceil(destination[3])));
    // SDL's queued drawing is flushed before this frame's GPU work. The buffers are sized by the
    // prepared count, which is at least the number finally drawn.
    if (!platform_renderer_flush(gpu->renderer) || !ensure_frame_target(gpu, width, height) ||
        !ensure_command_capacity(gpu, uint32_t(gpu->prepared_count)))
        return 0;
    // Slots are in the prepared frame's pixels. A frame prepared at 1920 x 1080 and drawn into 960
    // x 540 gives 0.5 on both axes.
    const float sx = destination[2] / float(gpu->target_width), sy = destination[3] / float(gpu->target_height);

    // The quads to draw, with their scissors in destination pixels.
    uint32_t drawn[SLOTS];
    SDL_Rect scissors[SLOTS];
    uint32_t count = 0;
    for (uint64_t i = 0; i < gpu->prepared_count; ++i) {
        const gpu_slot& s = gpu->slots[i];
        // Written as a negated test so that a NaN size also fails it and the quad is skipped.
        // Inverted clips have a negative width or height and drop out here too.
        if (!(s.quad[2] > 0.0f && s.quad[3] > 0.0f && s.clip[2] > 0 && s.clip[3] > 0)) continue;
        // Scissors round outwards and are then held inside the target. At scale 0.5 a clip of
        // {101, 50, 21, 10} runs from x 50 to 61 and y 25 to 30, so the scissor is {50, 25, 11,
        // 5}.
        const int32_t cx0 = std::clamp(int32_t(std::floor(float(s.clip[0]) * sx)), 0, width);
        const int32_t cy0 = std::clamp(int32_t(std::floor(float(s.clip[1]) * sy)), 0, height);
        const int32_t cx1 = std::clamp(int32_t(std::ceil(float(s.clip[0] + s.clip[2]) * sx)), 0, width);
        const int32_t cy1 = std::clamp(int32_t(std::ceil(float(s.clip[1] + s.clip[3]) * sy)), 0, height);
        if (cx1 <= cx0 || cy1 <= cy0) continue;
        scissors[count] = SDL_Rect{cx0, cy0, cx1 - cx0, cy1 - cy0};
        // Visible quads are packed together: k counts drawn quads, drawn[k] leads back to the
        // slot. Vertices, blocks and scissors are all indexed by k, and list order is kept, so
        // later commands paint over earlier ones.
        drawn[count++] = uint32_t(i);
    }
    if (count) {
        // Mapping with cycling on gives fresh memory if the GPU still reads last frame's data,
        // instead of overwriting it.
        auto* vertices = static_cast<gpu_vertex*>(SDL_MapGPUTransferBuffer(gpu->device, gpu->vertex_transfer, true));
        auto* blocks = vertices ? static_cast<UiUniforms*>(SDL_MapGPUTransferBuffer(gpu->device, gpu->command_transfer, true))
                                : nullptr;
        if (vertices && blocks) {
            for (uint32_t k = 0; k < count; ++k) {
                const gpu_slot& s = gpu->slots[drawn[k]];
                const float x0 = s.quad[0] * sx, y0 = s.quad[1] * sy;
                const float x1 = (s.quad[0] + s.quad[2]) * sx, y1 = (s.quad[1] + s.quad[3]) * sy;
                const gpu_vertex corners[4] = {{x0, y0, 1, 1, 1, 1, 0, 0, k}, {x1, y0, 1, 1, 1, 1, 1, 0, k}, {x1, y1, 1, 1, 1, 1, 1, 1, k}, {x0, y1, 1, 1, 1, 1, 0, 1, k}};
                // Corners run clockwise from the top left, and the two triangles share the
                // diagonal from corner 0 to corner 2. Quad k takes vertices 6k to 6k + 5, so quad
                // 2 has 12 to 17.
                static constexpr int order[VERTICES_PER_QUAD] = {0, 1, 2, 0, 2, 3};
                for (uint32_t v = 0; v < VERTICES_PER_QUAD; ++v) vertices[k * VERTICES_PER_QUAD + v] = corners[order[v]];
                std::memcpy(&blocks[k], &s.block, sizeof(UiUniforms));
            }
        }
        // Each buffer that was mapped is unmapped before leaving, even if the other one failed.
        if (vertices) SDL_UnmapGPUTransferBuffer(gpu->device, gpu->vertex_transfer);
        if (blocks) SDL_UnmapGPUTransferBuffer(gpu->device, gpu->command_transfer);
        if (!vertices || !blocks) return 0;
    }

    // Acquired after the mapping, so the early returns above have no command buffer to cancel.
    SDL_GPUCommandBuffer* commands = acquire_commands(gpu);
    if (!commands) return 0;
    SDL_GPUCopyPass* upload = SDL_BeginGPUCopyPass(commands);
    if (count) {
        SDL_GPUTransferBufferLocation from{gpu->vertex_transfer, 0};
        SDL_GPUBufferRegion to{gpu->vertex_buffer, 0, count * VERTICES_PER_QUAD * uint32_t(sizeof(gpu_vertex))};
        SDL_UploadToGPUBuffer(upload, &from, &to, true);
        SDL_GPUTransferBufferLocation blocks_from{gpu->command_transfer, 0};
        SDL_GPUBufferRegion blocks_to{gpu->command_buffer, 0, count * uint32_t(sizeof(UiUniforms))};
        SDL_UploadToGPUBuffer(upload, &blocks_from, &blocks_to, true);
    }
    SDL_EndGPUCopyPass(upload);

    SDL_GPUColorTargetInfo target{};
    target.texture = gpu->target;
    target.clear_color = SDL_FColor{0, 0, 0, 0};
    // Clearing to transparent black removes the previous frame. With nothing to draw, the pass
    // still runs and yields an empty frame.
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
    if (!pass) {
        cancel(gpu, commands);
        return 0;
    }
    SDL_GPUBufferBinding binding{gpu->vertex_buffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &binding, 1);
    SDL_BindGPUFragmentStorageBuffers(pass, 0, &gpu->command_buffer, 1);
    const float target_size[4] = {float(width), float(height), 0, 0};
    SDL_PushGPUVertexUniformData(commands, 0, target_size, sizeof target_size);
    // Matches no blend value, so the first quad always binds a pipeline. Later quads bind one only
    // when the blend changes.
    int bound = -1;
    for (uint32_t k = 0; k < count; ++k) {
        const gpu_slot& s = gpu->slots[drawn[k]];
        if (s.blend != bound) {
            SDL_BindGPUGraphicsPipeline(pass, gpu->pipelines[s.blend]);
            bound = s.blend;
        }
        SDL_SetGPUScissor(pass, &scissors[k]);
        SDL_GPUTextureSamplerBinding sampler{s.texture, gpu->samplers[s.nearest ? 1 : 0]};
        SDL_BindGPUFragmentSamplers(pass, 0, &sampler, 1);
        // Tells the fragment shader which block of the storage buffer belongs to this draw. It has
        // to be pushed before the draw call it applies to.
        const uint32_t draw[4] = {k, 0, 0, 0};
        SDL_PushGPUFragmentUniformData(commands, 0, draw, sizeof draw);
        SDL_DrawGPUPrimitives(pass, VERTICES_PER_QUAD, 1, k * VERTICES_PER_QUAD, 0);
    }
    SDL_EndGPURenderPass(pass);

    SDL_GPUCopyPass* download = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureRegion region{};
    region.texture = gpu->target;
    region.w = uint32_t(width);
    region.h = uint32_t(height);
    region.d = 1;
    SDL_GPUTextureTransferInfo into{gpu->readback, 0, uint32_t(width), uint32_t(height)};
    SDL_DownloadFromGPUTexture(download, &region, &into);
    SDL_EndGPUCopyPass(download);
    SDL_GPUFence* fence = submit_fenced(gpu, commands);
    if (!fence) return 0;
    // Mapping the read-back without cycling exposes the memory the GPU wrote, so the pixels are
    // valid only once this fence has signalled.
    const bool waited = SDL_WaitForGPUFences(gpu->device, true, &fence, 1);
    release(gpu, fence);
    if (!waited) return 0;
    const void* pixels = SDL_MapGPUTransferBuffer(gpu->device, gpu->readback, false);
    if (!pixels) return 0;
    const bool updated = SDL_UpdateTexture(gpu->copy, nullptr, pixels, width * 4);
    SDL_UnmapGPUTransferBuffer(gpu->device, gpu->readback);
    const SDL_FRect to{destination[0], destination[1], destination[2], destination[3]};
    return updated && SDL_RenderTexture(gpu->renderer, gpu->copy, nullptr, &to);
}

}  // namespace

ui_gpu* ui_gpu_create(SDL_Renderer* renderer, char* error, size_t error_size) {
    SDL_GPUDevice* device = platform_renderer_gpu_device(renderer);
    if (!device) {
        SDL_SetError("renderer has no shared SDL_GPU device");
        ui_gpu_failure(error, error_size, "device");
        return nullptr;
    }
    // Only the SPIR-V form is built here; devices that take MSL or DXIL alone get no shader.
    if (!(SDL_GetGPUShaderFormats(device) & SDL_GPU_SHADERFORMAT_SPIRV)) {
        SDL_SetError("no authored UI shader format");
        ui_gpu_failure(error, error_size, "shader");
        return nullptr;
    }
    // The cleanup in ui_gpu_close depends on this zeroing: after a partial create it walks all
    // members, made or not.
    auto* gpu = static_cast<ui_gpu*>(std::calloc(1, sizeof(ui_gpu)));
    if (!gpu) return nullptr;
    gpu->renderer = renderer;
    gpu->device = device;
    gpu->slots = static_cast<gpu_slot*>(std::calloc(SLOTS, sizeof(gpu_slot)));
    // Each step runs only if the one before succeeded, so vertex_shader being non-null proves that
    // the slots and both shaders exist.
    if (gpu->slots) gpu->shader = make_shader(gpu, ui_gpu_fragment_code(), SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 1, 1);
    if (gpu->shader) gpu->vertex_shader = make_shader(gpu, ui_gpu_vertex_code(), SDL_GPU_SHADERSTAGE_VERTEX, 0, 0, 1);
    bool ok = gpu->vertex_shader != nullptr;
    for (int b = 0; b < BLEND_COUNT && ok; ++b) ok = (gpu->pipelines[b] = make_pipeline(gpu, gpu_blend(b))) != nullptr;
    for (int n = 0; n < 2 && ok; ++n) {
        SDL_GPUSamplerCreateInfo info{};
        info.min_filter = info.mag_filter = n ? SDL_GPU_FILTER_NEAREST : SDL_GPU_FILTER_LINEAR;
        info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
        info.address_mode_u = info.address_mode_v = info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
        ok = (gpu->samplers[n] = counted(gpu, SDL_CreateGPUSampler(device, &info))) != nullptr;
    }
    // Room for a full list, allocated once. The command block buffers are left to
    // ensure_command_capacity, which sizes them by the frames really seen.
    const uint32_t vertex_bytes = SLOTS * VERTICES_PER_QUAD * uint32_t(sizeof(gpu_vertex));
    if (ok) {
        SDL_GPUBufferCreateInfo info{SDL_GPU_BUFFERUSAGE_VERTEX, vertex_bytes, 0};
        ok = (gpu->vertex_buffer = counted(gpu, SDL_CreateGPUBuffer(device, &info))) != nullptr;
    }
    if (ok) {
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, vertex_bytes, 0};
        ok = (gpu->vertex_transfer = counted(gpu, SDL_CreateGPUTransferBuffer(device, &info))) != nullptr;
    }
    if (!ok) {
        if (!gpu->slots) SDL_OutOfMemory();
        // The message is written before ui_gpu_close, whose own SDL calls could replace the error
        // text.
        ui_gpu_failure(error, error_size, "create shader");
        ui_gpu_close(gpu);
        return nullptr;
    }
    return gpu;
}

int ui_gpu_prepare(ui_gpu* gpu, const ui_draw_list* list, int32_t width, int32_t height, char* error, size_t error_size) {
    if (!gpu) return 0;
    // Cleared first and set on the last line, so a prepare that fails partway leaves nothing that
    // ui_gpu_draw would accept.
    gpu->prepared = 0;
    gpu->resolution_count = 0;
    gpu->prepared_count = 0;
    gpu->uploaded_bytes = 0;
    if (!list || list->error[0] || width < 1 || width > 16384 || height < 1 || height > 16384 ||
        list->command_count > SLOTS) {
        SDL_SetError("invalid or incomplete UI command list");
        return ui_gpu_failure(error, error_size, "preflight");
    }
    if (!platform_renderer_flush(gpu->renderer)) return ui_gpu_failure(error, error_size, "frame boundary");
    gpu->target_width = width;
    gpu->target_height = height;
    // A wrap to 0 would make the newest entries look oldest, so the cache is emptied and counting
    // starts again at 1.
    if (++gpu->frame_serial == 0) {
        ui_gpu_forget_images(gpu);
        gpu->frame_serial = 1;
    }
    // Commands without an image sample this pixel, so they share one shader and one binding layout
    // with the textured ones. It is static to keep its address valid for the resolution table.
    static const uint32_t white_pixel = 0xFFFFFFFFu;
    SDL_GPUTexture* white = resolve_image(gpu, nullptr, &white_pixel, 1, 1, 0);
    if (!white) return ui_gpu_failure(error, error_size, "white image");
    for (uint64_t i = 0; i < list->command_count; ++i) {
        const ui_draw_command& c = list->commands[i];
        gpu_slot& s = gpu->slots[i];
        s.texture = white;
        s.clip[0] = c.clip_x0;
        s.clip[1] = c.clip_y0;
        // The command stores edges and the slot stores sizes. An inverted clip becomes negative
        // here and is skipped when drawing.
        s.clip[2] = c.clip_x1 - c.clip_x0;
        s.clip[3] = c.clip_y1 - c.clip_y0;
        s.blend = BLEND_PREMULTIPLIED;
        s.nearest = 0;
        if (!ui_gpu_uniforms_set_up(c, width, height, &s.block)) {
            SDL_SetError("command %llu cannot be drawn", static_cast<unsigned long long>(i));
            return ui_gpu_failure(error, error_size, "command resources");
        }
        if (c.kind == UI_DRAW_IMAGE) {
            s.texture =
                resolve_image(gpu, list, c.image.image->pixels, c.image.image->width, c.image.image->height, 0);
            s.nearest = (c.image.flags & 1u) != 0;
        } else if (c.kind == UI_DRAW_GLYPH) {
            s.texture = resolve_image(gpu, list, c.glyph.field, int32_t(c.glyph.width), int32_t(c.glyph.height), 1);
        }
        // Catches a failed image or glyph lookup; SDL's error already holds the reason from
        // resolve_image.
        if (!s.texture) return ui_gpu_failure(error, error_size, "command resources");
        // These two replace the pixels instead of blending, and they ignore the command's own clip
        // in favour of the whole frame.
        if (c.kind == UI_DRAW_CLEAR || c.kind == UI_DRAW_MENU_BACKGROUND) {
            s.blend = BLEND_NONE;
            s.clip[0] = s.clip[1] = 0;
            s.clip[2] = width;
            s.clip[3] = height;
        } else if (c.kind == UI_DRAW_TINT_RECT) {
            s.blend = BLEND_TINT;
        }
        // The geometry is taken from the finished uniform block, so the vertices and the shader
        // work from the same rectangle.
        std::memcpy(s.quad, s.block.quad, sizeof s.quad);
        // The slot's state is its uniform block; it is made once per slot index and reused.
        if (i >= gpu->states_made) gpu->states_made = i + 1;
        gpu->prepared_count = i + 1;
    }
    gpu->prepared = 1;
    return 1;
}

int ui_gpu_draw(ui_gpu* gpu, const float* destination, char* error, size_t error_size) {
    if (!gpu || !destination || !gpu->prepared) return 0;
    if (!ui_backend_target_usable(destination)) {
        gpu->prepared = 0;
        return 0;
    }
    // Each prepared frame is used up by one attempt, whether or not the submission succeeds.
    gpu->prepared = 0;
    SDL_Rect clip{}, viewport{};
    float scale_x = 1, scale_y = 1;
    // Asked separately, because the rectangle alone does not tell a disabled clip from an empty
    // one. The restore passes null when clipping was off.
    const bool clipped = SDL_RenderClipEnabled(gpu->renderer);
    if (!SDL_GetRenderClipRect(gpu->renderer, &clip) || !SDL_GetRenderViewport(gpu->renderer, &viewport) ||
        !SDL_GetRenderScale(gpu->renderer, &scale_x, &scale_y))
        return ui_gpu_failure(error, error_size, "save compositor state");
    // The destination is in output pixels, so the caller's scale, viewport and clip must not apply
    // while the frame is copied.
    bool ok = SDL_SetRenderScale(gpu->renderer, 1, 1) && SDL_SetRenderViewport(gpu->renderer, nullptr) &&
              SDL_SetRenderClipRect(gpu->renderer, nullptr);
    ok = ok && submit_frame(gpu, destination);
    char reason[256];
    // Restoring the renderer may overwrite SDL's error, so the submission's reason is saved first.
    // The restore runs even after a failure.
    SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
    // The scale goes back first, so that the viewport and clip are set under the same scale they
    // were read with.
    const bool restored = SDL_SetRenderScale(gpu->renderer, scale_x, scale_y) &&
                          SDL_SetRenderViewport(gpu->renderer, &viewport) &&
                          SDL_SetRenderClipRect(gpu->renderer, clipped ? &clip : nullptr);
    if (!ok || !restored) {
        if (!ok) SDL_SetError("%s", reason);
        return ui_gpu_failure(error, error_size, "geometry submission");
    }
    return 1;
}

void ui_gpu_forget_images(ui_gpu* gpu) {
    if (!gpu) return;
    // Lets drawing already queued in the renderer finish before the textures are released.
    platform_renderer_flush(gpu->renderer);
    for (uint32_t i = 0; i < UI_GPU_CACHE_ENTRIES; ++i)
        if (gpu->cache[i].texture || gpu->cache[i].copy) drop_entry(gpu, &gpu->cache[i]);
    // The resolution table and the prepared slots hold pointers to the textures just released, so
    // both are invalidated along with the cache.
    gpu->cache_used = 0;
    gpu->resolution_count = 0;
    gpu->prepared = 0;
}

// Counts texture bytes since the last prepare began, at 4 per texel; cache hits add nothing.
uint64_t ui_gpu_uploaded_bytes(const ui_gpu* gpu) { return gpu ? gpu->uploaded_bytes : 0; }

uint64_t ui_gpu_live_objects(const ui_gpu* gpu) { return gpu ? gpu->live_objects : 0; }

uint64_t ui_gpu_cached_images(const ui_gpu* gpu) {
    uint64_t cached = 0;
    // Entries below cache_used can be free after an eviction, so they are counted one by one.
    for (uint64_t i = 0; gpu && i < gpu->cache_used; ++i) cached += gpu->cache[i].texture ? 1u : 0u;
    return cached;
}

// Accepts null and the half-built object of a failed create. The cached images go first, while the
// counters and the entries they update still exist; the memory of the handle goes last.
void ui_gpu_close(ui_gpu* gpu) {
    if (!gpu) return;
    platform_renderer_flush(gpu->renderer);
    gpu->states_made = 0;
    ui_gpu_forget_images(gpu);
    release_frame_target(gpu);
    for (SDL_GPUGraphicsPipeline* p : gpu->pipelines) release(gpu, p);
    for (SDL_GPUSampler* s : gpu->samplers) release(gpu, s);
    release(gpu, gpu->vertex_buffer);
    release(gpu, gpu->vertex_transfer);
    release(gpu, gpu->command_buffer);
    release(gpu, gpu->command_transfer);
    release(gpu, gpu->vertex_shader);
    release(gpu, gpu->shader);
    std::free(gpu->slots);
    std::free(gpu);
}
