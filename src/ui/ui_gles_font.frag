#version 100
// The GL ES glyph pass: coverage of a distance-field glyph from its bilinearly filtered distance.
// The texture holds the field with a one-texel transparent border and is sampled nearest, so the
// filtering here is exact whatever the driver's filtering.
precision highp float;

uniform sampler2D sdf;
uniform vec4 texture_size;  // field width + 2, height + 2, field width, height
uniform vec4 style;         // scale, dilation, softness
uniform vec4 color;         // red, green, blue, alpha as 0..255

varying vec2 uv;

float sample_at(vec2 k) {
    return texture2D(sdf, (k + 1.5) / texture_size.xy).r * 255.0;
}

void main() {
    if (uv.x < -0.5 || uv.y < -0.5 || uv.x > texture_size.z + 0.5 || uv.y > texture_size.w + 0.5) discard;
    vec2 q = uv - 0.5;
    vec2 i = floor(q);
    vec2 f = fract(q);
    float v = sample_at(i) * (1.0 - f.x) * (1.0 - f.y) + sample_at(i + vec2(1.0, 0.0)) * f.x * (1.0 - f.y) +
              sample_at(i + vec2(0.0, 1.0)) * (1.0 - f.x) * f.y + sample_at(i + vec2(1.0, 1.0)) * f.x * f.y;
    if (v <= 0.0) discard;
    float distance = (v - 128.0) * (12.0 / 128.0) * style.x;
    float coverage = clamp((distance + style.y) / style.z + 0.5, 0.0, 1.0);
    float a = floor(color.a * coverage + 0.5) / 255.0;
    gl_FragColor = vec4(color.rgb * a / 255.0, a);
}
