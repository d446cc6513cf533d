/*
 * Steps the ceremony's scripted movements on integer arithmetic, one tick per call. A start
 * operation places a cell and clears its timer; the matching tick then derives position, scale and
 * angle from the new timer value. The sine table supplies the easing, and finish() ends a script
 * by putting the timer back to 0. The trophy's appearing and moving scripts share one cell and
 * timer, so the first has to finish before the second begins. Tracks and confetti keep their own
 * countdowns, and the sprite operations turn this state into what the renderer draws.
 */
#include "frontend/ceremony_motion.h"

namespace {

constexpr int32_t kPixel = 65536;

bool usable(const int32_t* sine, uint32_t length) { return sine && length >= ORVANE_CEREMONY_SINE_LENGTH; }

// The second remainder step lifts negative indices into range: -256 gives 768, where a plain %
// would read before the table.
int32_t sine_at(const int32_t* sine, int64_t index) { return sine[((index % 1024) + 1024) % 1024]; }

// floor(a / 65536) for any sign.
int32_t floor16(int64_t a) { return static_cast<int32_t>(a >> 16); }

void place_cell(orvane_ceremony_cell& c, int32_t x, int32_t y, uint16_t scale) {
    c = orvane_ceremony_cell{};
    c.x = x * kPixel;
    c.y = y * kPixel;
    c.scale_x = c.scale_y = scale;
    c.home_x = static_cast<int16_t>(x);
    c.home_y = static_cast<int16_t>(y);
    c.visible = 1;
}

// Position, scale and angle stay as the last running tick left them. With the timer at 0, one more
// tick call would play the script again from its first step.
int finish(orvane_ceremony_cell& c) {
    c.timer = 0;
    return 1;
}

// A linear congruential step that wraps at 32 bits; the result is 15 bits wide, 0 to 32767.
uint32_t next_random(uint32_t& s) {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
}

}  // namespace

// Expects a table already checked by usable(). Angle 16384 gives j = 256 and sine[0]; angle 32768
// reads as -32768, so j = -512 and sine[768], the table's lowest point.
int32_t ceremony_cos16(const int32_t* sine, uint16_t angle) {
    const int32_t j = static_cast<int16_t>(angle) / 64;
    return sine_at(sine, 256 - j);
}

void orvane_ceremony_motion_reset(orvane_ceremony_motion* motion) {
    if (motion) *motion = orvane_ceremony_motion{};
}

void orvane_ceremony_zoom_start(orvane_ceremony_motion* motion, int final_form) {
    if (!motion) return;
    // Scale 0 means hidden to orvane_ceremony_cell_sprite, so the portrait stays unseen until the
    // first tick gives it a size.
    place_cell(motion->zoom, 112, 52, final_form ? 0x100 : 0);
}

int orvane_ceremony_zoom_tick(orvane_ceremony_motion* motion, const int32_t* sine, uint32_t length) {
    if (!motion || !usable(sine, length)) return -1;
    orvane_ceremony_cell& c = motion->zoom;
    const int32_t t = c.timer + 1;
    if (t > 64) return finish(c);
    // Runs from 1516 at t = 1 to 256 at t = 64, so the picture grows from about a sixth to its
    // natural size.
    c.scale_x = c.scale_y = static_cast<uint16_t>(1536 - 20 * t);
    // At t = 64 the sine is 32768, and 32768 * 768 >> 7 is 0x30000: three whole turns, which the
    // mask reduces to 0, so the portrait ends upright.
    c.angle = static_cast<uint16_t>((static_cast<uint32_t>(sine_at(sine, 4 * t) * 768) >> 7) & 0xFF00);
    c.timer = static_cast<int16_t>(t);
    return 0;
}

void orvane_ceremony_flypast_start(orvane_ceremony_motion* motion) {
    if (!motion) return;
    place_cell(motion->flypast, 0, 210, 0x100);
    motion->flypast_frame = 0;
    motion->flypast_frame_tick = 0;
}

