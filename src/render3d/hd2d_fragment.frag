#version 450
// The hd2d finishing pass over one view: tilt-shift depth of field and bloom, ambient occlusion,
// distance haze and a colour grade, in that order, reading the scene's colour and depth. Every
// read is clamped inside the view so that no view takes pixels of its neighbour.
// SDL's GPU API puts fragment samplers in set 2 and uniform buffers in set 3.

layout(location = 0) in vec2 scene_uv;
layout(location = 1) in vec4 scene_color_in;
layout(location = 2) in vec4 scene_normal_depth;
layout(location = 0) out vec4 out_color;

layout(set = 2, binding = 0) uniform sampler2D scene_color;
layout(set = 2, binding = 1) uniform sampler2D scene_depth;

layout(std140, set = 3, binding = 0) uniform Finish {
    vec4 pane;        // view x, y, width, height in target pixels
    vec4 target;      // 1 / width, 1 / height, near, far
    vec4 effects;     // depth of field, bloom, ambient occlusion, grade
    vec4 atmosphere;  // haze switch, sky red, green, blue
} finish;

vec2 inside(vec2 p) {
    vec2 low = finish.pane.xy + 0.5;
    vec2 high = finish.pane.xy + finish.pane.zw - 0.5;
    return clamp(p, low, high) * finish.target.xy;
}

vec3 colour_at(vec2 p) {
    return textureLod(scene_color, inside(p), 0.0).rgb;
}

float depth_at(vec2 p) {
    float s = textureLod(scene_depth, inside(p), 0.0).r;
    float near = finish.target.z;
    float far = finish.target.w;
    return near * far / max(far - s * (far - near), 0.0001);
}

void main() {
    vec2 p = gl_FragCoord.xy;
    vec2 q = (p - finish.pane.xy) / finish.pane.zw;
    vec3 c = colour_at(p);
    float z = depth_at(p);
    float far = finish.target.w;
    if (finish.effects.x + finish.effects.y > 0.0) {
        vec3 b = max(c - 0.65, 0.0);
        vec3 t = c;
        float reach = max(finish.pane.w * 0.012, 1.0);
        for (int i = 0; i < 12; ++i) {
            float a = float(i) * 2.3999631;
            float r = sqrt((float(i) + 0.5) / 12.0) * reach;
            vec3 x = colour_at(p + r * vec2(cos(a), sin(a)));
            b += max(x - 0.65, 0.0);
            t += x;
        }
        vec3 blur = t / 13.0;
        float w = finish.effects.x * max(smoothstep(0.82, 1.0, q.y) * 0.45,
                                         (1.0 - smoothstep(0.32, 0.60, q.y)) * smoothstep(18.0, 100.0, z));
        c = mix(c, blur, w) + b * finish.effects.y * 0.0423077;
    }
    if (finish.effects.z > 0.0 && z < 0.95 * far) {
        float o = 0.0;
        float reach = max(finish.pane.w * 0.004, 1.0);
        for (int k = 0; k < 8; ++k) {
            float a = float(k) * 0.78539816;
            float d = z - depth_at(p + reach * vec2(cos(a), sin(a)));
            o += smoothstep(0.04, 0.25, d) * (1.0 - smoothstep(0.5, 2.5, d));
        }
        c = c * (1.0 - o * 0.0275);
    }
    if (finish.atmosphere.x > 0.0 && z < 0.95 * far) {
        vec3 h = mix(finish.atmosphere.yzw, vec3(0.76, 0.82, 0.88), 0.45);
        c = mix(c, h, (1.0 - exp(-0.003 * z)) * 0.32);
    }
    if (finish.effects.w > 0.0) {
        float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
        c = (mix(vec3(l), c, 1.12) - 0.5) * 1.06 + 0.5 + vec3(-0.012, 0.004, 0.022) * (1.0 - l) +
            vec3(0.028, 0.012, -0.014) * l;
    }
    out_color = vec4(clamp(c, 0.0, 1.0), 1.0);
}
