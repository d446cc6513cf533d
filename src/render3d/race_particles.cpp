/*
 * Keeps the particles and tyre marks of a race in two fixed rings and turns them into render
 * instances. A step runs once per tick: it reseeds the generator from the tick, moves the
 * particles already there, then lets each valid kart record emit more. Append then reads that
 * state without changing it, so one step can be drawn at several fractions of a tick. The first
 * step also builds the textures, and until a step has succeeded append gives nothing.
 */
#include "render3d/race_particles.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t k_shade_colours[4] = {0x1C68FF, 0xFF6A00, 0xB030FF, 0xFF7A10};

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
uint32_t channel(double v) { return static_cast<uint32_t>(std::lround(clamp01(v) * 255)); }
uint32_t grey(double v) {
    const uint32_t c = channel(v);
    return 0xFF000000u | (c << 16) | (c << 8) | c;
}

// The constant is exp(-3.5), so the wide term reaches zero at r2 = 1 and the glow ends without a
// visible edge. The centre comes to about 1.67 and the corners fall below zero; callers clamp
// both.
double glow_value(double r2) { return std::exp(-3.5 * r2) - 0.030197384 + 0.7 * std::exp(-22 * r2); }

// Textures 0 to 3 are light shapes that are added, 4 to 7 are coloured shades and 8 to 11 are mark
// stages, both multiplied. The materials and meshes point into the state itself, so a built state
// must stay at its address: a copy would still point at the first one's arrays.
void build_textures(orvane_render_vfx* s) {
    constexpr uint32_t side = ORVANE_RENDER_VFX_TEXTURE_SIDE;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Texel centres on a -1 to 1 square: with side 32, x = 0 gives -0.96875 and x = 31
            // gives 0.96875. The 16 is half the side and must change with it.
            const double u = (x + 0.5) / 16 - 1, v = (y + 0.5) / 16 - 1, r2 = u * u + v * v;
            const uint32_t at = y * side + x;
            s->textures[0][at] = grey(glow_value(r2));
            s->textures[1][at] = grey(std::exp(-9 * u * u) * (1 - v * v) * (1 - v * v) + 0.5 * std::exp(-30 * r2));
            // The grain is a hash of the texel's place, so it does not draw from the state's
            // generator and is the same at each build.
            const uint32_t h = y * 0x27D4EB2Fu + x * 0x165667B1u;
            const double n = static_cast<double>((((h >> 13) ^ h) * 0x61u) & 0xFFu) / 255;
            s->textures[2][at] = grey(r2 >= 1 ? 0 : (0.78 + 0.22 * n) * (1 - r2) * (1 - r2));
            // Row 0 is the top of the upright quad, so the flame is narrow there and widens
            // downwards. Brightness rises over the first 0.8 of the height and drops to zero over
            // the last 0.2.
            const double yp = (v + 1) / 2, w = 0.7 * std::sqrt(yp) + 0.18;
            const double k = yp < 0.8 ? yp / 0.8 : (1 - yp) / 0.2;
            s->textures[3][at] = grey(std::exp(-2.5 * (u / w) * (u / w)) * std::sqrt(clamp01(k)) * 1.15);
            const double s0 = clamp01(glow_value(r2));
            for (uint32_t i = 0; i < 4; ++i) {
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const double c = ((k_shade_colours[i] >> shift) & 0xFF) / 255.0;
                    // These textures multiply what is behind them, so white means no change. At
                    // the centre, red 0x1C gives 1 - 0.85 * (1 - 28/255) = 0.243, stored as 62,
                    // while blue 0xFF stays 255: the background is pulled towards the shade
                    // colour.
                    out |= channel(1 - 0.85 * s0 * (1 - c)) << shift;
                }
                s->textures[4 + i][at] = out;
            }
            // Full strength over the middle two thirds of the width, then a ramp to nothing at
            // both edges.
            const double e = clamp01(3 * (1 - std::fabs(u)));
            for (uint32_t stage = 0; stage < 4; ++stage) {
                // The middle of a mark multiplies the ground by 0.64, 0.73, 0.82 and 0.91 for
                // stages 0 to 3, so a mark fades by changing mesh.
                const double d = 1 - 0.36 * (1 - 0.25 * stage) * e;
                s->textures[8 + stage][at] = 0xFF000000u | (channel(d) << 16) | (channel(d) << 8) | channel(1.02 * d);
            }
        }
    const double upright[4][3] = {{-0.5, 0, -0.5}, {0.5, 0, -0.5}, {0.5, 0, 0.5}, {-0.5, 0, 0.5}};
    const double upright_uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const double flat[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const double flat_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        s->upright_quad[i] = {{upright[i][0], upright[i][1], upright[i][2]}, {0, 0, 0}, upright_uv[i][0], upright_uv[i][1]};
        s->flat_quad[i] = {{flat[i][0], flat[i][1], flat[i][2]}, {0, 0, 0}, flat_uv[i][0], flat_uv[i][1]};
    }
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(s->indices, indices, sizeof indices);
    s->run = {0, 6, 0};
    for (uint32_t t = 0; t < ORVANE_RENDER_VFX_TEXTURES; ++t) {
        orvane_render_material& m = s->materials[t];
        m = {};
        m.base_argb = 0xFFFFFFFFu;
        // The CPU renderer checks runs with either of these blend flags but does not fill them.
        m.flags = (t < 4 ? ORVANE_RENDER_ADDITIVE : ORVANE_RENDER_MULTIPLY) | ORVANE_RENDER_DOUBLE_SIDED;
        m.texture.pixels = reinterpret_cast<const uint8_t*>(s->textures[t]);
        m.texture.width = ORVANE_RENDER_VFX_TEXTURE_SIDE;
        m.texture.height = ORVANE_RENDER_VFX_TEXTURE_SIDE;
        orvane_render_mesh& mesh = s->meshes[t];
        mesh = {};
        mesh.vertices = t < 8 ? s->upright_quad : s->flat_quad;
        mesh.indices = s->indices;
        mesh.materials = &m;
        mesh.runs = &s->run;
        mesh.vertex_count = 4;
        mesh.index_count = 6;
        mesh.material_count = 1;
        mesh.run_count = 1;
    }
    s->built = 1;
}

