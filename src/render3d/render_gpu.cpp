/*
 * Draws a validated render frame with the SDL GPU device behind a renderer and hands the image
 * back as a streaming SDL texture. Creation builds the pipelines, samplers, white texture and quad
 * that later draws share, all held in one owner struct. A draw makes the frame's content resident
 * through upload callbacks given to the scene caches, brings the targets and download buffer to
 * size, then records the scene, an optional finishing pass and a download into one command buffer.
 * It waits on a fence before copying the downloaded rows into the SDL texture. Uploads go out in
 * command buffers of their own, submitted before the frame's.
 */
#include "render3d/render_gpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gpu_device.h"
#include "platform/gpu_objects.h"
#include "render3d/scene_caches.h"
#include "render3d/scene_rules.h"
#include "render3d/scene_shaders.h"

// Downloaded rows go into the SDL texture byte for byte, with no channel swap, so its pixel format
// must have the byte order of the R8G8B8A8 GPU target.
static_assert(SDL_PIXELFORMAT_ABGR8888 == 0x16762004, "the target's bytes are R, G, B, A");

// Renderer and device are borrowed; close releases neither. The struct starts zeroed, so a handle
// not yet made is null, which lets close run on a half-built owner.
struct orvane_render_gpu {
    SDL_Renderer* renderer;
    SDL_GPUDevice* device;
    SDL_GPUGraphicsPipeline* pipelines[ORVANE_SCENE_PIPELINES];
    // Indices 0 to 3 are nearest filters whose bit 0 repeats u and bit 1 repeats v; index 4 is
    // linear and clamped.
    SDL_GPUSampler* samplers[ORVANE_SCENE_SAMPLERS];
    // Holds the final image whether or not the finishing pass ran, so downloads read from here.
    SDL_GPUTexture* colour_target;
    SDL_GPUTexture* depth_target;
    SDL_GPUTexture* white;
    // Exists while finishing is active; the scene is then drawn here and the finishing pass reads
    // it.
    SDL_GPUTexture* scene_colour;
    SDL_GPUGraphicsPipeline* finish_pipeline;
    // In order: depth of field, bloom, ambient occlusion, grade; each is 0 or 1.
    float effects[4];
    float fog_switch;
    // Passed to the scene walk. It does not switch on the finishing pass.
    float light_switch;
    // The mode the current targets were built for, which can differ from the switches until the
    // next draw.
    uint32_t finish_active;
    SDL_Texture* target_texture;  // the streaming copy handed back
    SDL_GPUBuffer* quad_vertices;
    SDL_GPUBuffer* quad_indices;
    SDL_GPUTransferBuffer* capture_buffer;
    size_t width, height;
    // In bytes. It grows with the largest image so far and never shrinks.
    size_t capture_capacity;
    orvane_scene_caches caches;
    uint64_t target_builds;
    uint64_t live_objects;  // GPU objects, command buffers and renderer textures made, not released
};

namespace {

// The quad's corners are already in clip space, so the vertex shader gets an identity matrix for
// it.
constexpr float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Reads SDL's current error, so a caller with its own reason must call SDL_SetError first. The
// result is always 0, so int functions can return it directly, even when there is no text buffer.
int fail(char* text, size_t size, const char* stage) {
    if (text != nullptr && size != 0) std::snprintf(text, size, "GPU scene: %s: %s", stage, SDL_GetError());
    return 0;
}

void succeed(char* text, size_t size) {
    if (text != nullptr && size != 0) text[0] = '\0';
}

// ----- counted objects (platform/gpu_objects.h) -----
using platform_gpu::acquire_commands;
using platform_gpu::cancel;
using platform_gpu::counted;
using platform_gpu::release;
using platform_gpu::submit;
using platform_gpu::submit_fenced;

// ----- uploads -----

// Fills a new upload transfer buffer of `size` bytes, records the copy out of it in one copy
// pass and submits; the transfer buffer is released in every case.
template <typename Fill, typename Copy>
bool upload_through(orvane_render_gpu* g, uint32_t size, Fill fill, Copy copy) {
    const SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, size, 0};
    SDL_GPUTransferBuffer* transfer = counted(g, SDL_CreateGPUTransferBuffer(g->device, &info));
    if (transfer == nullptr) return false;
    bool ok = false;
    // Mapped without cycling, since the buffer is new and no GPU work uses it yet.
    if (auto* mapped = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(g->device, transfer, false))) {
        fill(mapped);
        // The mapping has to end before the copy that reads this buffer is submitted.
        SDL_UnmapGPUTransferBuffer(g->device, transfer);
        if (SDL_GPUCommandBuffer* commands = acquire_commands(g)) {
            if (SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands)) {
                copy(pass, transfer);
                SDL_EndGPUCopyPass(pass);
                ok = submit(g, commands);
            } else {
                // Without a copy pass nothing can be recorded, so the command buffer is cancelled
                // instead of being left acquired.
                cancel(g, commands);
            }
        }
    }
    // Releasing right after the submit is allowed: SDL keeps the memory until the GPU has finished
    // with it.
    release(g, transfer);
    return ok;
}

