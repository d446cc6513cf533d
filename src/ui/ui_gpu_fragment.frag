#version 450
// The UI fragment shader: one quad per draw command; its command says what the quad shows
// and every pixel computes the same paint, coverage and rounding as the software canvas.
// Resource layout of SDL's GPU API for SPIR-V fragment shaders: samplers, then storage buffers,
// in set 2.

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(set = 2, binding = 0) uniform sampler2D ui_texture;

struct UiCommand {
    vec4 quad;
    vec4 rectangle;
    vec4 shape;
    vec4 effect;           // opacity, image flags, edge count, kind
    vec4 paint_axis;       // ax, ay, offset, stop count
    vec4 paint_positions;
    vec4 paint_colors[4];
    vec4 source;
    vec4 auxiliary;
    vec4 edges[160];
};

// Every command of the frame, found by the quad's flat command number. A storage buffer, not a
// uniform block: a driver may build a shader variant for each set of uniform values the code
// branches on (lavapipe does, and keeps every one), and these values change from frame to frame.
layout(std430, set = 2, binding = 1) readonly buffer UiCommands {
    UiCommand commands[];
};
layout(std140, set = 3, binding = 0) uniform UiDraw {
    uvec4 draw;  // x: the command
};
#define U commands[draw.x]

vec4 paint_color(vec2 p) {
    int n = clamp(int(U.paint_axis.w), 1, 4);
    float t = dot(p, U.paint_axis.xy) - U.paint_axis.z;
    if (n == 1 || t <= U.paint_positions[0]) return U.paint_colors[0];
    for (int i = 1; i < n; ++i) {
        if (t <= U.paint_positions[i]) {
            float g = U.paint_positions[i] - U.paint_positions[i - 1];
            float f = g > 0.000001 ? clamp((t - U.paint_positions[i - 1]) / g, 0.0, 1.0) : 1.0;
            return floor(mix(U.paint_colors[i - 1], U.paint_colors[i], f) + 0.5);
        }
    }
    return U.paint_colors[n - 1];
}

float round_box(vec2 q, vec2 h, float radius) {
    float r = clamp(radius, 0.0, min(h.x, h.y));
    vec2 k = abs(q) - h + r;
    return length(max(k, 0.0)) + min(max(k.x, k.y), 0.0) - r;
}

vec3 field_color(int x, int y, vec2 S, float cell, float drift, float R2) {
    vec2 a = vec2(float(x) + 0.5, float(y) + 0.5);
    float u = 0.94604236 * a.x - 0.32404301 * a.y + drift;
    float v = 0.32404301 * a.x + 0.94604236 * a.y + 0.35 * drift;
    vec2 q = vec2(u, v) / cell + 1000.0;
    vec2 f = q - trunc(q);
    float e = min(min(f.x, 1.0 - f.x), min(f.y, 1.0 - f.y)) * cell;
    float k = ((int(trunc(q.x)) + int(trunc(q.y))) & 1) != 0 ? 1.0 : 0.0;
    float checker = e < 1.0 ? 0.5 + (k - 0.5) * e : k;
    vec2 g = vec2(float(x) - 0.18 * S.x, a.y + 0.1 * S.y);
    float glow = max(0.0, 1.0 - dot(g, g) / R2);
    vec3 base = mix(vec3(52.0, 190.0, 246.0), vec3(10.0, 104.0, 206.0), float(y) / max(S.y - 1.0, 1.0));
    return floor(min(base + vec3(1.0, 0.8, 0.4) * (14.0 * checker + 34.0 * glow), 255.0));
}

vec3 column_value(int x, int hy, int ny, vec2 S, float cell, float drift, float R2) {
    return floor((3.0 * field_color(x, hy, S, cell, drift, R2) + field_color(x, ny, S, cell, drift, R2)) / 4.0);
}

vec4 menu_background(vec2 p) {
    ivec2 ip = ivec2(floor(p));
    ivec2 h = ip / 2;
    int ny = (ip.y & 1) != 0 ? h.y + 1 : max(h.y - 1, 0);
    int nx = (ip.x & 1) != 0 ? h.x + 1 : h.x - 1;
    vec2 S = ceil(U.auxiliary.xy / 2.0) + 1.0;
    float cell = U.auxiliary.z * 84.0;
    float drift = U.auxiliary.w * 26.0 * U.auxiliary.z / 2.0;
    float R = max(S.x, S.y) * 1.1;
    float R2 = R * R;
    vec3 result = column_value(h.x, h.y, ny, S, cell, drift, R2);
    if (ip.x > 0) result = floor((3.0 * result + column_value(nx, h.y, ny, S, cell, drift, R2)) / 4.0);
    return vec4(result / 255.0, 1.0);
}