int orvane_ceremony_flypast_tick(orvane_ceremony_motion* motion, const int32_t* sine, uint32_t length) {
    if (!motion || !usable(sine, length)) return -1;
    orvane_ceremony_cell& c = motion->flypast;
    const int32_t t = c.timer + 1;
    if (t > 200) return finish(c);
    // p eases from 0 to 65536 over all 200 ticks, while q reaches 65536 at t = 100 and is back at
    // 0 by t = 200.
    const int64_t p = 32768 - ceremony_cos16(sine, static_cast<uint16_t>(32768 * t / 200));
    const int64_t q = 32768 - ceremony_cos16(sine, static_cast<uint16_t>(32768 * t / 100));
    // Hence x runs from 280 to -50, y rises from 70 to 20 and returns, and the angle swings from
    // 4096 to -4096, stored modulo 65536.
    c.x = (280 + floor16(-330 * p)) * kPixel;
    c.y = (70 + floor16(-50 * q)) * kPixel;
    c.scale_x = c.scale_y = static_cast<uint16_t>(176 + floor16(-16 * q));
    c.angle = static_cast<uint16_t>(4096 + floor16(-8192 * p));
    c.timer = static_cast<int16_t>(t);
    return 0;
}

void orvane_ceremony_flypast_animation_tick(orvane_ceremony_motion* motion) {
    if (!motion) return;
    // Each picture lasts seven ticks, so the eight of them loop in 56.
    if (++motion->flypast_frame_tick > 6) {
        motion->flypast_frame_tick = 0;
        motion->flypast_frame = static_cast<uint8_t>((motion->flypast_frame + 1) % 8);
    }
}

int orvane_ceremony_trophy_start(orvane_ceremony_motion* motion, uint32_t place, int final_form) {
    // The place indexes three-entry tables, but the final form uses a fixed position and so
    // accepts any place.
    if (!motion || (!final_form && place > 2)) return 0;
    static const int32_t kX[3] = {120, 88, 152}, kY[3] = {32, 40, 48};
    if (final_form) place_cell(motion->trophy, 24, 24, 0x100);
    else place_cell(motion->trophy, kX[place], kY[place], 0);
    motion->sparkle_frame = 0;
    motion->trophy_frame = 0;
    motion->trophy_frame_tick = 0;
    // Restarting the generator at 0 with each particle inactive makes the same burst come out
    // after every start.
    motion->confetti_random = 0;
    for (auto& particle : motion->confetti) particle.active = 0;
    return 1;
}

int orvane_ceremony_trophy_appear_tick(orvane_ceremony_motion* motion) {
    if (!motion) return -1;
    orvane_ceremony_cell& c = motion->trophy;
    const int32_t t = c.timer + 1;
    if (t > 32) return finish(c);
    // The divisor is the size in percent: 4 at t = 1 gives scale 6400, and 100 at t = 32 gives
    // 256.
    c.scale_x = c.scale_y = static_cast<uint16_t>(25600 / (99 * t / 32 + 1));
    c.timer = static_cast<int16_t>(t);
    return 0;
}

int orvane_ceremony_trophy_move_tick(orvane_ceremony_motion* motion, const int32_t* sine, uint32_t length) {
    if (!motion || !usable(sine, length)) return -1;
    orvane_ceremony_cell& c = motion->trophy;
    const int32_t t = c.timer + 1;
    if (t > 128) return finish(c);
    const int64_t w = 32768 - sine_at(sine, 256 - 4 * t);
    // w eases from 0 to 65536, carrying the cell from its home to (24, 24), the final form's
    // place. From home x = 88, t = 64 has w = 32768 and x = 56.
    c.x = (c.home_x + static_cast<int32_t>((24 - c.home_x) * w / 65536)) * kPixel;
    c.y = (c.home_y + static_cast<int32_t>((24 - c.home_y) * w / 65536)) * kPixel;
    // This wave runs twice as fast: the scale dips to 208 at t = 64, drawing the trophy larger,
    // and is 256 again at t = 128.
    c.scale_x = c.scale_y = static_cast<uint16_t>(256 + floor16(-48 * int64_t(32768 - sine_at(sine, 256 - 8 * t))));
    c.timer = static_cast<int16_t>(t);
    return 0;
}