// Returns a filled buffer owned by the caller, or null with nothing left behind. No fence is
// waited on: the upload is submitted before the frame that draws from the buffer, and SDL runs
// submissions in order.
SDL_GPUBuffer* upload_buffer(orvane_render_gpu* g, SDL_GPUBufferUsageFlags usage, const void* bytes, uint32_t size) {
    const SDL_GPUBufferCreateInfo info{usage, size, 0};
    SDL_GPUBuffer* buffer = counted(g, SDL_CreateGPUBuffer(g->device, &info));
    if (buffer == nullptr) return nullptr;
    const bool ok = upload_through(
        g, size, [&](uint8_t* mapped) { std::memcpy(mapped, bytes, size); },
        [&](SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* transfer) {
            const SDL_GPUTransferBufferLocation from{transfer, 0};
            const SDL_GPUBufferRegion to{buffer, 0, size};
            SDL_UploadToGPUBuffer(pass, &from, &to, false);
        });
    if (!ok) {
        release(g, buffer);
        return nullptr;
    }
    return buffer;
}

// A one-level 2D texture.
SDL_GPUTexture* make_texture(orvane_render_gpu* g, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage,
                             size_t width, size_t height) {
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = static_cast<Uint32>(width);
    info.height = static_cast<Uint32>(height);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    return counted(g, SDL_CreateGPUTexture(g->device, &info));
}

// An RGBA8 texture of an image view, or the 1 x 1 white image for null.
SDL_GPUTexture* upload_image(orvane_render_gpu* g, const orvane_native_image* image) {
    const uint32_t w = image != nullptr ? image->width : 1, h = image != nullptr ? image->height : 1;
    // The byte size w * h * 4 must fit 32 bits. 0x3FFFFFFF texels give 0xFFFFFFFC bytes, while one
    // more would wrap to 0. The product is taken in 64 bits so that it cannot wrap before the
    // test.
    if (w == 0 || h == 0 || uint64_t{w} * h > 0x3FFFFFFFu) {
        SDL_SetError("invalid image dimensions");
        return nullptr;
    }
    SDL_GPUTexture* texture =
        make_texture(g, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER, w, h);
    if (texture == nullptr) return nullptr;
    const bool ok = upload_through(
        g, w * h * 4,
        [&](uint8_t* mapped) {
            if (image != nullptr)
                orvane_scene_image_rgba(image, mapped);
            else
                std::memset(mapped, 0xFF, 4);
        },
        [&](SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* transfer) {
            // The staging rows are tightly packed: w pixels per row and h rows, with no padding.
            const SDL_GPUTextureTransferInfo from{transfer, 0, w, h};
            SDL_GPUTextureRegion to{};
            to.texture = texture;
            to.w = w;
            to.h = h;
            to.d = 1;
            SDL_UploadToGPUTexture(pass, &from, &to, false);
        });
    if (!ok) {
        release(g, texture);
        return nullptr;
    }
    return texture;
}

// ----- cache device -----

orvane_render_gpu* gpu_of(void* c) { return static_cast<orvane_render_gpu*>(c); }

// The cache callbacks pass GPU handles as integers so that the caches need no SDL GPU types. Zero
// stands for a failed upload.
uintptr_t gpu_upload_vertices(void* c, const orvane_scene_vertex* vertices, uint32_t count) {
    return reinterpret_cast<uintptr_t>(upload_buffer(gpu_of(c), SDL_GPU_BUFFERUSAGE_VERTEX, vertices,
                                                     count * static_cast<uint32_t>(sizeof(orvane_scene_vertex))));
}

// Uploads into a new buffer rather than overwriting the old one. The old buffer is released after
// the new one exists, so on failure the result is 0 and the old handle is still valid.
uintptr_t gpu_update_vertices(void* c, uintptr_t old, const orvane_scene_vertex* vertices, uint32_t count) {
    const uintptr_t buffer = gpu_upload_vertices(c, vertices, count);
    if (buffer != 0) release(gpu_of(c), reinterpret_cast<SDL_GPUBuffer*>(old));
    return buffer;
}

// Indices are 32-bit, hence 4 bytes each; the index buffer bindings use the same element size.
uintptr_t gpu_upload_indices(void* c, const uint32_t* indices, uint32_t count) {
    return reinterpret_cast<uintptr_t>(upload_buffer(gpu_of(c), SDL_GPU_BUFFERUSAGE_INDEX, indices, count * 4u));
}

uintptr_t gpu_upload_texture(void* c, const orvane_native_image* image) {
    return reinterpret_cast<uintptr_t>(upload_image(gpu_of(c), image));
}

// Release goes through the owner, which keeps its live object count in step with the caches.
void gpu_release_buffer(void* c, uintptr_t buffer) {
    release(gpu_of(c), reinterpret_cast<SDL_GPUBuffer*>(buffer));
}

void gpu_release_texture(void* c, uintptr_t texture) {
    release(gpu_of(c), reinterpret_cast<SDL_GPUTexture*>(texture));
}

// ----- pipelines -----

// The shader object of a stage, in the one authored format the device takes (SPIR-V).
SDL_GPUShader* make_shader(orvane_render_gpu* g, const orvane_scene_shader& code, SDL_GPUShaderStage stage,
                           uint32_t samplers) {
    // Checked first so that an unsupported device gives a clear error rather than a failed shader
    // creation.
    if (!(SDL_GetGPUShaderFormats(g->device) & SDL_GPU_SHADERFORMAT_SPIRV)) {
        SDL_SetError("no authored shader format supported");
        return nullptr;
    }
    SDL_GPUShaderCreateInfo info{};
    info.code_size = code.size;
    info.code = static_cast<const Uint8*>(code.code);
    info.entrypoint = code.entry;
    info.format = SDL_GPU_SHADERFORMAT_SPIRV;
    info.stage = stage;
    // Must match what the shader declares: 0 for the vertex stage, 1 for the scene fragment stage,
    // 2 for the finishing one.
    info.num_samplers = samplers;
    // Both stages use uniform slot 0: the vertex stage for a matrix, the fragment stage for a
    // material or finishing block.
    info.num_uniform_buffers = 1;
    return counted(g, SDL_CreateGPUShader(g->device, &info));
}