void main() {
    vec2 p = U.quad.xy + v_uv * U.quad.zw;
    int kind = int(U.effect.w);
    if (kind == 10) {
        o_color = menu_background(p);
        return;
    }
    vec4 color = paint_color(p);
    float c = 1.0;
    if (kind == 1) {
        float m = -1e30;
        float feather = max(U.shape.z, 1.0);
        int count = min(int(U.effect.z), 160);
        for (int i = 0; i < count; ++i) {
            m = max(m, U.edges[i].x * p.x + U.edges[i].y * p.y - U.edges[i].z);
            if (0.5 - m / feather <= 0.0) break;  // outside: no later edge brings coverage back
        }
        c = clamp(0.5 - m / feather, 0.0, 1.0);
    } else if (kind == 2 || kind == 5) {
        vec2 h = U.rectangle.zw / 2.0;
        vec2 q = p - (U.rectangle.xy + h);
        q.x += U.shape.y * q.y;
        float d = round_box(q, h, U.shape.x);
        if (kind == 5) c = clamp(0.5 - d, 0.0, 1.0) * clamp(0.5 + d + U.shape.w, 0.0, 1.0);
        else c = clamp(0.5 - d / max(U.shape.z, 1.0), 0.0, 1.0);
    } else if (kind == 3 || kind == 4) {
        vec2 q = p - U.rectangle.xy;
        if (kind == 4) {
            float d = abs(length(q) - (U.rectangle.z - U.shape.w / 2.0)) - U.shape.w / 2.0;
            c = clamp(0.5 - d, 0.0, 1.0);
        } else {
            float k0 = length(q / U.rectangle.zw);
            float k1 = length(q / (U.rectangle.zw * U.rectangle.zw));
            float d = k1 > 0.000001 ? k0 * (k0 - 1.0) / k1 : -min(U.rectangle.z, U.rectangle.w);
            c = clamp(0.5 - d / max(U.shape.z, 1.0), 0.0, 1.0);
        }
    } else if (kind == 6 || kind == 8) {
        vec2 lo = floor(U.rectangle.xy + 0.5);
        vec2 hi = floor(U.rectangle.xy + U.rectangle.zw + 0.5);
        c = (p.x >= lo.x && p.y >= lo.y && p.x < hi.x && p.y < hi.y) ? 1.0 : 0.0;
    } else if (kind == 7) {
        vec2 l = p - U.rectangle.xy;
        vec4 texel = texture(ui_texture, U.source.xy + (l / U.rectangle.zw) * U.source.zw);
        float A = texel.a * 255.0;
        if (A <= 0.5) {
            o_color = vec4(0.0);
            return;
        }
        int flags = int(U.effect.y);
        vec3 straight = texel.rgb / texel.a * 255.0;
        vec3 rgb;
        if ((flags & 4) != 0) {
            rgb = color.rgb;
        } else {
            vec3 base = straight;
            if ((flags & 2) != 0) base = vec3(dot(vec3(0.3, 0.59, 0.11), straight) * 0.55 + 30.0);
            rgb = base * color.rgb / 255.0;
        }
        vec2 inside = clamp(l + 0.5, 0.0, 1.0) * clamp(U.rectangle.zw - l + 0.5, 0.0, 1.0);
        c = inside.x * inside.y;
        if (U.shape.x > 0.0) c *= clamp(0.5 - round_box(l - U.rectangle.zw / 2.0, U.rectangle.zw / 2.0, U.shape.x), 0.0, 1.0);
        color = vec4(floor(clamp(rgb, 0.0, 255.0)), A * color.a / 255.0);
    } else if (kind == 9) {
        float s = texture(ui_texture, (p - U.rectangle.xy) / U.rectangle.zw).r;
        c = clamp((((s * 255.0 - 128.0) * 0.09375 * U.auxiliary.x + U.auxiliary.y) / U.auxiliary.z) + 0.5, 0.0, 1.0);
    }
    float alpha = floor(clamp(color.a * clamp(U.effect.x, 0.0, 1.0) * c, 0.0, 255.0) + 0.5);
    o_color = vec4(color.rgb * alpha / (255.0 * 255.0), alpha / 255.0) * v_color;
}
