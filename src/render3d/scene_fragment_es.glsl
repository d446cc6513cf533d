#version 300 es
// GLSL ES 3.00 form: stages meet by name, the block binding and texture unit are set by the back end.
precision highp float;
precision highp int;
#define SCENE_IN(n) in
#define SCENE_SAMPLER uniform highp sampler2D
#define SCENE_MATERIAL layout(std140)
