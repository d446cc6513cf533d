// The scene fragment shader's body, shared by the SPIR-V and GLSL ES forms (each form's first
// lines say how its inputs and blocks are bound). It repeats the render frame's colour rules in
// 8-bit integer steps: texture matrix and offset, hand-made filtering, texel x vertex colour x base
// x tint, alpha test, additive colour, billboard light grade, lighting, fog and output alpha.
// render3d/scene_reference.cpp is the same arithmetic in C++; keep the two in step.

SCENE_IN(0) vec2 scene_uv;
SCENE_IN(1) vec4 scene_color;
SCENE_IN(2) vec4 scene_normal_depth;
layout(location = 0) out vec4 out_color;

SCENE_SAMPLER scene_texture;

SCENE_MATERIAL uniform Material {
    uint base_argb;
    uint tint_argb;
    uint cutoff_q16;
    uint alpha_mode;
    vec2 uv_offset;
    uvec2 padding;  // x: billboard light grade, y: additive colour 0x00RRGGBB
    vec4 uv_u;
    vec4 uv_v;
    vec4 light;
    vec4 lit_base;
    vec4 lit_diffuse;
    vec4 fog_color;
    vec4 fog;  // start, end, curve, filter
} material;

const float inverse_255 = 0.0039215688593685626983642578125;

uvec4 argb_bytes(uint argb) {
    return uvec4((argb >> 16u) & 255u, (argb >> 8u) & 255u, argb & 255u, argb >> 24u);
}

uvec4 to_bytes(vec4 c) {
    return uvec4(roundEven(clamp(c, 0.0, 1.0) * 255.0));
}

vec4 texel_at(vec2 s) {
    if (material.fog.w <= 0.5) return texture(scene_texture, s);
    vec2 size = vec2(textureSize(scene_texture, 0));
    vec2 p = s * size - 0.5;
    vec2 f = fract(p);
    vec2 b = (floor(p) + 0.5) / size;
    vec4 t00 = texture(scene_texture, b);
    vec4 t10 = texture(scene_texture, b + vec2(1.0 / size.x, 0.0));
    vec4 t01 = texture(scene_texture, b + vec2(0.0, 1.0 / size.y));
    vec4 t11 = texture(scene_texture, b + vec2(1.0 / size.x, 1.0 / size.y));
    if (material.fog.w < 1.5) return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
    if (f.x + f.y <= 1.0) return t00 + (t10 - t00) * f.x + (t01 - t00) * f.y;
    return t11 + (t01 - t11) * (1.0 - f.x) + (t10 - t11) * (1.0 - f.y);
}

void main() {
    vec2 s = vec2(dot(material.uv_u.xyz, vec3(scene_uv, 1.0)), dot(material.uv_v.xyz, vec3(scene_uv, 1.0))) +
             material.uv_offset;
    uvec4 c = to_bytes(texel_at(s)) * to_bytes(scene_color) / 255u;
    c = c * argb_bytes(material.base_argb) / 255u;
    c = c * argb_bytes(material.tint_argb) / 255u;
    if (material.alpha_mode == 1u && c.a * 65536u < material.cutoff_q16 * 255u) discard;
    uvec3 add = argb_bytes(material.padding.y).rgb;
    c.rgb = min(c.rgb + add, uvec3(255u));
    if (material.padding.x != 0u) {
        float g = mix(1.04, 0.78, clamp(scene_uv.y, 0.0, 1.0));
        c.rgb = uvec3(roundEven(clamp(vec3(c.rgb) * inverse_255 * g * vec3(1.03, 1.0, 0.96), 0.0, 1.0) * 255.0));
    }
    if (material.light.w > 0.5) {
        vec3 n = scene_normal_depth.xyz;
        float k = 0.0;
        if (dot(n, n) > 1e-8) {
            float d = dot(normalize(n), material.light.xyz);
            k = d > 0.0 ? d : 0.0;  // a NaN product also gives 0
        }
        vec3 factor = clamp(material.lit_base.rgb + material.lit_diffuse.rgb * k, 0.0, 1.0);
        c.rgb = uvec3(roundEven(vec3(c.rgb) * factor));
    }
    if (material.fog_color.a > 0.0) {
        float d = scene_normal_depth.w;
        float start = material.fog.x;
        float end = material.fog.y;
        float t;
        if (material.fog.z > 2.5) {
            t = clamp((1.0 / start - 1.0 / max(d, 0.0001)) / (1.0 / start - 1.0 / end), 0.0, 1.0);
        } else {
            t = clamp((d - start) / (end - start), 0.0, 1.0);
        }
        if (material.fog.z > 1.5 && material.fog.z < 2.5) {
            t = 1.0 - (1.0 - t) * (1.0 - t);
        } else if (material.fog.z > 0.5 && material.fog.z < 1.5) {
            t = t * t;
        }
        c.rgb = uvec3(roundEven(mix(vec3(c.rgb), material.fog_color.rgb * 255.0, t * material.fog_color.a)));
    }
    if (material.alpha_mode == 2u) {
        if (c.a == 0u) discard;
        out_color = vec4(c) * inverse_255;
    } else {
        out_color = vec4(vec3(c.rgb) * inverse_255, 1.0);
    }
}
