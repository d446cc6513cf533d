/*
 * Runs one tick of contacts between up to eight drivers and the course's solid hazards and props.
 * After checking the requests it wraps each participating driver as an active body, gathers the
 * solid instances of the first request as passive bodies, orders them and hands the set to the
 * collision code. Only drivers carry a callback, so course_driver_contact settles both sides of a
 * contact: sound and push, the driver's reaction, then the hazard's. Requests share the hazard,
 * sound and voice lists, while results and the failure flag belong to one driver each.
 */
#include "race2d/course_contacts.h"

#include "base/diagnostic.h"
#include "race2d/driver_hits.h"
#include "race2d/driver_reports.h"
#include "race2d/vector_effects.h"

namespace {

constexpr uint32_t kMaxRequests = 8;

// A solid instance waiting for its place in the set.
struct pending_body {
    orvane_contact_body body;
};

template <typename T>
void fill_body(orvane_contact_body& b, const T& h, int32_t z, uint8_t radius_xy, uint8_t radius_z, uint8_t index,
               uint16_t kind, void* instance) {
    // Class 0 leaves the decision to the driver's class, and the null callback leaves the whole
    // contact to the driver's callback. The checkpoint serves as the route sector, so it must be
    // below the sector count or 127.
    b.head = {h.x_q16, h.y_q16, z, radius_xy, radius_xy, radius_z, 0, h.checkpoint, nullptr, nullptr};
    b.owner_index = index;
    b.kind = kind;
    b.instance = instance;
}

// The kind tells which type the untyped instance pointer holds. A kind without a case is read as a
// course prop, so a new hazard family needs its own case here, or its memory is read with the
// wrong layout.
uint8_t order_of(const orvane_contact_body& b) {
    switch (b.kind) {
        case ORVANE_BODY_LAVA_BUBBLE: return static_cast<const orvane_hazard_lava_bubble*>(b.instance)->order;
        case ORVANE_BODY_DOLMAR: return static_cast<const orvane_hazard_dolmar*>(b.instance)->order;
        case ORVANE_BODY_CRAB: return static_cast<const orvane_hazard_crab*>(b.instance)->order;
        case ORVANE_BODY_SEAGULL: return static_cast<const orvane_hazard_seagull*>(b.instance)->order;
        case ORVANE_BODY_CANNONBALL: return static_cast<const orvane_hazard_cannonball*>(b.instance)->order;
        case ORVANE_BODY_GULPA: return static_cast<const orvane_hazard_gulpa*>(b.instance)->order;
        case ORVANE_BODY_SNOWMAN: return static_cast<const orvane_hazard_snowman*>(b.instance)->order;
        case ORVANE_BODY_PENGUIN: return static_cast<const orvane_hazard_penguin*>(b.instance)->order;
        case ORVANE_BODY_FANTEL: return static_cast<const orvane_hazard_fantel*>(b.instance)->order;
        case ORVANE_BODY_MOUSE: return static_cast<const orvane_hazard_mouse*>(b.instance)->order;
        case ORVANE_BODY_THUNDERCLOUD: return static_cast<const orvane_hazard_thundercloud*>(b.instance)->order;
        case ORVANE_BODY_FALLING_STAR: return static_cast<const orvane_hazard_falling_star*>(b.instance)->order;
        default: return static_cast<const orvane_course_prop*>(b.instance)->order;
    }
}

uint16_t prop_kind(uint32_t code) {
    switch (code >> 16) {
        case ORVANE_PROP_TYPE_TEEPEE: return ORVANE_BODY_TEEPEE;
        case ORVANE_PROP_TYPE_ZEBBIN: return ORVANE_BODY_ZEBBIN;
        case ORVANE_PROP_TYPE_GEARNOT: return ORVANE_BODY_GEARNOT;
        case ORVANE_PROP_TYPE_LAKE_ROCK: return ORVANE_BODY_LAKE_ROCK;
        case ORVANE_PROP_TYPE_PIER_GHOST: return ORVANE_BODY_PIER_GHOST;
        default: return ORVANE_BODY_COMMON_PROP;
    }
}

// In quarter pixels: a lake rock's 4 is one pixel. Added to the driver's 10, the usual 8 gives
// contact within 18 quarters, or 4.5 pixels, on an axis.
uint8_t prop_radius_xy(uint16_t kind) { return kind == ORVANE_BODY_LAKE_ROCK ? 4 : 8; }
uint8_t prop_radius_z(uint16_t kind) {
    if (kind == ORVANE_BODY_LAKE_ROCK) return 4;
    return kind == ORVANE_BODY_PIER_GHOST ? 32 : 8;
}

// Gathers the solid instances in the family walk order. 1 done; 0 for a family count above 64
// or a 65th solid body (after its line).
struct gatherer {
    orvane_contact_body* out;
    uint32_t count;
    const orvane_course_contacts* request;
    bool overflow;