// A null state describes the finishing pass: no blending, culling or depth target. The caller
// keeps both shaders and may release them once the pipeline exists.
SDL_GPUGraphicsPipeline* make_pipeline(orvane_render_gpu* g, SDL_GPUShader* vertex, SDL_GPUShader* fragment,
                                       const orvane_scene_state* state) {
    SDL_GPUColorTargetDescription target{};
    target.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    SDL_GPUColorTargetBlendState& b = target.blend_state;
    const uint32_t blend = state != nullptr ? state->blend : ORVANE_SCENE_BLEND_NONE;
    b.enable_blend = blend != ORVANE_SCENE_BLEND_NONE;
    b.color_blend_op = b.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    // Blended draws never change the target's alpha.
    b.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
    b.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    if (blend == ORVANE_SCENE_BLEND_ALPHA) {
        // Source over target by source alpha: colour 0.4 at alpha 0.25 over 0.8 gives 0.4 * 0.25 +
        // 0.8 * 0.75 = 0.7.
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    } else if (blend == ORVANE_SCENE_BLEND_MULTIPLY) {
        // The result is source times target, with the old target term dropped: 0.5 over 0.6 gives
        // 0.3.
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_DST_COLOR;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
    } else if (blend == ORVANE_SCENE_BLEND_ADDITIVE) {
        // A plain sum that the source's alpha does not scale; the normalised target clamps it at
        // 1.
        b.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        b.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    }
    const SDL_GPUVertexBufferDescription buffer{0, sizeof(orvane_scene_vertex), SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
    // Locations and byte offsets must follow the layout of orvane_scene_vertex: three floats at 0,
    // two floats at 12, four colour bytes at 20 and three floats at 24, ending at 36. A field
    // moved there without a change here would feed the shader wrong data.
    const SDL_GPUVertexAttribute attributes[4] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 12},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 20},
        {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 24},
    };
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vertex;
    info.fragment_shader = fragment;
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attributes;
    info.vertex_input_state.num_vertex_attributes = 4;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    info.rasterizer_state.cull_mode =
        state != nullptr && state->cull_back ? SDL_GPU_CULLMODE_BACK : SDL_GPU_CULLMODE_NONE;
    // Decides which side cull_back removes, so mesh index order and this setting belong together.
    info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_CLOCKWISE;
    info.rasterizer_state.enable_depth_clip = true;
    info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
    if (state != nullptr) {
        // Equality passes, so a later run at the same depth as an earlier one still shows, and so
        // does geometry exactly at the cleared depth of 1.0.
        info.depth_stencil_state.compare_op = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
        info.depth_stencil_state.enable_depth_test = state->depth_test != 0;
        info.depth_stencil_state.enable_depth_write = state->depth_write != 0;
        // Declared even for states that neither test nor write depth, because a pipeline's target
        // formats must match the pass it is used in and the scene pass has a depth target.
        info.target_info.depth_stencil_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
        info.target_info.has_depth_stencil_target = true;
    }
    info.target_info.color_target_descriptions = &target;
    info.target_info.num_color_targets = 1;
    return counted(g, SDL_CreateGPUGraphicsPipeline(g->device, &info));
}

// Built when a draw first needs it, then kept until close. It reuses the scene's vertex shader,
// and its fragment shader takes two samplers, for colour and depth.
bool make_finish_pipeline(orvane_render_gpu* g) {
    SDL_GPUShader* vertex = make_shader(g, orvane_scene_vertex_spirv_code(), SDL_GPU_SHADERSTAGE_VERTEX, 0);
    SDL_GPUShader* fragment =
        vertex != nullptr ? make_shader(g, orvane_hd2d_fragment_spirv_code(), SDL_GPU_SHADERSTAGE_FRAGMENT, 2)
                          : nullptr;
    if (fragment != nullptr) g->finish_pipeline = make_pipeline(g, vertex, fragment, nullptr);
    // The pipeline no longer needs the shader objects once it has been created.
    release(g, vertex);
    release(g, fragment);
    return g->finish_pipeline != nullptr;
}

// ----- targets -----

