/*
 * Resolves the course-wide settings held in the META row and its property span: chase camera,
 * minimap, presence filters, physics profiles and item rules. The functions read META first, walk
 * its properties with the shared property decoder and fill defaults for keys that are absent.
 * Results are built in locals and copied out on success. Item rules depend on physics profiles,
 * because boosted speeds are bounded by each profile's top speed, so the profiles are always
 * resolved first. A key that appears twice takes its last value.
 */
#include <cstddef>
#include <cstring>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "pack/asset_pack_kind.h"

using course3d::fault;

// Reads row 0 of META. A name whose offset does not lead to a proper string comes back null
// without failing the call, so callers must expect null names.
int orvane_course_3d_meta(const orvane_course_3d* c, orvane_course_3d_meta_info* out) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag("META"));
    // 104 bytes are three string offsets (12) plus 23 words (92). A longer row is accepted and its
    // tail ignored.
    if (!out || !t || t->rows == 0 || t->stride < 104) return 0;
    const uint8_t* r = t->first;
    orvane_course_3d_meta_info m{};
    m.name = course3d::string_at(c, orvane_le32(r));
    m.author = course3d::string_at(c, orvane_le32(r + 4));
    m.cup_name = course3d::string_at(c, orvane_le32(r + 8));
    uint32_t words[23];
    for (int k = 0; k < 23; ++k) words[k] = orvane_le32(r + 12 + 4 * k);
    // The 23 words land in one run of fields from modes to property_count. Adding or removing a
    // field inside that run stops the build here, before the copy could go out of step.
    static_assert(offsetof(orvane_course_3d_meta_info, property_count) + 4 - offsetof(orvane_course_3d_meta_info, modes) ==
                  sizeof words);
    std::memcpy(&m.modes, words, sizeof words);
    *out = m;
    return 1;
}

int orvane_course_3d_chase(const orvane_course_3d* c, orvane_course_3d_chase_info* out, char* message,
                           size_t message_size) {
    // Taken before validation so that a null course can still be reported, as course 0.
    const uint32_t id = c ? c->course_id : 0;
    orvane_course_3d_meta_info m;
    if (!out || !orvane_course_3d_meta(c, &m)) {
        fault(message, message_size, id, "META", 0, "invalid chase metadata");
        return 0;
    }
    orvane_course_3d_chase_info info{};
    // 0x10000 is 1.0, the scale of a course that sets none. The other fields start at zero, so a
    // fov of 0 means that the course gives none.
    info.kart_scale = 0x10000;
    bool eye = false, target = false;
    const course3d::property_tables tables = course3d::property_tables_of(c);
    for (uint32_t k = 0; k < m.property_count; ++k) {
        orvane_course_3d_property p;
        // Guards the addition against wrapping before the row is looked up. A property that does
        // not decode fails the call whatever its key, since the key cannot be relied on.
        if (m.property_first > 0xFFFFFFFFu - k || !course3d::property_in(c, tables, m.property_first + k, &p)) {
            fault(message, message_size, id, "META", k, "invalid chase property");
            return 0;
        }
        // Each key below starts so: one compare turns the others away.
        if (std::strncmp(p.key, "tova:", 5) != 0) continue;
        const int32_t v = orvane_course_3d_property_int(p);
        if (std::strcmp(p.key, "tova:kart-scale") == 0) {
            // 0x2000 / 0x10000 is 0.125 and 0x40000 / 0x10000 is 4.
            if (p.type != 1 || v < 0x2000 || v > 0x40000) {
                fault(message, message_size, id, "META", k, "tova:kart-scale must be fixed in [0.125, 4]");
                return 0;
            }
            info.kart_scale = v;
        } else if (std::strcmp(p.key, "tova:camera-fov") == 0) {
            // In 1/65536 of a turn, 1820 is about 10 degrees and 21846 about 120.
            if (p.type != 0 || v < 1820 || v > 21846) {
                fault(message, message_size, id, "META", k,
                      "tova:camera-fov must be an integer of 1820..21846 turns/65536");
                return 0;
            }
            info.fov = static_cast<uint32_t>(v);
        } else if (std::strcmp(p.key, "tova:camera-eye") == 0 || std::strcmp(p.key, "tova:camera-target") == 0) {
            // The three coordinates are split as property_fields packed them: x in the low word, y
            // in the high word and z in extra.
            const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(p.value));
            const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32));
            const int32_t z = static_cast<int32_t>(p.extra);
            if (p.type != 7 || x != 0 || y < -0x100000 || y > 0x100000 || z < 0 || z > 0x100000) {
                fault(message, message_size, id, "META", k,
                      "chase camera vectors need x 0, |y| <= 16 m and z in [0, 16] m");
                return 0;
            }
            // "tova:camera-" is 12 characters long, so index 12 is the first letter after it: 'e'
            // for eye, 't' for target. Another key let into this branch would need a new test.
            const bool is_eye = p.key[12] == 'e';
            int32_t* dst = is_eye ? info.eye : info.target;
            dst[0] = x;
            dst[1] = y;
            dst[2] = z;
            (is_eye ? eye : target) = true;
        }
    }
    // One vector without the other describes no camera, so both or neither must be given.
    if (eye != target) {
        fault(message, message_size, id, "META", 0, "tova:camera-eye and tova:camera-target come together");
        return 0;
    }
    // Negative y is behind the foot and z is height. An eye at y -0x40000, z 0x20000 with a target
    // at y 0, z 0x10000 passes: 4 m behind, 2 m up, looking slightly down. This waits until after
    // the loop because the two keys may come in either order.
    if (eye && (info.eye[1] > -0x10000 || info.target[1] < 0 || info.eye[2] < info.target[2])) {
        fault(message, message_size, id, "META", 0, "chase eye must be 1 m or more behind the foot, not below its target");
        return 0;
    }
    info.has_camera = eye ? 1 : 0;
    *out = info;
    return 1;
}