// Clears only the rings and slots; the textures, art, tick and active flag stay as they are.
void clear_rings(orvane_render_vfx* s) {
    std::memset(s->particles, 0, sizeof s->particles);
    std::memset(s->marks, 0, sizeof s->marks);
    std::memset(s->slots, 0, sizeof s->slots);
    s->next_particle = s->live_particles = 0;
    s->next_mark = s->live_marks = 0;
}

// A NaN or infinity in these three numbers fails the record. A size_scale of 0 passes, but
// size_unit must be above 0.
bool record_valid(const orvane_render_vfx_kart& k) {
    return k.valid && std::isfinite(k.size_unit) && k.size_unit > 0 && std::isfinite(k.speed_ratio) &&
           std::isfinite(k.size_scale) && k.size_scale >= 0 && k.size_scale <= 4;
}

// g must lie in 0 to 1, or a channel would spill into the next one. 0xFF8000 at 0.5 gives
// 0x804000. The top byte comes back zero, so callers set alpha themselves.
uint32_t scale_rgb(uint32_t colour, double g) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= static_cast<uint32_t>(std::lround(((colour >> shift) & 0xFF) * g)) << shift;
    return out;
}

}  // namespace

// A xorshift generator: a state of zero would stay zero for good, which is why the step never
// seeds it with 0.
uint32_t render_vfx_next(orvane_render_vfx* s) {
    uint32_t r = s->random;
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    s->random = r;
    return r;
}

// Keeps the top 24 bits, which a float holds exactly, so the largest result is 1 - 2^-24 and
// rounding cannot reach 1.
float render_vfx_uniform(orvane_render_vfx* s) { return static_cast<float>((render_vfx_next(s) >> 8) * 0x1p-24); }

float render_vfx_signed(orvane_render_vfx* s) {
    // Clearing the low bit leaves multiples of 2^-23, which a float holds exactly after the
    // subtraction; the largest result is 1 - 2^-23.
    return static_cast<float>(((render_vfx_next(s) >> 7) & ~1u) * 0x1p-24 - 1.0);
}

