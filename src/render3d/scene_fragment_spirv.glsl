#version 450
// SPIR-V form: SDL's GPU API puts fragment samplers in set 2 and uniform buffers in set 3.
#define SCENE_IN(n) layout(location = n) in
#define SCENE_SAMPLER layout(set = 2, binding = 0) uniform sampler2D
#define SCENE_MATERIAL layout(std140, set = 3, binding = 0)
