// The scene shaders of the accelerated back ends, built and checked when the program is built:
// the vertex, fragment and hd2d fragment shaders as SPIR-V (entry point "main"; vertex uniforms
// in set 1, fragment samplers in set 2 and uniforms in set 3) and the scene pair as GLSL ES 3.00
// text. No MSL or DXIL form is authored.
#pragma once

#include <cstddef>
#include <cstdint>

extern const unsigned char orvane_scene_vertex_spirv[];
extern const unsigned int orvane_scene_vertex_spirv_len;
extern const unsigned char orvane_scene_fragment_spirv[];
extern const unsigned int orvane_scene_fragment_spirv_len;
extern const unsigned char orvane_hd2d_fragment_spirv[];
extern const unsigned int orvane_hd2d_fragment_spirv_len;
extern const char orvane_embed_scene_vertex_es[];
extern const unsigned int orvane_embed_scene_vertex_es_size;
extern const char orvane_embed_scene_fragment_es[];
extern const unsigned int orvane_embed_scene_fragment_es_size;

// Code pointer, byte size and entry point of one shader form.
struct orvane_scene_shader {
    const void* code;
    size_t size;
    const char* entry;
};

inline orvane_scene_shader orvane_scene_vertex_spirv_code() {
    return {orvane_scene_vertex_spirv, orvane_scene_vertex_spirv_len, "main"};
}
inline orvane_scene_shader orvane_scene_fragment_spirv_code() {
    return {orvane_scene_fragment_spirv, orvane_scene_fragment_spirv_len, "main"};
}
inline orvane_scene_shader orvane_hd2d_fragment_spirv_code() {
    return {orvane_hd2d_fragment_spirv, orvane_hd2d_fragment_spirv_len, "main"};
}
inline orvane_scene_shader orvane_scene_vertex_glsl() {
    return {orvane_embed_scene_vertex_es, orvane_embed_scene_vertex_es_size, "main"};
}
inline orvane_scene_shader orvane_scene_fragment_glsl() {
    return {orvane_embed_scene_fragment_es, orvane_embed_scene_fragment_es_size, "main"};
}
