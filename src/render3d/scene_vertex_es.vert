#version 300 es
// The scene vertex shader of the OpenGL ES back end: the same arithmetic as the SPIR-V form,
// with clip z moved to OpenGL's -1..1 range so that depths land where the other form puts them.
precision highp float;
precision highp int;

layout(location = 0) in vec3 scene_position;
layout(location = 1) in vec2 scene_texcoord;
layout(location = 2) in vec4 scene_vertex_color;
layout(location = 3) in vec3 scene_vertex_normal;

out vec2 scene_uv;
out vec4 scene_color;
out vec4 scene_normal_depth;

layout(std140, row_major) uniform Transform {
    mat4 mvp;
} Camera;

void main() {
    vec4 clip = vec4(scene_position, 1.0) * Camera.mvp;
    scene_uv = scene_texcoord;
    scene_color = scene_vertex_color;
    scene_normal_depth = vec4(scene_vertex_normal, clip.w);
    gl_Position = vec4(clip.x, clip.y, 2.0 * clip.z - clip.w, clip.w);
}