// When the ring is full this overwrites the oldest entry. The new particle has lifetime 0 and so
// counts as dead until the caller sets one.
orvane_render_vfx_particle* render_vfx_new_particle(orvane_render_vfx* s, uint8_t slot) {
    orvane_render_vfx_particle* p = &s->particles[s->next_particle];
    s->next_particle = (s->next_particle + 1) % ORVANE_RENDER_VFX_PARTICLES;
    // Counts ring entries filled since the last clear, not particles still alive; readers must
    // also compare age with lifetime.
    if (s->live_particles < ORVANE_RENDER_VFX_PARTICLES) ++s->live_particles;
    *p = {};
    p->axis[2] = 1;
    p->drag = 1;
    p->slot = slot;
    p->style = 0xFF;
    return p;
}

// The caller must set birth_tick, since a mark's age is measured from it and the cleared value is
// tick 0.
orvane_render_vfx_mark* render_vfx_new_mark(orvane_render_vfx* s) {
    orvane_render_vfx_mark* m = &s->marks[s->next_mark];
    s->next_mark = (s->next_mark + 1) % ORVANE_RENDER_VFX_MARKS;
    if (s->live_marks < ORVANE_RENDER_VFX_MARKS) ++s->live_marks;
    *m = {};
    return m;
}

void orvane_render_vfx_reset(orvane_render_vfx* s) {
    if (!s) return;
    clear_rings(s);
    s->active = 0;
}

void orvane_render_vfx_set_art(orvane_render_vfx* s, const orvane_mesh_fx_set* art) {
    if (!s || s->art == art) return;
    s->art = art;
    // Particles hold a style index into the art set, so those made for the old set cannot be kept.
    // The set is held by pointer and must outlive its use here.
    orvane_render_vfx_reset(s);
}

int orvane_render_vfx_step(orvane_render_vfx* s, uint32_t tick, uint32_t switches, uint8_t restart,
                           const orvane_render_vfx_kart* karts, uint32_t kart_count) {
    if (!s || (!karts && kart_count != 0)) return 0;
    if (!s->built) build_textures(s);
    if (!restart && s->active) {
        // A repeated tick changes nothing, so its karts and switches are ignored; restart forces
        // the tick to be run again.
        if (tick == s->tick) return 1;
        // Motion is only known one tick at a time, so a skip or a step back drops everything. The
        // unsigned sum lets tick 0 follow 0xFFFFFFFF.
        if (tick != s->tick + 1) clear_rings(s);
    } else {
        clear_rings(s);
    }
    s->tick = tick;
    s->switches = switches;
    s->active = 1;
    // The seed depends on the tick alone, so the draws of earlier ticks cannot affect this one.
    // Within a tick the karts share one sequence, so their order matters.
    const uint32_t seed = (tick * 0x9E3779B1u) ^ 0x9E3779B9u;
    s->random = seed == 0 ? 1 : seed;
    const float dt = ORVANE_RENDER_VFX_DT;
    // Runs before the emission, so a new particle keeps age 0 and its starting position until the
    // next step.
    for (uint32_t i = 0; i < s->live_particles; ++i) {
        orvane_render_vfx_particle& p = s->particles[i];
        if (p.age >= p.lifetime) continue;
        ++p.age;
        p.velocity[0] *= p.drag;
        p.velocity[1] *= p.drag;
        p.velocity[2] = (p.velocity[2] - p.gravity * dt) * p.drag;
        // Uses the velocity just updated. Append relies on this order to find the previous
        // position again from position and velocity.
        for (int c = 0; c < 3; ++c) p.position[c] += p.velocity[c] * dt;
    }
    const uint32_t count = kart_count < ORVANE_RENDER_VFX_KARTS ? kart_count : ORVANE_RENDER_VFX_KARTS;
    for (uint32_t k = 0; k < count; ++k) {
        if (record_valid(karts[k]))
            render_vfx_kart_emit(s, k, &karts[k], &s->slots[k]);
        else
            s->slots[k] = {};
    }
    s->size_scale = 1.0f;
    return 1;
}