int orvane_course_3d_minimap(const orvane_course_3d* c, orvane_course_3d_minimap_info* out) {
    orvane_course_3d_meta_info m;
    // A course without a minimap texture is an ordinary 0 here, not an error with a message.
    if (!out || !orvane_course_3d_meta(c, &m) || m.minimap_texture == ORVANE_COURSE_3D_NONE) return 0;
    orvane_course_3d_minimap_info info{};
    // Paletted images are refused, so the caller gets an image without a palette.
    if (!orvane_course_3d_texture(c, m.minimap_texture, &info.image) || info.image.palette) return 0;
    if (m.property_count == 0 || !course3d::span_within(c, "PROP", m.property_first, m.property_count)) return 0;
    bool low = false, high = false;
    const course3d::property_tables tables = course3d::property_tables_of(c);
    const orvane_course_3d_table_view* prop = tables.prop;
    for (uint32_t k = 0; k < m.property_count; ++k) {
        // Only rows of integer triples can be corners: the others are passed over before their
        // decode (which keeps a row's type), as the HUD asks for the map every frame.
        const uint8_t* row = course3d::row_in(prop, m.property_first + k);
        if (row == nullptr || prop->stride != 32 || orvane_le32(row + 4) != 7) continue;
        orvane_course_3d_property p;
        // Unlike the chase settings, a row that fails to decode is skipped. It matters only if it
        // was one of the two corners, which then counts as missing.
        if (!course3d::property_in(c, tables, m.property_first + k, &p) || p.type != 7 ||
            std::strncmp(p.key, "tova:minimap-", 13) != 0)
            continue;
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(p.value));
        const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32));
        if (std::strcmp(p.key, "tova:minimap-low") == 0) {
            info.low_x = x;
            info.low_y = y;
            low = true;
        } else if (std::strcmp(p.key, "tova:minimap-high") == 0) {
            info.high_x = x;
            info.high_y = y;
            high = true;
        }
    }
    // Both corners are needed, and low must be strictly below high on each axis, so the map area
    // has a nonzero width and height to divide by.
    if (!low || !high || info.low_x >= info.high_x || info.low_y >= info.high_y) return 0;
    *out = info;
    return 1;
}

// Gives each pair of mode and engine class its own bit, four classes to a mode. Mode bit 4 is m =
// 2, so with class 2 the result is bit 4 * 2 + 2 = 10, or 0x400.
orvane_course_3d_presence_mask orvane_course_3d_presence(uint32_t mode_bit, uint32_t engine_class) {
    uint32_t m = 0;
    switch (mode_bit) {
        case 1: m = 0; break;
        case 2: m = 1; break;
        case 4: m = 2; break;
        case 8: m = 3; break;
        case 16: m = 4; break;
        // All ones stands for "no filter" and cannot clash with a real result, which has a single
        // bit set.
        default: return 0xFFFFFFFFu;
    }
    if (engine_class > 3) return 0xFFFFFFFFu;
    return uint32_t{1} << (4 * m + engine_class);
}