void orvane_ceremony_confetti_tick(orvane_ceremony_motion* motion) {
    if (!motion) return;
    const orvane_ceremony_cell& trophy = motion->trophy;
    for (orvane_ceremony_particle& p : motion->confetti) {
        if (!p.active) {
            // The three draws are made in this order; swapping them or adding one changes every
            // later particle.
            const uint32_t r1 = next_random(motion->confetti_random), r2 = next_random(motion->confetti_random),
                           r3 = next_random(motion->confetti_random);
            const int32_t dx = 150 - static_cast<int32_t>(r1 % 301);
            const int32_t g = static_cast<int32_t>(r2 % 101);
            const int32_t n = 64 + static_cast<int32_t>(r3 % 33);
            p.target_x = trophy.x + dx * kPixel;
            p.target_y = trophy.y + (100 + g) * kPixel;
            p.velocity_x = dx * kPixel / n;
            // Solves the launch speed for a fall of 100 + g pixels in n ticks under the 0x2000
            // gravity below; 0xC80000 is twice 100 pixels in 16.16. With n at least 64 and g at
            // most 100 the difference stays positive. For n = 64 and g = 0 it is 20447232, and
            // dividing by 128 gives 159744, about 2.44 pixels a tick upward.
            const uint32_t rise = static_cast<uint32_t>(n * n * 8192 - (g * 131072 + 0xC80000));
            p.velocity_y = -static_cast<int32_t>(rise / static_cast<uint32_t>(2 * n));
            p.x = trophy.x;
            p.y = trophy.y;
            p.life = static_cast<int8_t>(n);
            p.active = 1;
        }
        p.x += p.velocity_x;
        p.y += p.velocity_y;
        p.velocity_y += 0x2000;
        p.life = static_cast<int8_t>(p.life - 1);
        // The life passes below 0 after n + 1 steps, slightly off the solved path, so the particle
        // is snapped to its target. It rests there until the next tick relaunches it from the
        // trophy.
        if (p.life < 0) {
            p.x = p.target_x;
            p.y = p.target_y;
            p.active = 0;
        }
    }
}

void orvane_ceremony_trophy_animation_tick(orvane_ceremony_motion* motion) {
    if (!motion) return;
    // A trophy of scale 0 has not appeared yet, so confetti and sparkle rotation wait; the picture
    // counters below run regardless.
    if (motion->trophy.scale_x != 0 || motion->trophy.scale_y != 0) {
        orvane_ceremony_confetti_tick(motion);
        motion->sparkle_angle = static_cast<uint16_t>(motion->sparkle_angle + 0x400);
    }
    if (++motion->trophy_frame_tick > 8) {
        motion->trophy_frame_tick = 0;
        motion->trophy_frame = static_cast<uint8_t>((motion->trophy_frame + 1) % 16);
    }
    motion->sparkle_frame = static_cast<uint8_t>((motion->sparkle_frame + 1) % 12);
}

void orvane_ceremony_loser_start(orvane_ceremony_motion* motion) {
    if (!motion) return;
    place_cell(motion->drop, 120, -38, 0x100);
    motion->shadow_size = 0;
}

int orvane_ceremony_loser_tick(orvane_ceremony_motion* motion, int32_t y, uint16_t* cue) {
    if (!motion || !cue) return -1;
    *cue = 0;
    orvane_ceremony_cell& c = motion->drop;
    const int32_t t = c.timer + 1;
    if (t > 64) return finish(c);
    c.y = y * kPixel;
    // Tested before the timer is stored, so the cue falls on ticks 24, 40 and 48.
    if (c.timer == 23 || c.timer == 39 || c.timer == 47) *cue = 175;
    c.timer = static_cast<int16_t>(t);
    return 0;
}

void orvane_ceremony_loser_shadow_tick(orvane_ceremony_motion* motion) {
    // At height 122 the shadow is left alone. Elsewhere it grows by 2 a call while the drop's
    // timer is 0, reaching 200 after 100 calls from 0.
    if (!motion || motion->drop.y == 122 * kPixel) return;
    if (motion->drop.timer == 0 && motion->shadow_size < 200)
        motion->shadow_size = static_cast<uint16_t>(motion->shadow_size + 2 > 200 ? 200 : motion->shadow_size + 2);
}

bool tracks_valid(const orvane_ceremony_track_descriptor* descriptors, const orvane_ceremony_track_frame* frames,
                  uint32_t frame_count) {
    if (!descriptors || !frames || frame_count > ORVANE_CEREMONY_MAX_FRAMES) return false;
    // Countdowns are signed and a negative one means "next frame", so a duration with its top bit
    // set is refused.
    for (uint32_t f = 0; f < frame_count; ++f)
        if (static_cast<int16_t>(frames[f].duration) < 0) return false;
    for (uint32_t i = 0; i < ORVANE_CEREMONY_TRACKS; ++i) {
        const orvane_ceremony_track_descriptor& d = descriptors[i];
        if (d.frame_count == 0 || uint32_t(d.first_frame) + d.frame_count > frame_count ||
            d.initial_frame >= d.frame_count)
            return false;
    }
    return true;
}