    // Must be asked before each write to out, which holds ORVANE_COLLISION_PASSIVE_MAX bodies. The
    // flag keeps the message to one line per gather.
    bool room() {
        if (count < ORVANE_COLLISION_PASSIVE_MAX) return true;
        if (!overflow)
            orvane_diagnostic_printf("course=%u mode=%s passive course actors exceed %u\n", request->course,
                                     request->mode, static_cast<unsigned>(ORVANE_COLLISION_PASSIVE_MAX));
        overflow = true;
        return false;
    }

    template <typename Family, typename Height>
    bool family(Family* f, uint16_t kind, uint8_t rxy, uint8_t rz, Height height) {
        if (f->count > ORVANE_HAZARD_FAMILY_MAX) return false;
        for (uint64_t i = 0; i < f->count; ++i) {
            auto& h = f->instances[i];
            // Bit 2 marks a solid instance. Some hazard reactions clear it, which drops the
            // instance from the next gather but not from a set already built.
            if (!(h.flags & 2)) continue;
            if (!room()) return false;
            fill_body(out[count++], h, height(h), rxy, rz, static_cast<uint8_t>(i), kind, &h);
        }
        return true;
    }
};

template <typename T>
int32_t height_of(const T& h) {
    return h.height_q16;
}

// The order of the families matters: it settles ties between equal order bytes in the later stable
// sort. out_count is written only on success, so a failed gather leaves out partly filled and the
// caller's count untouched.
bool gather(const orvane_course_contacts& r, orvane_contact_body* out, uint32_t* out_count) {
    gatherer g{out, 0, &r, false};
    const auto plain = [](const auto& h) { return height_of(h); };
    if (!g.family(r.lava_bubbles, ORVANE_BODY_LAVA_BUBBLE, 16, 16, plain)) return false;
    if (!g.family(r.dolmars, ORVANE_BODY_DOLMAR, 20, 20, plain)) return false;
    if (!g.family(r.crabs, ORVANE_BODY_CRAB, 8, 8, plain)) return false;
    if (!g.family(r.seagulls, ORVANE_BODY_SEAGULL, 8, 8, plain)) return false;
    // Cannonball radii follow the art bank.
    if (r.cannonballs->count > ORVANE_HAZARD_FAMILY_MAX) return false;
    for (uint64_t i = 0; i < r.cannonballs->count; ++i) {
        orvane_hazard_cannonball& c = r.cannonballs->instances[i];
        if (!(c.flags & 2)) continue;
        if (!g.room()) return false;
        fill_body(out[g.count++], c, c.height_q16, c.art_bank, c.art_bank, static_cast<uint8_t>(i),
                  ORVANE_BODY_CANNONBALL, &c);
    }
    if (!g.family(r.gulpas, ORVANE_BODY_GULPA, 8, 8, plain)) return false;
    // Snowmen are placed at height 0 rather than at a height of their own, so a driver more than
    // 4.5 pixels above 0 misses them.
    if (!g.family(r.snowmen, ORVANE_BODY_SNOWMAN, 8, 8, [](const orvane_hazard_snowman&) { return 0; })) return false;
    if (!g.family(r.penguins, ORVANE_BODY_PENGUIN, 8, 8, plain)) return false;
    if (!g.family(r.fantels, ORVANE_BODY_FANTEL, 36, 64, plain)) return false;
    if (r.props->count > ORVANE_COURSE_PROPS_MAX) return false;
    for (uint64_t i = 0; i < r.props->count; ++i) {
        orvane_course_prop& p = r.props->props[i];
        if (!(p.flags & ORVANE_PROP_SOLID)) continue;
        if (!g.room()) return false;
        const uint16_t kind = prop_kind(p.code);
        fill_body(out[g.count++], p, p.height_q16, prop_radius_xy(kind), prop_radius_z(kind),
                  static_cast<uint8_t>(i), kind, &p);
    }
    if (!g.family(r.mice, ORVANE_BODY_MOUSE, 8, 8, plain)) return false;
    if (!g.family(r.thunderclouds, ORVANE_BODY_THUNDERCLOUD, 32, 32, plain)) return false;
    if (!g.family(r.falling_stars, ORVANE_BODY_FALLING_STAR, 8, 8, plain)) return false;
    *out_count = g.count;
    return true;
}

bool request_valid(const orvane_course_contacts& r, const orvane_course_contacts& first) {
    if (!r.driver || !r.tables || !r.props || !r.lava_bubbles || !r.dolmars || !r.crabs || !r.seagulls ||
        !r.cannonballs || !r.gulpas || !r.snowmen || !r.mice || !r.thunderclouds || !r.falling_stars ||
        !r.penguins || !r.fantels || !r.sounds || !r.voices || !r.mode)
        return false;
    if (r.voice_character > 7 || r.sound > 1 || r.soft_spin > 1) return false;
    // Passive bodies and the sector count are taken from the first request alone, so a request
    // with other lists would have its hazards ignored. The first request is compared with itself
    // and passes.
    return r.props == first.props && r.lava_bubbles == first.lava_bubbles && r.dolmars == first.dolmars &&
           r.crabs == first.crabs && r.seagulls == first.seagulls && r.cannonballs == first.cannonballs &&
           r.gulpas == first.gulpas && r.snowmen == first.snowmen && r.mice == first.mice &&
           r.thunderclouds == first.thunderclouds && r.falling_stars == first.falling_stars &&
           r.penguins == first.penguins && r.fantels == first.fantels && r.sounds == first.sounds &&
           r.voices == first.voices && r.sector_count == first.sector_count;
}

void fixed_sound(orvane_driver* d, uint16_t sound, uint8_t flag) {
    orvane_driver_audio_request& s = d->sound_request;
    // The serial grows even when the same sound is asked for twice, so the two requests stay
    // distinct.
    s.serial += 1;
    s.sound = sound;
    s.sound2 = 0;
    s.volume = 0x0100;
    s.pitch = 0;
    s.flag = flag;
    s.flag2 = 0;
}

// 0 means that no sound is requested for this kind. The 169 of a dolmar is matched again in
// driver_reaction, so the two places must change together.
uint16_t timer_zero_sound(uint16_t kind) {
    switch (kind) {
        case ORVANE_BODY_COMMON_PROP:
        case ORVANE_BODY_DOLMAR:
        case ORVANE_BODY_GEARNOT: return 169;
        case ORVANE_BODY_GULPA:
        case ORVANE_BODY_ZEBBIN: return 0;
        case ORVANE_BODY_CRAB:
        case ORVANE_BODY_FALLING_STAR:
        case ORVANE_BODY_SNOWMAN:
        case ORVANE_BODY_MOUSE:
        case ORVANE_BODY_PENGUIN: return 373;
        case ORVANE_BODY_PIER_GHOST: return 380;
        case ORVANE_BODY_TEEPEE: return 371;
        case ORVANE_BODY_CANNONBALL: return 170;
        case ORVANE_BODY_THUNDERCLOUD: return 374;
        default: return 377;
    }
}

// The walkers that spin only a kart driving after the finish.
bool spins_after_finish(uint16_t kind) {
    return kind == ORVANE_BODY_CRAB || kind == ORVANE_BODY_LAVA_BUBBLE || kind == ORVANE_BODY_MOUSE ||
           kind == ORVANE_BODY_PENGUIN || kind == ORVANE_BODY_GEARNOT || kind == ORVANE_BODY_LAKE_ROCK;
}

void apply_push(orvane_driver* d, const orvane_object_contact& push) {
    d->kart.motion_component_x = push.push_x;
    d->kart.motion_component_y = push.push_y;
    d->position.pose_component_x = push.push_x;
    d->position.pose_component_y = push.push_y;
}

bool escape_push(orvane_driver* d, const orvane_driver_tables* t, const orvane_collision_body& other) {
    orvane_object_contact push{};
    // The 64-bit difference can't overflow, and the division drops the fraction toward zero: 16.5
    // pixels against 16 gives 0, and so does 15.5 against 16.
    const int32_t px = static_cast<int32_t>((static_cast<int64_t>(d->position.position_x_q16) - other.x) / 65536);
    const int32_t py = static_cast<int32_t>((static_cast<int64_t>(d->position.position_y_q16) - other.y) / 65536);
    if (orvane_driver_object_contact_escape(px, py, 0, 0, t->sine, t->sine_count, &push) != 0) return false;
    apply_push(d, push);
    return true;
}

bool resultant_push(orvane_driver* d, const orvane_driver_tables* t, const orvane_collision_body& other) {
    orvane_object_contact push{};
    // Works from the contact anchor, not the current position, and from the motion the kart still
    // has, so it must run before anything replaces that motion. On failure the driver is left
    // unpushed.
    if (orvane_driver_object_contact_resultant(d->contact_anchor_x, d->contact_anchor_y, other.x / 65536,
                                               other.y / 65536, d->kart.motion_component_x,
                                               d->kart.motion_component_y, d->steering.steering_angle, t->sine,
                                               t->sine_count, &push) != 0)
        return false;
    apply_push(d, push);
    return true;
}

bool add_event(orvane_course_contact_results& r, uint8_t code) {
    if (r.event_count >= ORVANE_CONTACT_EVENT_CAPACITY) return false;
    r.events[r.event_count++] = code;
    return true;
}

// The hazard's side of a contact; g the guard, s the star.
bool hazard_reaction(orvane_course_contacts* r, const orvane_contact_body& other, bool g, bool s, bool muted) {
    orvane_driver* d = r->driver;
    orvane_course_contact_results& res = r->results;
    // Runs for hopping and guarded drivers too, so the cases look at the guard themselves where it
    // matters. False comes only from a refused sound; kinds without a case are accepted without
    // effect.
    switch (other.kind) {
        case ORVANE_BODY_DOLMAR:
            orvane_dolmar_contact(static_cast<orvane_hazard_dolmar*>(other.instance), g ? 1 : 0, s ? 1 : 0,
                                  d->kart.motion_component_x, d->kart.motion_component_y);
            return true;
        case ORVANE_BODY_CRAB:
            if (!g && s) {
                auto* c = static_cast<orvane_hazard_crab*>(other.instance);
                c->timer = 32;
                // Without the solid bit, later gathers pass the crab over until the bit is set
                // again. A second driver in the same call can still meet it, because the set was
                // built earlier.
                c->flags = static_cast<uint8_t>(c->flags & ~2u);
                c->hit = 1;
            }
            return true;
        case ORVANE_BODY_PENGUIN:
            if (!g && s) {
                auto* p = static_cast<orvane_hazard_penguin*>(other.instance);
                p->timer = 32;
                p->flags = static_cast<uint8_t>(p->flags & ~2u);
                p->scale = 0xFF00;
            }
            return true;
        case ORVANE_BODY_MOUSE:
            if (!g && s) {
                auto* m = static_cast<orvane_hazard_mouse*>(other.instance);
                m->timer = 32;
                m->flags = static_cast<uint8_t>(m->flags & ~2u);
                m->scale = 0xFF00;
                m->vertical_speed = 0x30000;
            }
            return true;
        case ORVANE_BODY_LAVA_BUBBLE:
            if (!g && s) {
                auto* b = static_cast<orvane_hazard_lava_bubble*>(other.instance);
                b->state = 4;
                b->velocity_x = d->kart.motion_component_x;
                b->velocity_y = d->kart.motion_component_y;
                b->vertical_speed = 0x30000;
            }
            return true;
        case ORVANE_BODY_GULPA:
            if (!g) {
                auto* p = static_cast<orvane_hazard_gulpa*>(other.instance);
                // State 243 is left alone, yet the sound below is still asked for.
                if (p->state != 243) {
                    p->audible = r->sound;
                    p->state = s ? 240 : 16;
                }
                if (r->sound && !muted && !orvane_hazard_sound_append(r->sounds, 373)) return false;
            }
            return true;
        case ORVANE_BODY_SNOWMAN:
            if (!g) {
                auto* m = static_cast<orvane_hazard_snowman*>(other.instance);
                // Each contact moves a snowman one step: 0x15 goes to 32, and 32, being 0x20, goes
                // to 48 on the next one, even within the same call. States outside both ranges
                // stay as they are but still count as disturbed.
                if (m->state >= 0x10 && m->state <= 0x1F)
                    m->state = 32;
                else if (m->state >= 0x20 && m->state <= 0x2F)
                    m->state = 48;
                res.disturbed_objects += 1;
            }
            return true;
        case ORVANE_BODY_PIER_GHOST:
            if (!g) {
                auto* p = static_cast<orvane_course_prop*>(other.instance);
                // A star damages the ghost without counting it; a plain contact makes it vanish
                // and counts it both as disturbed and as vanished.
                if (s) {
                    orvane_course_prop_damage(p);
                } else {
                    orvane_pier_fantel_vanish(p);
                    res.disturbed_objects += 1;
                    res.vanished_pier_ghosts += 1;
                }
            }
            return true;
        case ORVANE_BODY_TEEPEE:
            if (!g) {
                orvane_teepee_hit(static_cast<orvane_course_prop*>(other.instance), r->teepee_victim_index,
                                  d->kart.motion_component_x, d->kart.motion_component_y);
                res.disturbed_objects += 1;
            }
            return true;
        case ORVANE_BODY_ZEBBIN:
        case ORVANE_BODY_GEARNOT:
            if (!g && s) orvane_course_prop_damage(static_cast<orvane_course_prop*>(other.instance));
            return true;
        case ORVANE_BODY_COMMON_PROP:
            // The guard is not asked: a star damages a common prop even when the driver is
            // guarded.
            if (s) orvane_course_prop_damage(static_cast<orvane_course_prop*>(other.instance));
            return true;
        default:
            return true;
    }
}

// The driver's side of a fresh contact without star, after the push.
bool driver_reaction(orvane_course_contacts* r, orvane_contact_body* self, const orvane_contact_body& other,
                     bool muted) {
    orvane_driver* d = r->driver;
    orvane_course_contact_results& res = r->results;
    uint32_t& flags = d->steering.steering_state_flags;
    const uint16_t kind = other.kind;
    // Collects failures without stopping, so a full event or voice list still leaves the driver
    // fully updated.
    bool ok = true;
    if (kind == ORVANE_BODY_LAVA_BUBBLE || kind == ORVANE_BODY_LAKE_ROCK) {
        d->recovery_fx_timer = 250;
        res.smoke_contacts += 1;
    }
    flags |= 0x1000u;
    d->contact_word = 0x8007;
    d->contact_timer_38 = 8;
    if (kind == ORVANE_BODY_DOLMAR) {
        const auto* block = static_cast<const orvane_hazard_dolmar*>(other.instance);
        orvane_driver_pilot_dolmar_hit(d, block->height_q16, block->vertical_speed);
        // Has to follow the call above, which is given the block's height and vertical speed and
        // may flatten the driver.
        if (d->flattened_64) {
            if (r->sound && d->sound_request.sound == 169) d->sound_request.sound2 = 164;
            res.crushes += 1;
            res.hit_weight += 8;
            if (!add_event(res, ORVANE_CONTACT_EVENT_CRUSH)) ok = false;
            if (!impact_voice(r)) ok = false;
        }
    }
    const bool after_finish = (flags & 0x2000u) != 0;
    const bool spin = kind == ORVANE_BODY_THUNDERCLOUD || kind == ORVANE_BODY_FALLING_STAR ||
                      kind == ORVANE_BODY_CANNONBALL || (spins_after_finish(kind) && after_finish);
    if (spin) {
        // The clock's low bit lands in bit 8: clock 7 adds 0x300, clock 8 adds 0x200. Because the
        // bits are ORed in, a bit 8 set earlier survives an even clock.
        d->forward.forward_flags = static_cast<uint16_t>(d->forward.forward_flags | 0x200u | ((r->clock & 1u) << 8));
        d->strong_spin_rate = ((flags & 0x8000u) || r->soft_spin) ? 0x1000 : 0x2000;
        if (kind == ORVANE_BODY_THUNDERCLOUD) d->lightning_timer = 360;
        d->recovery_flags_74 = static_cast<uint16_t>(d->recovery_flags_74 | 3u);
        res.spin_hits += 1;
        res.hit_weight += 4;
        if (!add_event(res, ORVANE_CONTACT_EVENT_SPIN)) ok = false;
        if (!impact_voice(r)) ok = false;
        if (r->sound && !muted && !orvane_hazard_sound_append(r->sounds, 162)) ok = false;
    } else if (spins_after_finish(kind) || kind < 0x1000 || kind > 0x101D) {
        // Reached without a spin: the walkers before the finish and kinds outside 0x1000 to 0x101D
        // get this flag, while the other kinds inside that range get neither.
        d->forward.forward_flags = static_cast<uint16_t>(d->forward.forward_flags | 0x1000u);
    }
    // With the timer at 8 as its class, test_pair refuses the driver's remaining pairs, so the
    // first fresh contact shuts out the others of this call.
    self->head.collision_class = d->contact_timer_38;
    // Copied last, once the new bits are in, so steering and motion see the same flags as the
    // forward state.
    d->steering.steering_response_flags = d->forward.forward_flags;
    d->motion.motion_forward_flags = d->forward.forward_flags;
    return ok;
}

}  // namespace