// Answers yes unless a readable tova:present-in says no: an unknown mode, an empty or bad span, an
// absent key or a wrong type all keep the thing present. With a value of 0xF0, mode bit 2 and
// class 1 (0x20) is present, while mode bit 1 and class 1 (0x2) is not.
int orvane_course_3d_present(const orvane_course_3d* c, uint32_t first, uint32_t count,
                             orvane_course_3d_presence_mask mask) {
    if (mask == 0xFFFFFFFFu || count == 0 || !course3d::span_within(c, "PROP", first, count)) return 1;
    bool found = false;
    orvane_course_3d_property last{};
    const course3d::property_tables tables = course3d::property_tables_of(c);
    for (uint32_t k = 0; k < count; ++k) {
        orvane_course_3d_property p;
        if (!course3d::property_in(c, tables, first + k, &p)) return 1;
        if (std::strcmp(p.key, "tova:present-in") == 0) {
            last = p;
            found = true;
        }
    }
    if (!found || last.type != 0) return 1;
    return (static_cast<uint32_t>(last.value) & mask) != 0 ? 1 : 0;
}

namespace course3d {

// Judges only the key's value. A span where the key cannot be found, for whatever reason, counts
// as valid.
bool presence_valid(const orvane_course_3d* c, uint32_t first, uint32_t count) {
    if (count == 0 || !span_within(c, "PROP", first, count)) return true;
    orvane_course_3d_property p;
    if (!orvane_course_3d_property_find(c, first, count, "tova:present-in", &p)) return true;
    const int32_t v = orvane_course_3d_property_int(p);
    // 0xFFFFF covers 20 bits, five modes times four classes. Zero is refused because it would be
    // present nowhere.
    return p.type == 0 && v >= 1 && v <= 0xFFFFF;
}

namespace {

// The profiles one call has loaded, with their top speeds: a profile named by several classes,
// the default and the item rules' speed bound is read and checked once.
struct loaded_profiles {
    // Four slots fit the three classes plus the default. Only the entries below count are set.
    uint32_t ids[4];
    int32_t top_speeds[4];
    uint32_t count = 0;

