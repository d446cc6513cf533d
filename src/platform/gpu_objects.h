// Counted SDL GPU objects for a back end that draws beside the renderer. Every GPU object, command
// buffer and renderer texture the back end makes passes through these, so that the number alive can
// be compared from frame to frame: after the first frames of a screen it stays the same, and a frame
// that keeps one object more shows at once. `Owner` is the back end's record: it has the members
// `SDL_GPUDevice* device` and `uint64_t live_objects`.
#pragma once

#include <SDL3/SDL.h>

namespace platform_gpu {

template <typename Owner, typename T>
T* counted(Owner* owner, T* made) {
    if (made != nullptr) ++owner->live_objects;
    return made;
}

template <typename Owner, typename T>
void release_with(Owner* owner, T* made, void (*release_fn)(SDL_GPUDevice*, T*)) {
    if (made == nullptr) return;
    release_fn(owner->device, made);
    --owner->live_objects;
}

template <typename Owner>
void release(Owner* o, SDL_GPUTexture* made) { release_with(o, made, SDL_ReleaseGPUTexture); }
template <typename Owner>
void release(Owner* o, SDL_GPUBuffer* made) { release_with(o, made, SDL_ReleaseGPUBuffer); }
template <typename Owner>
void release(Owner* o, SDL_GPUTransferBuffer* made) { release_with(o, made, SDL_ReleaseGPUTransferBuffer); }
template <typename Owner>
void release(Owner* o, SDL_GPUSampler* made) { release_with(o, made, SDL_ReleaseGPUSampler); }
template <typename Owner>
void release(Owner* o, SDL_GPUShader* made) { release_with(o, made, SDL_ReleaseGPUShader); }
template <typename Owner>
void release(Owner* o, SDL_GPUGraphicsPipeline* made) { release_with(o, made, SDL_ReleaseGPUGraphicsPipeline); }
template <typename Owner>
void release(Owner* o, SDL_GPUFence* made) { release_with(o, made, SDL_ReleaseGPUFence); }
template <typename Owner>
void release(Owner* o, SDL_Texture* made) {
    if (made == nullptr) return;
    SDL_DestroyTexture(made);
    --o->live_objects;
}

// A command buffer lives from its acquisition to its submission or cancellation.
template <typename Owner>
SDL_GPUCommandBuffer* acquire_commands(Owner* o) { return counted(o, SDL_AcquireGPUCommandBuffer(o->device)); }
template <typename Owner>
bool submit(Owner* o, SDL_GPUCommandBuffer* commands) {
    --o->live_objects;
    return SDL_SubmitGPUCommandBuffer(commands);
}
template <typename Owner>
SDL_GPUFence* submit_fenced(Owner* o, SDL_GPUCommandBuffer* commands) {
    --o->live_objects;
    return counted(o, SDL_SubmitGPUCommandBufferAndAcquireFence(commands));
}
template <typename Owner>
void cancel(Owner* o, SDL_GPUCommandBuffer* commands) {
    --o->live_objects;
    SDL_CancelGPUCommandBuffer(commands);
}

}  // namespace platform_gpu