// A dry run of gather into a scratch array: it tells whether the solid bodies would fit and
// changes no hazard, though an overflow still prints its line. That line needs the mode string;
// driver, tables and sound lists may be null.
int orvane_course_contacts_passive_fit(const orvane_course_contacts* request) {
    if (!request || !request->props || !request->lava_bubbles || !request->dolmars || !request->crabs ||
        !request->seagulls || !request->cannonballs || !request->gulpas || !request->snowmen || !request->mice ||
        !request->thunderclouds || !request->falling_stars || !request->penguins || !request->fantels ||
        !request->mode)
        return 0;
    orvane_contact_body bodies[ORVANE_COLLISION_PASSIVE_MAX];
    uint32_t count = 0;
    return gather(*request, bodies, &count) ? 1 : 0;
}

void orvane_dolmar_contact(orvane_hazard_dolmar* dolmar, uint16_t guard, uint16_t star, int16_t push_x,
                           int16_t push_y) {
    if (!dolmar || guard != 0 || star == 0) return;
    uint8_t knocked;
    switch (dolmar->variant) {
        case 4:
        case 5: knocked = 33; break;
        case 6:
        case 9:
        case 11: knocked = 55; break;
        case 7:
        case 8:
        case 10: knocked = 37; break;
        default: knocked = 7; break;
    }
    dolmar->state = knocked;
    // A push of 100 becomes a step of 38400, and even a push of -32768 gives -12582912, a product
    // that fits in 32 bits.
    dolmar->step_x = push_x * 384;
    dolmar->step_y = push_y * 384;
    dolmar->vertical_speed = 0x24000;
    dolmar->flags = static_cast<uint8_t>(dolmar->flags & ~2u);
}