bool rebuild_targets(orvane_render_gpu* g, size_t width, size_t height, uint32_t active) {
    // The new set is built completely before any old target is released. On failure the owner
    // still holds its previous targets, size and mode, all consistent with each other.
    constexpr SDL_GPUTextureUsageFlags colour_usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    SDL_GPUTexture* colour = make_texture(g, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, colour_usage, width, height);
    SDL_GPUTexture* scene = nullptr;
    if (colour != nullptr && active)
        scene = make_texture(g, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, colour_usage, width, height);
    SDL_GPUTexture* depth = nullptr;
    // Depth is tried last, so a non-null depth means that every GPU target this mode needs was
    // made. It can be sampled only when the finishing pass will read it.
    if (colour != nullptr && (scene != nullptr || !active))
        depth = make_texture(g, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                             SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET | (active ? SDL_GPU_TEXTUREUSAGE_SAMPLER : 0),
                             width, height);
    // The handed-back texture only changes with the size: a finishing switch keeps it valid.
    const bool same_size = g->target_texture != nullptr && width == g->width && height == g->height;
    // Reusing the texture keeps a pointer the caller already holds valid when finishing is
    // switched on or off at the same size.
    SDL_Texture* texture = same_size && depth != nullptr ? g->target_texture : nullptr;
    if (depth != nullptr && texture == nullptr) {
        texture = counted(g, SDL_CreateTexture(g->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                               static_cast<int>(width), static_cast<int>(height)));
        // The image is meant to replace what lies under it; SDL would otherwise pick a blend mode
        // from the format's alpha channel.
        if (texture != nullptr && !SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE)) {
            release(g, texture);
            texture = nullptr;
        }
    }
    // A reused texture is non-null and never reaches this branch, so only the new GPU targets have
    // to be released.
    if (texture == nullptr) {
        release(g, colour);
        release(g, scene);
        release(g, depth);
        return false;
    }
    // Skipped when the texture was carried over, since releasing it would destroy the one about to
    // be stored again.
    if (g->target_texture != texture) release(g, g->target_texture);
    release(g, g->colour_target);
    release(g, g->scene_colour);
    release(g, g->depth_target);
    g->target_texture = texture;
    g->colour_target = colour;
    g->scene_colour = scene;
    g->depth_target = depth;
    g->width = width;
    g->height = height;
    g->finish_active = active;
    ++g->target_builds;
    return true;
}

// The download buffer holds rows of `width` rounded up to 64 pixels.
size_t row_pitch(const orvane_render_gpu* g) { return (g->width + 63) / 64 * 64; }

bool grow_capture(orvane_render_gpu* g) {
    // Uses the padded row length: a 100 x 50 target has rows of 128 pixels and needs 50 * 128 * 4
    // = 25600 bytes. The owner's size must therefore be up to date before this call.
    const size_t needed = g->height * row_pitch(g) * 4;
    if (g->capture_capacity >= needed) return true;
    // The transfer buffer's size field is 32 bits wide, so a larger value would be cut off by the
    // cast below.
    if (needed > 0xFFFFFFFFu) {
        SDL_SetError("capture buffer too large");
        return false;
    }
    const SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, static_cast<Uint32>(needed), 0};
    SDL_GPUTransferBuffer* buffer = counted(g, SDL_CreateGPUTransferBuffer(g->device, &info));
    if (buffer == nullptr) return false;
    // The old buffer goes only after its replacement exists, so a failed growth leaves buffer and
    // capacity matching.
    release(g, g->capture_buffer);
    g->capture_buffer = buffer;
    g->capture_capacity = needed;
    return true;
}

// Needs grow_capture to have succeeded for the current size. It neither submits nor cancels: on
// false the command buffer is still the caller's to cancel.
bool record_download(orvane_render_gpu* g, SDL_GPUCommandBuffer* commands) {
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    if (pass == nullptr) return false;
    SDL_GPUTextureRegion from{};
    from.texture = g->colour_target;
    from.w = static_cast<Uint32>(g->width);
    from.h = static_cast<Uint32>(g->height);
    from.d = 1;
    // The row length here is in pixels, not bytes, and must be the same padded value that readers
    // of the buffer use.
    const SDL_GPUTextureTransferInfo to{g->capture_buffer, 0, static_cast<Uint32>(row_pitch(g)),
                                        static_cast<Uint32>(g->height)};
    SDL_DownloadFromGPUTexture(pass, &from, &to);
    SDL_EndGPUCopyPass(pass);
    return true;
}

// Submits with a fence and waits for it; the stage names of the step that failed.
const char* submit_and_wait(orvane_render_gpu* g, SDL_GPUCommandBuffer* commands, const char* fence_stage,
                            const char* wait_stage) {
    SDL_GPUFence* fence = submit_fenced(g, commands);
    if (fence == nullptr) return fence_stage;
    const bool waited = SDL_WaitForGPUFences(g->device, true, &fence, 1);
    // The fence is released whether or not the wait succeeded. A null result from this function
    // means success.
    release(g, fence);
    return waited ? nullptr : wait_stage;
}

// ----- drawing -----

struct draw_context {
    // What draw_run needs, carried through the scene walk's void pointer. Bindings go to the pass
    // but uniform data goes to the command buffer, so both are here.
    orvane_render_gpu* gpu;
    SDL_GPUCommandBuffer* commands;
    SDL_GPURenderPass* pass;
};

