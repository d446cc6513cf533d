// Reads and checks the award ceremony's art section in one pass.
#include "pack/gp_ceremony_asset.h"

#include <cstring>

#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"

namespace {

// Tag, base image count and six settings words: 4 + 4 + 24 bytes.
constexpr uint32_t kHeadSize = 32;
constexpr uint32_t kStageFixed = 912;  // CER1 bytes besides the frames, flags and extra images
constexpr uint32_t kTailSize = 414;

// Reads little-endian values in sequence without any bounds check. Callers must compare left()
// with what they are about to read, and at must never pass size, or left() would wrap to a huge
// number.
struct cursor {
    const uint8_t* data;
    uint64_t size;
    uint64_t at;
    uint64_t left() const { return size - at; }
    uint16_t u16() {
        const uint16_t v = orvane_le16(data + at);
        at += 2;
        return v;
    }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() {
        const uint32_t v = orvane_le32(data + at);
        at += 4;
        return v;
    }
    uint8_t u8() { return data[at++]; }
    void u16s(uint16_t* out, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) out[i] = u16();
    }
};

// Compares the top byte alone in effect: 0xFF000000 passes, 0xFEFFFFFF does not.
bool opaque_colour(uint32_t c) { return c >= 0xFF000000u; }

// One length-prefixed image entry within the given size and anchor limits.
bool read_image(cursor& c, orvane_native_image* out, int32_t max_width, int32_t max_height, int32_t anchor_x,
                int32_t anchor_y) {
    if (c.left() < 4) return false;
    const uint32_t length = c.u32();
    // Checked before the image is opened, so neither the opener nor the advance below can run past
    // the section.
    if (length > c.left()) return false;
    orvane_native_image image{};
    if (!orvane_native_image_open(c.data + c.at, length, &image)) return false;
    c.at += length;
    if (image.width > max_width || image.height > max_height) return false;
    // Anchor limits are symmetric and inclusive, so a limit of 240 allows -240 to 240.
    if (image.anchor_x < -anchor_x || image.anchor_x > anchor_x) return false;
    if (image.anchor_y < -anchor_y || image.anchor_y > anchor_y) return false;
    *out = image;
    return true;
}

bool in_range(int16_t v) { return v >= -512 && v <= 512; }

// Reads the version 4 block that follows the base images. It fills the caller's working copy as it
// goes, so after a false result that copy is partly written and has to be dropped.
bool read_source_presentation(cursor& c, orvane_gp_ceremony_asset& a) {
    if (c.left() < kStageFixed || !orvane_tag_is(c.data + c.at, "CER1")) return false;
    c.at += 4;
    // Separate declarators are evaluated left to right, so the three words are read in payload
    // order.
    const uint32_t stage = c.u32(), extra = c.u32(), frames = c.u32();
    if (stage > 0xFFFF || extra < 1 || extra > ORVANE_CEREMONY_MAX_EXTRA_IMAGES || frames < 1 ||
        frames > ORVANE_CEREMONY_MAX_FRAMES)
        return false;
    // One check covers all reads up to the extra images: a flag byte per extra image, 4 bytes per
    // frame, and the fixed bytes less the 16 already read. Two extras and ten frames need 2 + 40 +
    // 896 = 938. The image entries check their own lengths.
    if (c.left() < uint64_t(extra) + 4ull * frames + kStageFixed - 16) return false;
    a.has_stage = 1;
    a.stage_course_id = static_cast<uint16_t>(stage);
    // Extra images are numbered straight after the base images, and this total is the limit for
    // every image reference checked later.
    a.image_count = static_cast<uint16_t>(ORVANE_CEREMONY_BASE_IMAGES + extra);
    a.frame_count = static_cast<uint16_t>(frames);
    for (auto& cup : a.letter_images) c.u16s(cup, ORVANE_CEREMONY_LETTERS);
    c.u16s(a.flypast_frames, 8);
    for (auto& place : a.trophy_frames) c.u16s(place, 16);
    a.unused_word = c.u16();
    a.falling_image = c.u16();
    c.u16s(a.unused_pair, 2);
    for (uint8_t& d : a.trophy_delays) d = c.u8();
    if (c.u8() != 0) return false;
    for (auto& t : a.tracks) {
        t.x = c.s16();
        t.y = c.s16();
        t.priority_offset = c.s16();
        t.first_frame = c.u16();
        t.frame_count = c.u16();
        t.initial_frame = c.u16();
        t.initial_countdown = c.u16();
        t.reserved = c.u16();
        // A track must be a non-empty run inside the frame table, and initial_frame counts from
        // the track's own start. With 10 frames, first 6 and count 4 fits, while first 7 and count
        // 4 does not. The sum is widened to 32 bits so it cannot wrap.
        if (t.reserved != 0 || t.frame_count == 0 || uint32_t(t.first_frame) + t.frame_count > frames ||
            t.initial_frame >= t.frame_count)
            return false;
    }
    // The count was bounded by ORVANE_CEREMONY_MAX_FRAMES above, so this stays inside a.frames.
    // Image numbers are checked later, once the whole block is read.
    for (uint32_t f = 0; f < frames; ++f) {
        a.frames[f].image = c.u16();
        a.frames[f].duration = c.u16();
    }
    const uint64_t tail = c.at;
    a.checked_image = c.u16();
    a.summary_podium = c.u16();
    a.summary_other = c.u16();
    if (c.u16() != 0) return false;
    c.u16s(a.sparkle, 12);
    c.u16s(a.confetti, 12);
    for (auto& s : a.podium_spots) {
        s.x = static_cast<int32_t>(c.u32());
        s.y = static_cast<int32_t>(c.u32());
        s.z = static_cast<int32_t>(c.u32());
    }
    a.shadow_image = c.u16();
    a.coin_label_image = c.u16();
    for (auto& p : a.letter_positions) {
        p.x = c.s16();
        p.y = c.s16();
        if (!in_range(p.x) || !in_range(p.y)) return false;
    }
    c.u16s(a.cup_titles, 5);
    c.u16s(a.time_glyphs, 12);
    c.u16s(a.small_places, 8);
    c.u16s(a.small_digits, 10);
    c.u16s(a.large_digits, 10);
    c.u16s(a.unlock_class_labels, 3);
    a.unlock_banner = c.u16();
    c.u16s(a.unused_tail, 32);
    c.u16s(a.palette_a, 16);
    c.u16s(a.palette_b, 16);
    // Ties the field reads above to the size that the length check relied on. Adding or resizing a
    // field without updating kTailSize makes every version 4 section fail here.
    if (c.at - tail != kTailSize) return false;
    // All the flags come before the first extra image, so the two loops cannot be merged.
    for (uint32_t i = 0; i < extra; ++i) {
        const uint8_t flag = c.u8();
        if (flag > 1) return false;
        a.darkening[ORVANE_CEREMONY_BASE_IMAGES + i] = flag;
    }
    // Extra images may be larger than the base ones: up to 512 on each side, with anchors to 512
    // either way.
    for (uint32_t i = 0; i < extra; ++i)
        if (!read_image(c, &a.images[ORVANE_CEREMONY_BASE_IMAGES + i], 512, 512, 512, 512)) return false;
    return true;
}