int impact_voice(orvane_course_contacts* request) {
    if (!request || !request->voices || !request->driver) return 0;
    // Flag 0x20 suppresses the voice yet counts as success. It is tested before the list, so a
    // full list is no failure then.
    if (request->listener_flags & 0x20u) return 1;
    orvane_contact_voice_list& list = *request->voices;
    if (list.count > 7) return 0;
    int32_t volume = 256;
    if (!request->sound) {
        const int64_t dx = (static_cast<int64_t>(request->driver->position.position_x_q16) - request->listener_x) / 65536;
        const int64_t dy = (static_cast<int64_t>(request->driver->position.position_y_q16) - request->listener_y) / 65536;
        const int64_t dist = dx * dx + dy * dy;
        // Fades with the squared distance in pixels: 128 pixels give 16384 / 1024 = 16 and a
        // volume of 240. From 512 pixels on the result is 0, but the floor of 64 below already
        // takes hold at about 444 pixels.
        volume = dist <= 0x3FFFF ? static_cast<int32_t>(256 - dist / 1024) : 0;
        if (volume < 64) volume = 64;
    }
    list.voices[list.count++] = {static_cast<uint16_t>(volume), request->voice_character,
                                 static_cast<uint8_t>(request->sound ? 0 : 1),
                                 static_cast<uint8_t>((request->driver->item_cue_flags_58 & 0x10u) ? 0 : 1)};
    return 1;
}

