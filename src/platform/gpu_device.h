// The SDL GPU device behind a renderer that runs on the SDL GPU API ("gpu" renderer).
#pragma once

#include <SDL3/SDL.h>

// The renderer's GPU device, or null for a null renderer or one without a device. SDL 3.2 names
// it only as a renderer property; this is the one place that looks it up.
SDL_GPUDevice* platform_renderer_gpu_device(SDL_Renderer* renderer);
