#include "platform/gpu_device.h"

SDL_GPUDevice* platform_renderer_gpu_device(SDL_Renderer* renderer) {
    if (!renderer) return nullptr;
    const SDL_PropertiesID props = SDL_GetRendererProperties(renderer);
    if (!props) return nullptr;
    return static_cast<SDL_GPUDevice*>(SDL_GetPointerProperty(props, "SDL.renderer.gpu.device", nullptr));
}