void course_driver_contact(orvane_collision_body* driver_body, orvane_collision_body* other_head, void* context) {
    auto* ctx = static_cast<orvane_course_contact_context*>(context);
    if (!ctx || !ctx->request || !driver_body || !other_head) return;
    // Works because the collision code passes the address of head, which must remain the first
    // member of orvane_contact_body.
    auto* self = reinterpret_cast<orvane_contact_body*>(driver_body);
    const auto& other = *reinterpret_cast<const orvane_contact_body*>(other_head);
    if (other.kind >= 0x2000 && other.kind <= 0x2FFF) return;
    orvane_course_contacts* r = ctx->request;
    orvane_driver* d = r->driver;
    r->results.contacts += 1;
    // These values are copied before anything is written, so the hazard's reaction still sees the
    // guard and star the contact began with, whatever the driver's reaction changes.
    const bool guarded = d->contact_guard_66 != 0;
    const bool star = d->invulnerability_timer != 0;
    const bool grounded = d->motion.hop_mode < 2;
    const uint16_t timer = d->contact_timer_38;
    const bool muted = (d->steering.steering_state_flags & 0x20u) != 0;
    const bool sound = r->sound != 0;

    if (other.kind == ORVANE_BODY_FANTEL) {
        if (!guarded && grounded && sound && !star && !muted) fixed_sound(d, 380, 0);
        // Raised on each touch, guarded, hopping or not. With no push, timer or class change, the
        // driver stays open to other contacts in this call.
        d->palette_requests = static_cast<uint16_t>(d->palette_requests | 0x8000u);
        return;
    }
    if (other.kind == ORVANE_BODY_SEAGULL) {
        if (sound && !guarded && grounded && timer < 2) {
            if (!star)
                orvane_driver_pilot_request_contact_audio(d, 385, 1);
            else if (!muted)
                fixed_sound(d, 160, 1);
        }
        if (!guarded) {
            auto* gull = static_cast<orvane_hazard_seagull*>(other.instance);
            // A star sets 240 from any state but 243; a plain contact moves a gull on only from
            // states 0 to 15, so touching it again does not restart state 16.
            if (gull->state != 243) {
                if (star)
                    gull->state = 240;
                else if ((gull->state & 0xF0u) == 0)
                    gull->state = 16;
            }
        }
        return;
    }

    // A driver with a hop_mode of 2 or more feels nothing itself, yet the hazard still reacts at
    // the end.
    if (!guarded && grounded) {
        if (star) {
            // Under a star neither the timer nor the class changes, so one driver can run through
            // several hazards in one call.
            if (sound && !muted) fixed_sound(d, 160, 1);
        } else if (timer == 0) {
            if (sound) {
                // The request has to precede driver_reaction, which looks at sound_request before
                // adding a dolmar's second sound.
                const uint16_t s = timer_zero_sound(other.kind);
                if (s) orvane_driver_pilot_request_contact_audio(d, s, 1);
            }
            bool pushed = true;
            if (other.kind == ORVANE_BODY_CANNONBALL) pushed = escape_push(d, r->tables, other.head);
            if (pushed && (other.kind == ORVANE_BODY_COMMON_PROP || other.kind == ORVANE_BODY_FALLING_STAR ||
                           other.kind == ORVANE_BODY_SNOWMAN))
                pushed = resultant_push(d, r->tables, other.head);
            if (!pushed) {
                // Skips both reactions; the walk goes on, and the failure surfaces in the return
                // value of the whole call.
                ctx->ok = 0;
                return;
            }
            if (!driver_reaction(r, self, other, muted)) ctx->ok = 0;
        } else {
            // Reached with a timer of 1: a larger value became the body's class, and test_pair
            // turned it away. Such a repeated contact pushes the driver out and renews the timer,
            // without a spin, an event or a driver sound.
            if (!escape_push(d, r->tables, other.head)) {
                ctx->ok = 0;
                return;
            }
            d->contact_word = 0x8007;
            d->steering.steering_state_flags |= 0x1000u;
            d->contact_timer_38 = 8;
            self->head.collision_class = 8;
            d->steering.steering_response_flags = d->forward.forward_flags;
            d->motion.motion_forward_flags = d->forward.forward_flags;
            // Nothing is lost by leaving: a common prop reacts to a star alone, and this branch
            // has none.
            if (other.kind == ORVANE_BODY_COMMON_PROP) return;
        }
    }
    if (!hazard_reaction(r, other, guarded, star, muted)) ctx->ok = 0;
}