void bind_texture(SDL_GPURenderPass* pass, SDL_GPUTexture* texture, SDL_GPUSampler* sampler) {
    const SDL_GPUTextureSamplerBinding binding{texture, sampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
}

// The callback the scene walk calls to draw one run of a mesh's indices; it returns 1 when the
// draw was recorded and 0 when it was not.
int draw_run(void* context, const orvane_scene_run_draw* d) {
    auto* c = static_cast<draw_context*>(context);
    orvane_render_gpu* g = c->gpu;
    // Relies on orvane_scene_make_resident having run for this frame; the lookup uploads nothing.
    const orvane_scene_mesh_entry* entry = orvane_scene_find_mesh(&g->caches, d->resolved->mesh);
    if (entry == nullptr) {
        SDL_SetError("mesh not resident");
        return 0;
    }
    // Scissor and buffers stay bound in the pass, so the later runs of an instance inherit them.
    // This holds only while those runs follow their first run directly.
    if (d->first_of_instance) {
        const SDL_Rect scissor{static_cast<int>(d->scissor.x), static_cast<int>(d->scissor.y),
                               static_cast<int>(d->scissor.width), static_cast<int>(d->scissor.height)};
        SDL_SetGPUScissor(c->pass, &scissor);
        const SDL_GPUBufferBinding vertices{reinterpret_cast<SDL_GPUBuffer*>(entry->geometry->vertex_buffer), 0};
        const SDL_GPUBufferBinding indices{reinterpret_cast<SDL_GPUBuffer*>(entry->geometry->index_buffer), 0};
        SDL_BindGPUVertexBuffers(c->pass, 0, &vertices, 1);
        SDL_BindGPUIndexBuffer(c->pass, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    }
    // Pushed uniforms last until the slot is pushed again. The background quad puts the identity
    // matrix in this slot for each view, so a view's first run has to arrive with matrix_changed
    // set.
    if (d->matrix_changed) SDL_PushGPUVertexUniformData(c->commands, 0, d->matrix.mvp, sizeof d->matrix.mvp);
    uintptr_t texture = 0;
    // An animated run names its own texture, looked up in the caches. Other runs take the one
    // stored for their material, and a material without a texture uses white.
    if (d->animated) {
        texture = orvane_scene_texture_entry_of(&g->caches, &d->texture, nullptr);
    } else {
        const orvane_scene_texture_entry* t = entry->material_textures[d->run->material];
        texture = t != nullptr ? t->texture : reinterpret_cast<uintptr_t>(g->white);
    }
    if (texture == 0) return 0;
    SDL_BindGPUGraphicsPipeline(c->pass, g->pipelines[d->state.pipeline]);
    SDL_PushGPUFragmentUniformData(c->commands, 0, &d->block, sizeof d->block);
    bind_texture(c->pass, reinterpret_cast<SDL_GPUTexture*>(texture), g->samplers[d->sampler]);
    // One instance, starting at the run's place in the mesh's index buffer. The vertex offset is
    // 0, so indices count from the start of the mesh's vertex buffer.
    SDL_DrawGPUIndexedPrimitives(c->pass, d->run->index_count, 1, d->run->first_index, 0, 0);
    return 1;
}

// Resetting the scissor matters as much as the viewport: instances of the previous view may have
// left a different one, which would clip this view's quad.
void set_view(SDL_GPURenderPass* pass, const orvane_render_view& view) {
    const SDL_GPUViewport viewport{static_cast<float>(view.x), static_cast<float>(view.y),
                                   static_cast<float>(view.width), static_cast<float>(view.height), 0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);
    const SDL_Rect scissor{static_cast<int>(view.x), static_cast<int>(view.y), static_cast<int>(view.width),
                           static_cast<int>(view.height)};
    SDL_SetGPUScissor(pass, &scissor);
}

void bind_quad(orvane_render_gpu* g, SDL_GPURenderPass* pass) {
    const SDL_GPUBufferBinding vertices{g->quad_vertices, 0};
    const SDL_GPUBufferBinding indices{g->quad_indices, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    SDL_BindGPUIndexBuffer(pass, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
}

bool draw_scene(orvane_render_gpu* g, SDL_GPUCommandBuffer* commands, const orvane_render_frame* frame) {
    SDL_GPUColorTargetInfo colour{};
    // With finishing on, the final target must stay free to be written by the next pass while this
    // image is read.
    colour.texture = g->finish_active ? g->scene_colour : g->colour_target;
    colour.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = g->depth_target;
    // 1.0 is the far end of the depth range, so the first tested fragment at a pixel passes.
    depth.clear_depth = 1.0f;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    // Depth is kept just for the finishing pass, which samples it; otherwise its contents may be
    // dropped after the pass.
    depth.store_op = g->finish_active ? SDL_GPU_STOREOP_STORE : SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, &depth);
    if (pass == nullptr) return false;
    draw_context context{g, commands, pass};
    const uint32_t light_grade = g->light_switch != 0.0f ? 1u : 0u;
    bool ok = true;
    for (size_t v = 0; v < frame->view_count && ok; ++v) {
        const orvane_render_view& view = frame->views[v];
        set_view(pass, view);
        // The background comes before the view's meshes so that they are drawn over it.
        orvane_scene_material_block background{};
        orvane_scene_background_fill(&view, &background);
        SDL_BindGPUGraphicsPipeline(pass, g->pipelines[ORVANE_SCENE_BACKGROUND_PIPELINE]);
        bind_quad(g, pass);
        SDL_PushGPUVertexUniformData(commands, 0, k_identity, sizeof k_identity);
        SDL_PushGPUFragmentUniformData(commands, 0, &background, sizeof background);
        // The background pipeline shares the scene's fragment shader, which declares a sampler, so
        // something must be bound even here.
        bind_texture(pass, g->white, g->samplers[0]);
        SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
        // A failed view ends the loop, so a partly drawn frame is reported as a failure and not
        // submitted.
        ok = orvane_scene_walk_view(frame, v, light_grade, draw_run, &context) != 0;
    }
    // Ended after a failure too, because the caller cancels the command buffer and it must have no
    // open pass.
    SDL_EndGPURenderPass(pass);
    return ok;
}

// Must follow draw_scene in the same command buffer: it reads the colour and depth stored there
// and writes the final target. Pixels outside every view keep the opaque black clear.
bool draw_finish(orvane_render_gpu* g, SDL_GPUCommandBuffer* commands, const orvane_render_frame* frame) {
    SDL_GPUColorTargetInfo colour{};
    colour.texture = g->colour_target;
    colour.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, nullptr);
    if (pass == nullptr) return false;
    SDL_BindGPUGraphicsPipeline(pass, g->finish_pipeline);
    bind_quad(g, pass);
    SDL_PushGPUVertexUniformData(commands, 0, k_identity, sizeof k_identity);
    // The order is fixed by the finishing shader: scene colour first, filtered linearly, then
    // depth with the nearest filter so that depths are not mixed across edges.
    const SDL_GPUTextureSamplerBinding inputs[2] = {{g->scene_colour, g->samplers[4]}, {g->depth_target, g->samplers[0]}};
    SDL_BindGPUFragmentSamplers(pass, 0, inputs, 2);
    for (size_t v = 0; v < frame->view_count; ++v) {
        const orvane_render_view& view = frame->views[v];
        set_view(pass, view);
        orvane_scene_finish_block block{};
        // Gets the whole target's size besides the view, because a view may cover just a part of
        // the textures being sampled.
        orvane_scene_finish_fill(&view, g->width, g->height, g->effects, g->fog_switch, &block);
        SDL_PushGPUFragmentUniformData(commands, 0, &block, sizeof block);
        SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
    }
    SDL_EndGPURenderPass(pass);
    return true;
}

}  // namespace

// Returns an owner to be closed with orvane_render_gpu_close, or null with the stage and SDL error
// in the text. The renderer must outlive it, since the device comes from there.
orvane_render_gpu* orvane_render_gpu_create(SDL_Renderer* renderer, char* text, size_t text_size) {
    SDL_GPUDevice* device = platform_renderer_gpu_device(renderer);
    if (device == nullptr) {
        SDL_SetError("no GPU device behind the renderer");
        fail(text, text_size, "SDL renderer has no shared GPU device");
        return nullptr;
    }
    // Zeroed memory is needed: the cleanup path, the null checks in draw and the first target
    // rebuild rely on unset fields being null or 0.
    auto* g = static_cast<orvane_render_gpu*>(std::calloc(1, sizeof(orvane_render_gpu)));
    if (g == nullptr) {
        SDL_SetError("out of memory");
        fail(text, text_size, "owner allocation");
        return nullptr;
    }
    g->renderer = renderer;
    g->device = device;
    const orvane_scene_cache_device cache_device{g,
                                                 gpu_upload_vertices,
                                                 gpu_update_vertices,
                                                 gpu_upload_indices,
                                                 gpu_upload_texture,
                                                 gpu_release_buffer,
                                                 gpu_release_texture};
    // The caches get their callbacks before anything is uploaded through them, with this owner as
    // the context pointer.
    bool ok = orvane_scene_caches_init(&g->caches, &cache_device) != 0;
    SDL_GPUShader* vertex = ok ? make_shader(g, orvane_scene_vertex_spirv_code(), SDL_GPU_SHADERSTAGE_VERTEX, 0)
                               : nullptr;
    SDL_GPUShader* fragment =
        vertex != nullptr ? make_shader(g, orvane_scene_fragment_spirv_code(), SDL_GPU_SHADERSTAGE_FRAGMENT, 1)
                          : nullptr;
    // The list names indices 0 to 9 once each, in no numeric order. A pipeline index added
    // elsewhere must be added here too, or its entry stays null and creation fails below.
    if (fragment != nullptr)
        for (uint32_t index : {0u, 7u, 8u, 5u, 6u, 9u, 1u, 3u, 4u, 2u}) {
            const orvane_scene_state state = orvane_scene_pipeline_state(index);
            g->pipelines[index] = make_pipeline(g, vertex, fragment, &state);
        }
    release(g, vertex);
    release(g, fragment);
    // Also catches a failed shader, since the pipelines then stay null.
    for (SDL_GPUGraphicsPipeline* p : g->pipelines) ok = ok && p != nullptr;
    for (uint32_t i = 0; i < ORVANE_SCENE_SAMPLERS && ok; ++i) {
        SDL_GPUSamplerCreateInfo info{};
        // The run's sampler number follows this layout: 0 clamps both axes, 1 repeats u, 2 repeats
        // v, 3 repeats both. Number 4 is the linear one for the finishing pass.
        info.min_filter = info.mag_filter = i == 4 ? SDL_GPU_FILTER_LINEAR : SDL_GPU_FILTER_NEAREST;
        info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
        info.address_mode_u = (i < 4 && (i & 1)) ? SDL_GPU_SAMPLERADDRESSMODE_REPEAT
                                                 : SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
        info.address_mode_v = (i < 4 && (i & 2)) ? SDL_GPU_SAMPLERADDRESSMODE_REPEAT
                                                 : SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
        info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
        ok = (g->samplers[i] = counted(g, SDL_CreateGPUSampler(device, &info))) != nullptr;
    }
    if (ok) ok = (g->white = upload_image(g, nullptr)) != nullptr;
    if (ok) {
        orvane_scene_vertex quad[4] = {};
        // The corners span clip space from -1 to 1, so the quad fills whichever viewport is set.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; ++k) {
            quad[k].position[0] = corners[k][0];
            quad[k].position[1] = corners[k][1];
            // White vertex colour leaves the shader's result untinted where it multiplies by it.
            std::memset(quad[k].colour, 0xFF, 4);
        }
        g->quad_vertices = upload_buffer(g, SDL_GPU_BUFFERUSAGE_VERTEX, quad, sizeof quad);
        // Two triangles sharing the diagonal from corner 0 to corner 2; the draws therefore ask
        // for 6 indices.
        const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
        if (g->quad_vertices != nullptr)
            g->quad_indices = upload_buffer(g, SDL_GPU_BUFFERUSAGE_INDEX, indices, sizeof indices);
        // Covers both uploads: if the vertices failed, the index buffer was never tried and is
        // still null.
        ok = g->quad_indices != nullptr;
    }
    if (!ok) {
        // The message is written before closing, because the cleanup makes SDL calls that could
        // replace the error.
        fail(text, text_size, "create scene resources");
        orvane_render_gpu_close(g);
        return nullptr;
    }
    // Lends the caches the white texture's handle; the owner still releases it in close.
    g->caches.white = reinterpret_cast<uintptr_t>(g->white);
    succeed(text, text_size);
    return g;
}

