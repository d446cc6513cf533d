// The SDL GPU device behind a renderer that runs on the SDL GPU API ("gpu" renderer), and the
// renderer's frame boundaries as the back ends drawing beside it need them.
#pragma once

#include <SDL3/SDL.h>

// The renderer's GPU device, or null for a null renderer or one without a device. SDL 3.2 names
// it only as a renderer property; this is the one place that looks it up.
SDL_GPUDevice* platform_renderer_gpu_device(SDL_Renderer* renderer);

// Leaves the renderer's texture target and enters it again; true without a target. SDL 3.2's
// "gpu" renderer loses what was drawn into a texture target after a flush, and reads that target
// back wrongly, until the target is set again.
bool platform_renderer_reenter_target(SDL_Renderer* renderer);

// SDL_FlushRenderer that keeps a texture target's content (above).
bool platform_renderer_flush(SDL_Renderer* renderer);

// Ends a frame the renderer draws into a texture target of a window that is never shown (the
// off-screen runs): leaves the target, presents, which submits the frame's queued work to the
// device, and enters the target again. Flushing alone only records that work, so it would pile up
// frame after frame and no wait on the device would see it. A renderer without a target presents.
bool platform_renderer_submit(SDL_Renderer* renderer);
