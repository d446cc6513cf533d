/*
 * Builds a course prop from its placement values by looking its type up in a fixed table. The
 * table supplies the accepted variants, the starting flags and the art frame limit, and a switch
 * then adds the values that depend on the type.
 */
#include "pack/course_prop.h"

#include <cstring>

namespace {

struct prop_type_rule {
    uint16_t type;
    uint16_t variant_count;  // variants 0 .. count - 1 are accepted
    uint8_t flags;
    uint8_t art_frame_limit;  // the art frame must stay below this
};

constexpr uint8_t kShown = ORVANE_PROP_SHOWN;
constexpr uint8_t kShownSolid = ORVANE_PROP_SHOWN | ORVANE_PROP_SOLID;

// A type missing here is refused. Type 162 starts with no flags, so it is neither shown nor solid
// at first.
constexpr prop_type_rule kPropTypes[] = {
    {1, 2, kShown, 64},
    {2, 1, kShown, 64},
    {3, 1, kShownSolid, 54},
    {4, 1, kShown, 64},
    {5, 3, kShown, 64},
    {6, 2, kShown, 64},
    {7, 1, kShown, 64},
    {8, 1, kShownSolid, 64},
    {9, 1, kShownSolid, 64},
    {10, 8, kShown, 64},
    {11, 2, kShown, 64},
    {12, 12, kShown, 64},
    {14, 1, kShown, 64},
    {133, 1, kShown, 64},
    {134, 1, kShown, 64},
    {140, 1, kShown, 64},
    {144, 1, kShown, 64},
    {152, 2, kShown, 64},
    {154, 1, kShown, 64},
    {155, 1, kShown, 64},
    {160, 1, kShownSolid, 63},
    {161, 2, kShownSolid, 61},
    {162, 4, 0, 60},
    {163, 1, kShownSolid, 64},
};

const prop_type_rule* find_type(uint16_t type) {
    for (const prop_type_rule& r : kPropTypes)
        if (r.type == type) return &r;
    return nullptr;
}

}  // namespace

int orvane_course_prop_init(orvane_course_prop* prop, int32_t x_q16, int32_t y_q16, uint32_t code, uint16_t scale,
                            uint8_t art_frame) {
    if (prop == nullptr) return 0;
    const uint16_t type = static_cast<uint16_t>(code >> 16);
    const uint16_t variant = static_cast<uint16_t>(code & 0xFFFFu);
    const prop_type_rule* rule = find_type(type);
    // This check also bounds the index into kRockPeriods below: type 162 accepts variants 0 to 3.
    if (rule == nullptr || variant >= rule->variant_count) return 0;
    if (scale == 0 || scale > 256) return 0;
    if (art_frame >= rule->art_frame_limit) return 0;
    if (x_q16 < 0 || x_q16 > ORVANE_COURSE_PROP_MAX_COORD || y_q16 < 0 || y_q16 > ORVANE_COURSE_PROP_MAX_COORD)
        return 0;

    // Building a zeroed local keeps the caller's prop untouched until every check has passed, and
    // clears the fields of other prop kinds.
    orvane_course_prop p{};
    p.x_q16 = x_q16;
    p.y_q16 = y_q16;
    p.code = code;
    // In 16.16 pixels 0x80000 is 8, so a sinking prop starts 8 pixels down and a pier ghost 8 up.
    p.height_q16 = type == ORVANE_PROP_TYPE_SINKING ? -0x80000 : 0;
    p.scale = static_cast<int16_t>(scale);
    p.vertical_scale = static_cast<int16_t>(scale);
    p.flags = rule->flags;
    p.art_frame = art_frame;
    switch (type) {
        case ORVANE_PROP_TYPE_PIER_GHOST:
            p.height_q16 = 0x80000;
            break;
        case ORVANE_PROP_TYPE_GEARNOT:
            // Code 0x00A10001 is type 161, variant 1, and gets -0x8000. mirror_props depends on
            // this pairing of variant and sign.
            p.walk_speed = variant == 1 ? -0x8000 : 0x8000;
            break;
        case ORVANE_PROP_TYPE_LAKE_ROCK: {
            static constexpr int16_t kRockPeriods[4] = {112, 128, 144, 160};
            p.rock_home_x = x_q16;
            p.rock_home_y = y_q16;
            p.rock_period = kRockPeriods[variant];
            break;
        }
        default:
            break;
    }
    *prop = p;
    return 1;
}