// Stores the switches for the next draw, which then adapts the targets. Null settings turn
// everything off, and any non-zero byte counts as on.
void orvane_render_gpu_set_hd2d(orvane_render_gpu* g, const orvane_settings* s) {
    if (g == nullptr) return;
    const auto on = [](uint8_t v) { return v != 0 ? 1.0f : 0.0f; };
    g->effects[0] = s != nullptr ? on(s->hd2d_dof) : 0.0f;
    g->effects[1] = s != nullptr ? on(s->hd2d_bloom) : 0.0f;
    g->effects[2] = s != nullptr ? on(s->hd2d_ao) : 0.0f;
    g->effects[3] = s != nullptr ? on(s->hd2d_grade) : 0.0f;
    g->fog_switch = s != nullptr ? on(s->hd2d_fog) : 0.0f;
    g->light_switch = s != nullptr ? on(s->hd2d_light) : 0.0f;
}

// Returns a texture owned by the back end, or null with the reason in the text. Checks and uploads
// come first and the command buffer last, so that early failures have nothing recorded to undo.
SDL_Texture* orvane_render_gpu_draw(orvane_render_gpu* g, const orvane_render_frame* frame, size_t width,
                                    size_t height, char* text, size_t text_size) {
    if (g == nullptr || !orvane_scene_target_fits(width, height)) {
        SDL_SetError("target capacity");
        fail(text, text_size, "target");
        return nullptr;
    }
    // The validator receives the text buffer itself, so this path adds no stage of its own. The
    // hook lets it ask the caches about geometry.
    if (!orvane_render_frame_valid_geometry(frame, width, height, orvane_scene_geometry_known_hook, &g->caches, text,
                                            text_size))
        return nullptr;
    // The renderer shares the device, so its queued drawing is handed over before this frame's
    // work.
    if (!SDL_FlushRenderer(g->renderer)) {
        fail(text, text_size, "compositor boundary");
        return nullptr;
    }
    // Must come before recording: draw_run looks content up without loading it, and uploads need
    // copy passes, which cannot be open inside a render pass.
    if (!orvane_scene_make_resident(&g->caches, frame)) {
        fail(text, text_size, "upload mesh");
        return nullptr;
    }
    // The light switch is left out on purpose, as it acts in the scene walk and needs no finishing
    // pass.
    const uint32_t active =
        (g->effects[0] != 0.0f || g->effects[1] != 0.0f || g->effects[2] != 0.0f || g->effects[3] != 0.0f ||
         g->fog_switch != 0.0f)
            ? 1u
            : 0u;
    if (active && g->finish_pipeline == nullptr && !make_finish_pipeline(g)) {
        fail(text, text_size, "resize target");
        return nullptr;
    }
    // A change of mode needs new targets even at the same size, because finishing adds a scene
    // texture and depth that can be sampled.
    if ((width != g->width || height != g->height || g->target_texture == nullptr || active != g->finish_active) &&
        !rebuild_targets(g, width, height, active)) {
        fail(text, text_size, "resize target");
        return nullptr;
    }
    // Follows the rebuild because the size it needs is computed from the owner's new width and
    // height.
    if (!grow_capture(g)) {
        fail(text, text_size, "hand back");
        return nullptr;
    }
    SDL_GPUCommandBuffer* commands = acquire_commands(g);
    if (commands == nullptr) {
        fail(text, text_size, "begin pass");
        return nullptr;
    }
    if (!draw_scene(g, commands, frame)) {
        cancel(g, commands);
        fail(text, text_size, "begin pass");
        return nullptr;
    }
    if (g->finish_active && !draw_finish(g, commands, frame)) {
        cancel(g, commands);
        fail(text, text_size, "HD-2D pass");
        return nullptr;
    }
    // SDL 3.2 cannot wrap the GPU texture: the image is copied into the streaming texture.
    if (!record_download(g, commands)) {
        cancel(g, commands);
        fail(text, text_size, "hand back");
        return nullptr;
    }
    // The wait is what makes the mapping below valid: without it the CPU could read rows the GPU
    // has not written yet.
    if (const char* stage = submit_and_wait(g, commands, "submit frame", "hand back")) {
        fail(text, text_size, stage);
        return nullptr;
    }
    // No cycling: that could swap in other memory and lose the download.
    const void* pixels = SDL_MapGPUTransferBuffer(g->device, g->capture_buffer, false);
    if (pixels == nullptr) {
        fail(text, text_size, "hand back");
        return nullptr;
    }
    // SDL wants the pitch in bytes: a 100 pixel wide image has rows of 128 * 4 = 512 bytes, of
    // which the first 400 are copied.
    const bool updated = SDL_UpdateTexture(g->target_texture, nullptr, pixels, static_cast<int>(row_pitch(g) * 4));
    SDL_UnmapGPUTransferBuffer(g->device, g->capture_buffer);
    if (!updated) {
        fail(text, text_size, "hand back");
        return nullptr;
    }
    succeed(text, text_size);
    return g->target_texture;
}