int orvane_ceremony_tracks_start(orvane_ceremony_motion* motion, const orvane_ceremony_track_descriptor* descriptors,
                                 const orvane_ceremony_track_frame* frames, uint32_t frame_count, int lowered) {
    if (!motion || !tracks_valid(descriptors, frames, frame_count)) return 0;
    for (uint32_t i = 0; i < ORVANE_CEREMONY_TRACKS; ++i) {
        const orvane_ceremony_track_descriptor& d = descriptors[i];
        orvane_ceremony_track& t = motion->tracks[i];
        t.x = d.x * kPixel;
        t.y = (d.y + (lowered ? 128 : 0)) * kPixel;
        t.frame = d.initial_frame;
        t.countdown = static_cast<int16_t>(d.initial_countdown);
        t.priority_offset = d.priority_offset;
    }
    // 256 ticks of half a pixel undo exactly the 128 pixels added above.
    motion->track_rise = static_cast<int16_t>(lowered ? 256 : 0);
    return 1;
}

int orvane_ceremony_tracks_tick(orvane_ceremony_motion* motion, const orvane_ceremony_track_descriptor* descriptors,
                                const orvane_ceremony_track_frame* frames, uint32_t frame_count) {
    if (!motion || !tracks_valid(descriptors, frames, frame_count)) return 0;
    const bool rising = motion->track_rise > 0;
    if (rising) --motion->track_rise;
    for (uint32_t i = 0; i < ORVANE_CEREMONY_TRACKS; ++i) {
        const orvane_ceremony_track_descriptor& d = descriptors[i];
        orvane_ceremony_track& t = motion->tracks[i];
        // Catches descriptors that do not match the running state. Tracks before this one have
        // already advanced when 0 is returned.
        if (t.frame >= d.frame_count) return 0;
        if (rising) t.y -= kPixel / 2;
        t.countdown = static_cast<int16_t>(t.countdown - 1);
        // A frame is shown for its duration plus one tick, since the countdown has to pass below
        // 0; duration 0 lasts one tick.
        if (t.countdown < 0) {
            t.frame = static_cast<uint16_t>((t.frame + 1) % d.frame_count);
            t.countdown = static_cast<int16_t>(frames[d.first_frame + t.frame].duration);
        }
    }
    return 1;
}

int orvane_ceremony_track_sprites(const orvane_ceremony_motion* motion,
                                  const orvane_ceremony_track_descriptor* descriptors,
                                  const orvane_ceremony_track_frame* frames, uint32_t frame_count,
                                  uint16_t priority_base, int16_t road_line, orvane_ceremony_sprite out[8]) {
    if (!motion || !out || !tracks_valid(descriptors, frames, frame_count)) return 0;
    for (uint32_t i = 0; i < ORVANE_CEREMONY_TRACKS; ++i) {
        const orvane_ceremony_track_descriptor& d = descriptors[i];
        const orvane_ceremony_track& t = motion->tracks[i];
        if (t.frame >= d.frame_count) return 0;
        orvane_ceremony_sprite& s = out[i];
        s = orvane_ceremony_sprite{};
        s.image = frames[d.first_frame + t.frame].image;
        s.x = t.x;
        // The tracks follow the road line, with 73 as the neutral value, once the rise is over;
        // until then the line is ignored.
        s.y = t.y + (motion->track_rise == 0 ? (road_line - 73) * kPixel : 0);
        s.scale_x = s.scale_y = 0x100;
        s.priority = static_cast<uint16_t>(priority_base + t.priority_offset);
        s.track = 1;
        s.visible = s.y < 224 * kPixel ? 1 : 0;
    }
    return 1;
}

void orvane_ceremony_cell_sprite(orvane_ceremony_sprite* out, const orvane_ceremony_cell* cell, uint16_t image,
                                 uint8_t flag) {
    if (!out || !cell) return;
    *out = orvane_ceremony_sprite{};
    out->image = image;
    out->x = cell->x;
    out->y = cell->y;
    out->scale_x = cell->scale_x;
    out->scale_y = cell->scale_y;
    out->angle = cell->angle;
    out->track = flag;
    out->visible = cell->visible && (cell->scale_x != 0 || cell->scale_y != 0) ? 1 : 0;
}
