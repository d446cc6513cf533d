#version 100
// The GL ES glyph pass: places the frame's glyph quads into the target rectangle.
precision highp float;

attribute vec2 position;
attribute vec2 field;

uniform vec4 projection;
uniform vec4 placement;

varying vec2 uv;

void main() {
    vec2 p = placement.xy + position * placement.zw;
    gl_Position = vec4(p * projection.xy + projection.zw, 0.0, 1.0);
    uv = field;
}