// Downloads the final target again instead of reusing what the last draw left in the capture
// buffer. It returns 1 on success and 0 on failure, and blocks until the GPU is done.
int orvane_render_gpu_read_pixels(orvane_render_gpu* g, uint32_t* destination, size_t stride, char* text,
                                  size_t text_size) {
    // A null colour target means no draw has built one yet, so there is no image to read.
    if (g == nullptr || destination == nullptr || g->colour_target == nullptr ||
        !orvane_scene_capture_stride_fits(g->width, g->height, stride)) {
        SDL_SetError("invalid capture destination");
        return fail(text, text_size, "capture");
    }
    if (!grow_capture(g)) return fail(text, text_size, "capture allocation");
    SDL_GPUCommandBuffer* commands = acquire_commands(g);
    if (commands == nullptr) return fail(text, text_size, "capture pass");
    if (!record_download(g, commands)) {
        cancel(g, commands);
        return fail(text, text_size, "capture pass");
    }
    if (const char* stage = submit_and_wait(g, commands, "capture fence", "capture wait")) return fail(text, text_size, stage);
    const auto* bytes = static_cast<const uint8_t*>(SDL_MapGPUTransferBuffer(g->device, g->capture_buffer, false));
    if (bytes == nullptr) return fail(text, text_size, "capture map");
    const size_t pitch = row_pitch(g);
    for (size_t y = 0; y < g->height; ++y)
        for (size_t x = 0; x < g->width; ++x) {
            const uint8_t* p = bytes + (y * pitch + x) * 4;
            // Source and destination rows have different lengths, so each uses its own step. The
            // target's R, G, B, A bytes become one word: 11 22 33 FF in hex turns into 0xFF112233.
            destination[y * stride + x] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
    SDL_UnmapGPUTransferBuffer(g->device, g->capture_buffer);
    succeed(text, text_size);
    return 1;
}

int orvane_render_gpu_wait_idle(orvane_render_gpu* g, char* text, size_t text_size) {
    if (g == nullptr) {
        SDL_SetError("null GPU backend");
        return fail(text, text_size, "wait");
    }
    // With a window and a render target both set, the call refuses before flushing or waiting.
    if (SDL_GetRenderWindow(g->renderer) != nullptr && SDL_GetRenderTarget(g->renderer) != nullptr) {
        SDL_SetError("window-backed offscreen compositor requires a submission boundary");
        return fail(text, text_size, "wait");
    }
    // Flush first, so that the renderer's queued work has reached the device before the wait; a
    // failed flush skips the wait.
    if (!SDL_FlushRenderer(g->renderer) || !SDL_WaitForGPUIdle(g->device))
        return fail(text, text_size, "wait for completed scene/compositor work");
    succeed(text, text_size);
    return 1;
}

// Gives the objects held outside the caches and, through the optional pointer, those inside. With
// 30 live and 12 cached it returns 18 and stores 12. A null owner gives 0 for both.
uint64_t orvane_render_gpu_live_objects(const orvane_render_gpu* g, uint64_t* cached) {
    const uint64_t in_caches = g != nullptr ? orvane_scene_caches_device_objects(&g->caches) : 0;
    if (cached != nullptr) *cached = in_caches;
    return g != nullptr ? g->live_objects - in_caches : 0;
}

uint32_t orvane_render_gpu_geometry_count(const orvane_render_gpu* g) {
    return g != nullptr ? g->caches.geometry_count : 0;
}

// Touches the content caches alone; targets, pipelines and the returned texture stay as they are.
void orvane_render_gpu_forget_meshes(orvane_render_gpu* g) {
    if (g != nullptr) orvane_scene_caches_forget(&g->caches, 1);
}

// A snapshot for callers that watch target use: finishing mode, whether the scene texture and
// finishing pipeline exist, and how often targets were rebuilt. A null owner gives zeros.
orvane_render_gpu_targets orvane_render_gpu_target_state(const orvane_render_gpu* g) {
    if (g == nullptr) return {};
    return {g->finish_active, g->scene_colour != nullptr ? 1u : 0u, g->finish_pipeline != nullptr ? 1u : 0u,
            g->target_builds};
}

// Accepts null and an owner whose creation stopped halfway. The texture returned by draw dies here
// too.
void orvane_render_gpu_close(orvane_render_gpu* g) {
    if (g == nullptr) return;
    // The caches go first, while the owner is still whole, because their release callbacks use its
    // device and object count.
    orvane_scene_caches_close(&g->caches);
    release(g, g->finish_pipeline);
    release(g, g->scene_colour);
    release(g, g->target_texture);
    release(g, g->colour_target);
    release(g, g->depth_target);
    release(g, g->white);
    release(g, g->quad_vertices);
    release(g, g->quad_indices);
    release(g, g->capture_buffer);
    for (SDL_GPUGraphicsPipeline* p : g->pipelines) release(g, p);
    for (SDL_GPUSampler* s : g->samplers) release(g, s);
    std::free(g);
}