    bool load(const orvane_asset_pack* pack, uint32_t pid, int32_t* top_speed) {
        for (uint32_t i = 0; i < count; ++i)
            if (ids[i] == pid) {
                *top_speed = top_speeds[i];
                return true;
            }
        orvane_mesh_kart_rules rules;
        // A failed load is not remembered, and top_speed is left unset, so callers must test the
        // result first.
        if (!orvane_mesh_kart_rules_asset_load(pack, pid, &rules)) return false;
        // With the slots full, a further profile is still loaded and answered, just not kept.
        if (count < 4) {
            ids[count] = pid;
            top_speeds[count++] = rules.top_speed;
        }
        *top_speed = rules.top_speed;
        return true;
    }
};

int physics_profiles_loading(const orvane_course_3d* c, uint32_t out_ids[3], loaded_profiles& loaded, char* message,
                             size_t message_size) {
    const uint32_t id = c ? c->course_id : 0;
    orvane_course_3d_meta_info m;
    if (!out_ids || !orvane_course_3d_meta(c, &m)) {
        fault(message, message_size, id, "META", 0, "missing physics metadata");
        return 0;
    }
    // Each class starts with the default profile, and a class key replaces only its own entry.
    // With default 7 and only the 100cc key set to 9, the result is 7, 9, 7.
    uint32_t ids[3] = {m.default_profile, m.default_profile, m.default_profile};
    // Bounds the loop and makes property_first + k free of wrapping, both here and in
    // item_rules_loaded, which runs afterwards on the same span.
    if (m.property_count > 0x4000 || m.property_first > 0xFFFFFFFFu - m.property_count) {
        fault(message, message_size, id, "META", 0, "invalid physics property span");
        return 0;
    }
    static const char* const keys[3] = {"tova:physics-50cc", "tova:physics-100cc", "tova:physics-150cc"};
    const course3d::property_tables tables = course3d::property_tables_of(c);
    for (uint32_t k = 0; k < m.property_count; ++k) {
        orvane_course_3d_property p;
        if (!course3d::property_in(c, tables, m.property_first + k, &p)) {
            fault(message, message_size, id, "META", k, "invalid physics property");
            return 0;
        }
        // One prefix compare turns every other key away before the three class names.
        if (std::strncmp(p.key, "tova:physics-", 13) != 0) continue;
        for (uint32_t cls = 0; cls < 3; ++cls) {
            if (std::strcmp(p.key, keys[cls]) != 0) continue;
            // An asset property packs the kind in the low word and the id in the high word.
            const uint32_t kind = static_cast<uint32_t>(p.value), pid = static_cast<uint32_t>(p.value >> 32);
            // Id 0 is kept for "no profile" throughout these functions, so a key may not name it.
            if (p.type != 4 || kind != ORVANE_KIND_KART_PHYSICS_PROFILE || pid == 0 || pid == 0xFFFFFFFFu) {
                fault(message, message_size, id, "META", cls, "invalid class physics asset");
                return 0;
            }
            int32_t top_speed;
            if (!loaded.load(c->pack, pid, &top_speed)) {
                fault(message, message_size, id, "META", cls, "missing or invalid class physics profile");
                return 0;
            }
            ids[cls] = pid;
        }
    }
    // A zero default is allowed and leaves 0 in the classes that have no key. Callers that need a
    // drivable course test for it themselves.
    if (m.default_profile != 0) {
        int32_t top_speed;
        if (!loaded.load(c->pack, m.default_profile, &top_speed)) {
            fault(message, message_size, id, "META", 0, "missing or invalid physics profile");
            return 0;
        }
    }
    // Written only after the profiles have loaded, so a failure leaves out_ids untouched.
    for (int k = 0; k < 3; ++k) out_ids[k] = ids[k];
    return 1;
}

}  // namespace

int physics_profiles(const orvane_course_3d* c, uint32_t out_ids[3], char* message, size_t message_size) {
    loaded_profiles loaded;
    return physics_profiles_loading(c, out_ids, loaded, message, message_size);
}

namespace {

// The item rules named by `key` in META, each checked against the speed bound of the class
// profiles already resolved into `profiles` (loaded through `loaded`).
int item_rules_loaded(const orvane_course_3d* c, const orvane_course_3d_meta_info& m, const uint32_t profiles[3],
                      loaded_profiles& loaded, const char* key, uint32_t* out_id, char* message,
                      size_t message_size) {
    // Read without a null test: the profiles must have been resolved first, and that step refuses
    // a null course.
    const uint32_t id = c->course_id;
    // Stays 0 when the key is absent, which is a success meaning that the course names no item
    // rules.
    uint32_t found = 0;
    const course3d::property_tables tables = course3d::property_tables_of(c);
    for (uint32_t k = 0; k < m.property_count; ++k) {
        orvane_course_3d_property p;
        if (!course3d::property_in(c, tables, m.property_first + k, &p)) {
            fault(message, message_size, id, "META", k, "invalid item rule property");
            return 0;
        }
        if (std::strcmp(p.key, key) != 0) continue;
        const uint32_t kind = static_cast<uint32_t>(p.value), rid = static_cast<uint32_t>(p.value >> 32);
        if (p.type != 4 || kind != ORVANE_KIND_ITEM_ODDS_AND_RULES_3D || rid == 0 || rid == 0xFFFFFFFFu) {
            fault(message, message_size, id, "META", k, "invalid item rules asset");
            return 0;
        }
        orvane_mesh_item_rules items;
        if (!orvane_mesh_item_rules_asset_load(c->pack, rid, &items)) {
            fault(message, message_size, id, "META", k, "missing or invalid MIR1 item rules");
            return 0;
        }
        // The default is checked as well, even when each class overrides it.
        const uint32_t checked[4] = {profiles[0], profiles[1], profiles[2], m.default_profile};
        for (uint32_t pid : checked) {
            if (pid == 0) continue;
            int32_t top_speed = 0;
            const int64_t limit = int64_t{1} << 40;
            // The product is taken in 64 bits, as 32 bits could not hold values near the limit of
            // 2^40. A top speed of 2^20 with a scale of 2^17 gives 2^37 and passes; a scale of
            // 2^21 gives 2^41 and fails.
            if (!loaded.load(c->pack, pid, &top_speed) ||
                int64_t{top_speed} * items.rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE] > limit ||
                int64_t{top_speed} * items.rules[ORVANE_MESH_ITEM_STAR_SPEED_SCALE] > limit) {
                fault(message, message_size, id, "META", k, "item boost exceeds class physics speed bound");
                return 0;
            }
        }
        found = rid;
    }
    *out_id = found;
    return 1;
}

}  // namespace