// Returns how many instances were written, at most capacity. They point at meshes in the state or
// its art set, so both must outlive them. Marks come first, then shades, then the particles
// themselves, so a short array loses the last of these first.
size_t orvane_render_vfx_append(const orvane_render_vfx* s, uint32_t fraction_q16, const orvane_render_view* views,
                                size_t view_count, orvane_render_instance* out, size_t capacity) {
    if (!s || !s->active || !s->built || !out || (view_count != 0 && !views)) return 0;
    // 0 shows the previous tick's positions and 0x10000 the current ones; 0x8000 is halfway.
    const double a = (fraction_q16 < 0x10000 ? fraction_q16 : 0x10000) / 65536.0;
    const double dt = ORVANE_RENDER_VFX_DT;
    size_t n = 0;
    for (uint32_t i = 0; i < s->live_marks && n < capacity; ++i) {
        const orvane_render_vfx_mark& m = s->marks[i];
        const uint32_t age = s->tick - m.birth_tick;
        // The low four bits stand for four views, and 15 hides the mark in all of them. A slot of
        // 8 or more belongs to no kart and has no mask.
        const uint32_t hidden = m.slot < ORVANE_RENDER_VFX_KARTS ? s->slots[m.slot].hidden_views & 15 : 0;
        if (age >= ORVANE_RENDER_VFX_MARK_AGE || hidden == 15) continue;
        // Ages 0 to 149 give stage 0, 150 to 199 stage 1, 200 to 249 stage 2 and 250 to 299 stage
        // 3. The age limit keeps the mesh index at 11 or below.
        const uint32_t stage = age < 150 ? 0 : 1 + (age - 150) / 50;
        orvane_render_instance& inst = out[n++];
        inst = {};
        inst.mesh = &s->meshes[8 + stage];
        // The sideways direction, normal x direction. The flat quad runs from -1 to 1, so the half
        // width and half length scale it directly.
        const double cross[3] = {
            static_cast<double>(m.normal[1]) * m.direction[2] - static_cast<double>(m.normal[2]) * m.direction[1],
            static_cast<double>(m.normal[2]) * m.direction[0] - static_cast<double>(m.normal[0]) * m.direction[2],
            static_cast<double>(m.normal[0]) * m.direction[1] - static_cast<double>(m.normal[1]) * m.direction[0]};
        for (int r = 0; r < 3; ++r) {
            inst.transform[r][0] = cross[r] * m.half_width;
            inst.transform[r][1] = static_cast<double>(m.direction[r]) * m.half_length;
            inst.transform[r][2] = m.normal[r];
            inst.transform[r][3] = m.centre[r];
        }
        inst.tint_argb = 0xFFFFFFFFu;
        inst.hidden_views = hidden;
    }
    // Pass 0 lists the shades of built-in particles and pass 1 the particles themselves, so that
    // every shade precedes the light that would otherwise be darkened by it.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < s->live_particles; ++i) {
            if (n >= capacity) return n;
            const orvane_render_vfx_particle& p = s->particles[i];
            if (p.age >= p.lifetime) continue;
            const bool builtin = p.style == 0xFF;
            const orvane_mesh_fx_style* style = builtin ? nullptr : orvane_mesh_fx_set_style(s->art, p.style);
            if (!builtin && !style) continue;
            if (pass == 0 && (!builtin || p.shade == 0)) continue;
            uint32_t mask = 0;
            if (p.slot < ORVANE_RENDER_VFX_KARTS) {
                const orvane_render_vfx_slot& slot = s->slots[p.slot];
                // A particle for its kart's own views is hidden in the others too: own_views 1
                // with nothing hidden gives mask 14.
                mask = (p.own_views ? (slot.hidden_views | ~slot.own_views) : slot.hidden_views) & 15;
                if (mask == 15) continue;
            }
            const double t = std::fmin((p.age + a) / p.lifetime, 1.0);
            // Strength over life. At t = 0.5 a puff, which fades in over its first sixth, is at
            // about 0.41, an own-view particle is at its peak of 1, and others are at about 0.44.
            // Lifetimes under 3 ticks do not fade, as they would hardly be seen.
            double f;
            if (p.shape == 2)
                f = clamp01(6 * t) * std::pow(1 - t, 1.3);
            else if (p.own_views)
                f = std::sin(3.14159265358979323846 * t);
            else
                f = p.lifetime < 3 ? 1 : std::pow(1 - t, 1.2);
            double size = p.size * (1 + p.growth * t);
            if (size < 0.02) size = 0.02;
            double pos[3];
            // Steps back along the velocity by the part of the tick not yet reached, which blends
            // between the last two positions.
            for (int c = 0; c < 3; ++c) pos[c] = p.position[c] - static_cast<double>(p.velocity[c]) * (1 - a) * dt;
            for (size_t v = 0; v < view_count; ++v) {
                double d2 = 0;
                for (int c = 0; c < 3; ++c) d2 += (pos[c] - views[v].position[c]) * (pos[c] - views[v].position[c]);
                // Fades out close to a camera: at size 1 the strength is full from distance 3.8,
                // half at 2.8 and zero at 1.8. The views share one instance, so being near one
                // camera fades it in all of them.
                if (d2 < (size + 2.8) * (size + 2.8)) f *= clamp01((std::sqrt(d2) - (size + 0.8)) * 0.5);
            }
            if (f <= 0) continue;
            orvane_render_instance& inst = out[n++];
            inst = {};
            inst.transform[0][0] = inst.transform[1][1] = 1;
            for (int c = 0; c < 3; ++c) inst.transform[c][3] = pos[c];
            inst.hidden_views = mask;
            if (builtin) {
                // Shades 1 to 4 map to meshes 4 to 7, so a larger shade would pick a mark's mesh.
                inst.mesh = &s->meshes[pass == 0 ? p.shade + 3 : p.shape & 3];
                for (int c = 0; c < 3; ++c) inst.transform[c][2] = p.axis[c];
                if (p.shape == 1 || p.shape == 3) {
                    // A streak keeps its length, while a flame's grows with its size and has the
                    // same lower limit.
                    double length = p.length;
                    if (p.shape == 3) {
                        length = p.length * (1 + p.growth * t);
                        if (length < 0.02) length = 0.02;
                    }
                    inst.billboard = 2;
                    inst.billboard_scale[0] = inst.billboard_scale[1] = size;
                    inst.billboard_scale[2] = length;
                } else {
                    inst.billboard = 1;
                    inst.billboard_scale[0] = inst.billboard_scale[1] = inst.billboard_scale[2] = size;
                }
                // Light is added, so fading means scaling the colour towards black. A shade keeps
                // its full tint until f reaches zero.
                inst.tint_argb = pass == 0 ? 0xFFFFFFFFu : 0xFF000000u | scale_rgb(p.colour, std::fmin(f, 1.0));
            } else {
                uint32_t frame = static_cast<uint32_t>(std::floor(t * style->frame_count));
                // t can reach 1, which would give one frame too many: with 4 frames, 0.6 gives
                // frame 2 and 1.0 gives 4, held to 3.
                if (frame >= style->frame_count) frame = style->frame_count - 1;
                inst.mesh = &style->meshes[frame];
                inst.transform[2][2] = 1;
                inst.billboard = 1;
                inst.billboard_scale[0] = inst.billboard_scale[1] = inst.billboard_scale[2] = size;
                // For art styles the colour's top byte is an opacity. With 0x80FFFFFF and f = 1,
                // flag bit 0 set gives 0xFF808080, the strength in the colour; clear gives
                // 0x80FFFFFF, the strength in the alpha.
                const double g = std::fmin(f * (p.colour >> 24) / 255.0, 1.0);
                inst.tint_argb = (style->flags & 1) ? 0xFF000000u | scale_rgb(p.colour, g)
                                                    : (static_cast<uint32_t>(std::lround(g * 255)) << 24) |
                                                          (p.colour & 0xFFFFFFu);
            }
        }
    return n;
}

// Counts afresh with the same age tests as append, but without regard to hidden views. Either
// output may be null, and a null or inactive state gives zeros.
uint32_t orvane_render_vfx_counts(const orvane_render_vfx* s, uint32_t* live_particles, uint32_t* live_marks) {
    uint32_t particles = 0, marks = 0;
    if (s && s->active) {
        for (uint32_t i = 0; i < s->live_particles; ++i) particles += s->particles[i].age < s->particles[i].lifetime;
        for (uint32_t i = 0; i < s->live_marks; ++i) marks += s->tick - s->marks[i].birth_tick < ORVANE_RENDER_VFX_MARK_AGE;
    }
    if (live_particles) *live_particles = particles;
    if (live_marks) *live_marks = marks;
    return marks;
}
