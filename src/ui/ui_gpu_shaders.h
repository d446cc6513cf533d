// The GPU UI back end's shaders as SPIR-V, compiled from GLSL and checked at build time.
#pragma once

#include <cstdint>
#include <span>

extern const unsigned char ui_gpu_fragment_spirv[];
extern const unsigned int ui_gpu_fragment_spirv_len;
extern const unsigned char ui_gpu_vertex_spirv[];
extern const unsigned int ui_gpu_vertex_spirv_len;

// The UI fragment shader (entry point "main"; in set 2 one sampler, then the commands' storage
// buffer).
inline std::span<const uint8_t> ui_gpu_fragment_code() {
    return {ui_gpu_fragment_spirv, ui_gpu_fragment_spirv_len};
}

// The GPU UI back end's vertex shader (entry point "main"; the target size in uniform set 1).
inline std::span<const uint8_t> ui_gpu_vertex_code() {
    return {ui_gpu_vertex_spirv, ui_gpu_vertex_spirv_len};
}