int item_rules_key(const orvane_course_3d* c, const char* key, uint32_t* out_id, char* message, size_t message_size) {
    const uint32_t id = c ? c->course_id : 0;
    orvane_course_3d_meta_info m;
    if (!out_id || !key || !orvane_course_3d_meta(c, &m)) {
        fault(message, message_size, id, "META", 0, "invalid item rule metadata");
        return 0;
    }
    uint32_t profiles[3];
    loaded_profiles loaded;
    // The profiles are needed only for the speed bound, yet a bad one fails the item rules too,
    // with the physics message.
    if (!physics_profiles_loading(c, profiles, loaded, message, message_size)) return 0;
    return item_rules_loaded(c, m, profiles, loaded, key, out_id, message, message_size);
}

// Resolves both in one pass over a shared cache, so the profiles are not read a second time for
// the bound. If the item rules fail, out_ids has already been filled.
int physics_and_item_rules(const orvane_course_3d* c, uint32_t out_ids[3], uint32_t* out_items, char* message,
                           size_t message_size) {
    loaded_profiles loaded;
    if (!physics_profiles_loading(c, out_ids, loaded, message, message_size)) return 0;
    orvane_course_3d_meta_info m;
    if (!out_items || !orvane_course_3d_meta(c, &m)) {
        fault(message, message_size, c->course_id, "META", 0, "invalid item rule metadata");
        return 0;
    }
    return item_rules_loaded(c, m, out_ids, loaded, "tova:item-rules", out_items, message, message_size);
}

}  // namespace course3d

int orvane_course_3d_item_rules(const orvane_course_3d* c, uint32_t* out_id, char* message, size_t message_size) {
    return course3d::item_rules_key(c, "tova:item-rules", out_id, message, message_size);
}

int orvane_course_3d_item_rules_mode(const orvane_course_3d* c, uint32_t mode_bit, uint32_t* out_id, char* message,
                                     size_t message_size) {
    uint32_t id = 0;
    if (!course3d::item_rules_key(c, "tova:item-rules", &id, message, message_size)) return 0;
    // Mode bits 4 and 8 may use their own rules, but only on top of a base set: the vs key alone
    // is ignored. With base 7 and vs 9, mode bit 8 gives 9 and mode bit 1 gives 7.
    if (id != 0 && (mode_bit == 8 || mode_bit == 4)) {
        uint32_t vs = 0;
        if (!course3d::item_rules_key(c, "tova:item-rules-vs", &vs, message, message_size)) return 0;
        if (vs != 0) id = vs;
    }
    if (!out_id) return 0;
    *out_id = id;
    return 1;
}

int orvane_course_3d_physics_profile(const orvane_course_3d* c, uint32_t engine_class, uint32_t* out_id,
                                     char* message, size_t message_size) {
    // Fails without a message here, as a bad argument says nothing about the course. Classes are 0
    // to 2, in the order 50cc, 100cc, 150cc.
    if (engine_class > 2 || !out_id) return 0;
    uint32_t ids[3];
    if (!course3d::physics_profiles(c, ids, message, message_size)) return 0;
    orvane_course_3d_meta_info m;
    // The result needs no test, because physics_profiles has just read the same row successfully.
    orvane_course_3d_meta(c, &m);
    // Without a default profile the course is refused for each class, even one whose own key names
    // a valid profile.
    if (m.default_profile == 0) {
        fault(message, message_size, c->course_id, "META", engine_class, "preview-only physics profile");
        return 0;
    }
    *out_id = ids[engine_class];
    return 1;
}

int orvane_course_3d_has_physics_profile(const orvane_course_3d* c, uint32_t profile_id) {
    orvane_course_3d_meta_info m;
    if (profile_id == 0 || !orvane_course_3d_meta(c, &m) || m.default_profile == 0) return 0;
    // A match with the default is answered before any profile is loaded, so this path does not
    // show that the profile is valid.
    if (profile_id == m.default_profile) return 1;
    uint32_t ids[3];
    // Passes no message buffer: a course whose profiles do not resolve simply answers no.
    if (!course3d::physics_profiles(c, ids, nullptr, 0)) return 0;
    return profile_id == ids[0] || profile_id == ids[1] || profile_id == ids[2] ? 1 : 0;
}