int orvane_course_contacts_collide_many(orvane_course_contacts* requests, uint32_t n) {
    if (!requests || n < 1 || n > kMaxRequests) return 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!request_valid(requests[i], requests[0])) return 0;

    orvane_collision_set set{};
    // The set and the contexts hold pointers into these local arrays, so nothing may keep them
    // after the call.
    orvane_contact_body drivers[kMaxRequests];
    orvane_course_contact_context contexts[kMaxRequests];
    for (uint32_t i = 0; i < n; ++i) {
        orvane_course_contacts& r = requests[i];
        r.results = orvane_course_contact_results{};
        contexts[i] = {&r, &drivers[i], 1};
        orvane_driver* d = r.driver;
        // A driver without bit 1 takes no part, but its results are already cleared and its
        // context counts as ok.
        if (!(d->full_rules & 1)) continue;
        // The larger value becomes the class. Since passive bodies have class 0, a timer of 0 or 1
        // with a minimum no higher lets contacts through, while a timer of 8 or a minimum of 2
        // shuts them off.
        const uint16_t cls = r.minimum_class > d->contact_timer_38 ? r.minimum_class : d->contact_timer_38;
        drivers[i].head = {d->position.position_x_q16, d->position.position_y_q16, d->position.position_z_q16,
                           10, 10, 10, cls, d->rescue_route_index, course_driver_contact, &contexts[i]};
        drivers[i].owner_index = static_cast<uint8_t>(i);
        drivers[i].kind = r.sound ? ORVANE_BODY_LOCAL_KART : ORVANE_BODY_OTHER_KART;
        drivers[i].instance = d;
        if (orvane_collision_add_active(&set, &drivers[i].head) != 0) return 0;
    }

    orvane_contact_body passives[ORVANE_COLLISION_PASSIVE_MAX];
    uint32_t count = 0;
    if (!gather(requests[0], passives, &count)) return 0;
    // Stable insertion sort by the placement order byte.
    orvane_contact_body* sorted[ORVANE_COLLISION_PASSIVE_MAX];
    // The strict comparison keeps equal keys in walk order: keys 3, 1, 3 give 1, 3, 3 with the
    // first 3 still ahead. The collision code then sorts by sector, so this order decides among
    // bodies of one sector, up to that sort's own swaps.
    for (uint32_t i = 0; i < count; ++i) {
        orvane_contact_body* b = &passives[i];
        const uint8_t key = order_of(*b);
        uint32_t j = i;
        while (j > 0 && order_of(*sorted[j - 1]) > key) {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = b;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (orvane_collision_add_passive(&set, &sorted[i]->head) != 0) return 0;

    // Mode 0 refuses a sector outside the ring before any callback runs, so failing here means no
    // driver or hazard was changed.
    if (orvane_collision_collide(&set, requests[0].sector_count, 0) != 0) return 0;
    // A failed contact did not stop the walk: effects on drivers, hazards and lists remain
    // although 0 is returned.
    for (uint32_t i = 0; i < n; ++i)
        if (!contexts[i].ok) return 0;
    return 1;
}

int orvane_course_contacts_collide(orvane_course_contacts* request) {
    return orvane_course_contacts_collide_many(request, 1);
}