bool all_below(const uint16_t* values, uint32_t count, uint32_t limit) {
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] >= limit) return false;
    return true;
}

// Every image number that is not marked unused must be below image_count, so later lookups stay
// within the images that were read. It needs image_count and frame_count, and so runs after the
// block has been read.
bool ceremony_image_references_valid(const orvane_gp_ceremony_asset& a) {
    const uint32_t n = a.image_count;
    for (const auto& cup : a.letter_images)
        if (!all_below(cup, ORVANE_CEREMONY_LETTERS, n)) return false;
    for (const auto& place : a.trophy_frames)
        if (!all_below(place, 16, n)) return false;
    for (uint32_t f = 0; f < a.frame_count; ++f)
        if (a.frames[f].image >= n) return false;
    const uint16_t singles[] = {a.falling_image, a.checked_image, a.summary_podium, a.summary_other,
                                a.shadow_image, a.coin_label_image, a.unlock_banner};
    return all_below(singles, sizeof singles / sizeof singles[0], n) && all_below(a.flypast_frames, 8, n) &&
           all_below(a.sparkle, 12, n) && all_below(a.confetti, 12, n) && all_below(a.cup_titles, 5, n) &&
           all_below(a.time_glyphs, 12, n) && all_below(a.small_places, 8, n) && all_below(a.small_digits, 10, n) &&
           all_below(a.large_digits, 10, n) && all_below(a.unlock_class_labels, 3, n);
}

}  // namespace

// Returns 0 when the asset is filled, 1 for a null argument and 2 for any section that is refused.
int orvane_gp_ceremony_asset_open(const orvane_asset_pack_section* section, orvane_gp_ceremony_asset* out) {
    if (!section || !out) return 1;
    const orvane_asset_pack_section& s = *section;
    if (s.kind != ORVANE_KIND_AWARD_CEREMONY || s.content_id != ORVANE_CEREMONY_CONTENT_ID ||
        (s.version != 3 && s.version != 4) || !s.data || s.size < kHeadSize)
        return 2;
    // The tag must agree with the section's version; a version 3 section tagged GPC4 is refused.
    if (!orvane_tag_is(s.data, s.version == 3 ? "GPC3" : "GPC4")) return 2;
    // Starts past the tag. The size test above covers the count and the six words read next.
    cursor c{s.data, s.size, 4};
    if (c.u32() != ORVANE_CEREMONY_BASE_IMAGES) return 2;
    // Built aside and copied only when everything holds, so a refusal leaves out untouched.
    orvane_gp_ceremony_asset a{};
    a.entrance_ticks = c.u32();
    a.settle_ticks = c.u32();
    a.fade_ticks = c.u32();
    a.background_colour = c.u32();
    a.floor_colour = c.u32();
    a.podium_colour = c.u32();
    if (a.entrance_ticks < 1 || a.entrance_ticks > 3600 || a.settle_ticks < 1 || a.settle_ticks > 3600 ||
        a.fade_ticks < 1 || a.fade_ticks > 600)
        return 2;
    if (!opaque_colour(a.background_colour) || !opaque_colour(a.floor_colour) || !opaque_colour(a.podium_colour))
        return 2;
    for (uint32_t i = 0; i < ORVANE_CEREMONY_BASE_IMAGES; ++i)
        if (!read_image(c, &a.images[i], 240, 160, 240, 160)) return 2;
    // Final for version 3; version 4 replaces it with the total that includes the extra images.
    a.image_count = ORVANE_CEREMONY_BASE_IMAGES;
    // The order matters: the references can be judged only after the read has set the counts.
    if (s.version == 4 && (!read_source_presentation(c, a) || !ceremony_image_references_valid(a))) return 2;
    // Leftover bytes after the last image refuse the section, so its size must match its content
    // exactly.
    if (c.at != s.size) return 2;
    *out = a;
    return 0;
}
