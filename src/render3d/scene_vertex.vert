#version 450
// The scene vertex shader of the SDL GPU back end: the clip matrix of the instance in the view,
// the vertex's texture coordinates and colour, and (normal, camera depth) for lighting and fog.
// SDL's GPU API puts vertex uniform buffers of SPIR-V shaders in set 1.

layout(location = 0) in vec3 scene_position;
layout(location = 1) in vec2 scene_texcoord;
layout(location = 2) in vec4 scene_vertex_color;
layout(location = 3) in vec3 scene_vertex_normal;

layout(location = 0) out vec2 scene_uv;
layout(location = 1) out vec4 scene_color;
layout(location = 2) out vec4 scene_normal_depth;

// The 64 bytes hold four columns; read row-major, the row vector times the matrix is the same
// product as the column matrix times the column vector.
layout(std140, row_major, set = 1, binding = 0) uniform Transform {
    mat4 mvp;
} Camera;

void main() {
    vec4 clip = vec4(scene_position, 1.0) * Camera.mvp;
    scene_uv = scene_texcoord;
    scene_color = scene_vertex_color;
    scene_normal_depth = vec4(scene_vertex_normal, clip.w);
    gl_Position = clip;
}
