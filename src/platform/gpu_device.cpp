/*
 * Looks up a renderer's GPU device and wraps flushing and presenting so that a bound texture
 * target is bound again afterwards.
 */
#include "platform/gpu_device.h"

SDL_GPUDevice* platform_renderer_gpu_device(SDL_Renderer* renderer) {
    if (!renderer) return nullptr;
    const SDL_PropertiesID props = SDL_GetRendererProperties(renderer);
    if (!props) return nullptr;
    return static_cast<SDL_GPUDevice*>(SDL_GetPointerProperty(props, "SDL.renderer.gpu.device", nullptr));
}

bool platform_renderer_reenter_target(SDL_Renderer* renderer) {
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    return !target || (SDL_SetRenderTarget(renderer, nullptr) && SDL_SetRenderTarget(renderer, target));
}

bool platform_renderer_flush(SDL_Renderer* renderer) {
    return SDL_FlushRenderer(renderer) && platform_renderer_reenter_target(renderer);
}

bool platform_renderer_submit(SDL_Renderer* renderer) {
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    if (target && !SDL_SetRenderTarget(renderer, nullptr)) return false;
    // The result is kept rather than returned at once, so the target is set again even when
    // presenting fails; either failure gives false.
    const bool presented = SDL_RenderPresent(renderer);
    return (!target || SDL_SetRenderTarget(renderer, target)) && presented;
}
