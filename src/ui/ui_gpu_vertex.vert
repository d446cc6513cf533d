#version 450
// The GPU UI back end's quads: positions in pixels of its own target, mapped to clip space; each
// quad's vertices carry the number of its command, which the fragment shader looks up.
// Vertex uniform buffers of SPIR-V shaders live in set 1 under SDL's GPU API.

layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in uint a_command;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;
layout(location = 2) flat out uint v_command;

layout(std140, set = 1, binding = 0) uniform Target {
    vec4 target_size;  // width, height, 0, 0
};

void main() {
    v_color = a_color;
    v_uv = a_uv;
    v_command = a_command;
    gl_Position = vec4(a_position.x / target_size.x * 2.0 - 1.0, 1.0 - a_position.y / target_size.y * 2.0, 0.0, 1.0);
}
