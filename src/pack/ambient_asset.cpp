/*
 * Decodes the ambient animation of a course from a pack section and prepares its starting colours.
 * build_view checks the binary tables, copies them into a scratch view and hands that to the rules
 * check. Opening stops there; loading also fills the palette from the course's road, sky and
 * scenery sections and holds the tile patches to the sky's sizes. Either way the scratch view is
 * committed to the caller's view only after the last check, so a failure leaves that view as it
 * was. The patch data itself stays in the section's memory.
 */
#include "pack/ambient_asset.h"

#include "pack/asset_pack_kind.h"
#include "pack/native_image.h"
#include "base/payload_bytes.h"
#include "pack/sky_asset.h"

namespace {

constexpr uint32_t kRoadHeaderSize = 24;
constexpr uint32_t kSceneryHeaderSize = 16;
constexpr uint32_t kSceneryImageHeaderSize = 8;

// The table pointers of a view point at its own copies.
void point_at_copies(orvane_ambient_asset* v) {
    v->lanes = v->lane_copies;
    v->script_entries = v->script_copies;
    v->patches_a = v->patch_a_copies;
    v->patches_b = v->patch_b_copies;
}

void commit(const orvane_ambient_asset& built, orvane_ambient_asset* view) {
    *view = built;
    // The plain copy above also copied the table pointers, which still lead into the scratch view
    // on the caller's stack. Without this step they would dangle once that function returns.
    point_at_copies(view);
}

bool read_patch(const uint8_t* p, uint32_t data_size, orvane_ambient_patch_record* out) {
    orvane_ambient_patch_record r{};
    r.kind = p[0];
    r.reserved0 = p[1];
    r.start = orvane_le16(p + 2);
    r.count = orvane_le16(p + 4);
    r.reserved1 = orvane_le16(p + 6);
    r.data_offset = orvane_le32(p + 8);
    // The kind is checked first because the capacity and width below are looked up by it.
    if (r.kind > ORVANE_AMBIENT_MAX_PATCH_KIND || r.reserved0 != 0 || r.reserved1 != 0 || r.count == 0) return false;
    // Start 10 with count 6 needs a capacity of at least 16.
    if (uint32_t{r.start} + r.count > orvane_ambient_patch_capacity(r.kind)) return false;
    if (r.data_offset > data_size) return false;
    // The offset is already known to be within the data, so the subtraction cannot wrap. The
    // product is taken in 64 bits for the same reason.
    if (data_size - r.data_offset < uint64_t{r.count} * orvane_ambient_patch_width(r.kind)) return false;
    *out = r;
    return true;
}

// Fills a scratch view from the payload; false on the first failing check.
bool build_view(const orvane_asset_pack_section* section, orvane_ambient_asset* v) {
    if (section == nullptr || section->data == nullptr || section->size == 0) return false;
    // The size test must come before the header fields are read.
    if (section->version != 1 || section->size < ORVANE_AMBIENT_HEADER_SIZE) return false;
    const uint8_t* d = section->data;
    if (!orvane_tag_is(d, "AMB1") || orvane_le32(d + 4) != 1) return false;
    const uint32_t lanes = orvane_le32(d + 8);
    const uint32_t scripts = orvane_le32(d + 12);
    const uint32_t patches = orvane_le32(d + 16);
    const uint32_t initial = orvane_le32(d + 20);
    const uint32_t data_size = orvane_le32(d + 24);
    const uint32_t palette_at = orvane_le32(d + 28);
    // These limits come before the loops below, which write into the view's fixed arrays.
    if (lanes > ORVANE_AMBIENT_MAX_LANES || scripts > ORVANE_AMBIENT_MAX_SCRIPTS ||
        patches > ORVANE_AMBIENT_MAX_PATCHES || initial > ORVANE_AMBIENT_MAX_INITIAL_PATCHES ||
        data_size > ORVANE_AMBIENT_MAX_DATA)
        return false;
    // The starting object colours lie inside the patch data, two bytes each.
    if (palette_at > data_size || data_size - palette_at < 2 * ORVANE_AMBIENT_OBJECT_COLOURS) return false;
    // The tables follow one another without gaps: header, lanes, script entries, patches, initial
    // patches, patch data. Offsets are 64-bit so that sums of untested sizes cannot wrap.
    const uint64_t lanes_at = ORVANE_AMBIENT_HEADER_SIZE;
    const uint64_t scripts_at = lanes_at + uint64_t{ORVANE_AMBIENT_LANE_SIZE} * lanes;
    const uint64_t patches_at = scripts_at + uint64_t{ORVANE_AMBIENT_SCRIPT_SIZE} * scripts;
    const uint64_t initial_at = patches_at + uint64_t{ORVANE_AMBIENT_PATCH_SIZE} * patches;
    const uint64_t data_at = initial_at + uint64_t{ORVANE_AMBIENT_PATCH_SIZE} * initial;
    // The size must match exactly. This one test keeps the table reads below inside the section
    // and also refuses trailing bytes.
    if (section->size != data_at + data_size) return false;

    *v = orvane_ambient_asset{};
    for (uint32_t i = 0; i < lanes; ++i) {
        const uint8_t* p = d + lanes_at + uint64_t{ORVANE_AMBIENT_LANE_SIZE} * i;
        orvane_ambient_lane& l = v->lane_copies[i];
        l.priority = p[0];
        l.reapply = p[1];
        l.kind = p[2];
        l.deferred = p[3];
        l.first_entry = orvane_le16(p + 4);
        l.frame_count = orvane_le16(p + 6);
        l.loop_frame = orvane_le16(p + 8);
        l.initial_frame = orvane_le16(p + 10);
        l.initial_timer = orvane_le32(p + 12);
        for (int k = 0; k < 4; ++k) l.parameters[k] = orvane_le32(p + 16 + 4 * k);
        if (l.priority > 1 || l.reapply > 1 || l.deferred > 1 || l.kind > ORVANE_AMBIENT_LANE_SPAWNER) return false;
        // With 10 script entries, a lane starting at 8 may have 2 frames but not 3.
        if (l.frame_count == 0 || uint32_t{l.first_entry} + l.frame_count > scripts) return false;
        // Frame numbers count from the lane's own first entry, not from the start of the script
        // table.
        if (l.initial_frame >= l.frame_count) return false;
        if (l.loop_frame != ORVANE_AMBIENT_NO_LOOP && l.loop_frame >= l.frame_count) return false;
    }
    for (uint32_t i = 0; i < scripts; ++i) {
        const uint8_t* p = d + scripts_at + uint64_t{ORVANE_AMBIENT_SCRIPT_SIZE} * i;
        orvane_ambient_script_entry& s = v->script_copies[i];
        s.duration = orvane_le16(p);
        s.first_patch = orvane_le16(p + 2);
        s.patch_count = p[4];
        if (s.duration == 0 || s.patch_count > ORVANE_AMBIENT_MAX_FRAME_PATCHES) return false;
        // An entry may have no patches; its first_patch may then equal the table's size but not
        // pass it.
        if (s.first_patch + s.patch_count > patches) return false;
        // The unused bytes of an entry must be zero.
        if (p[5] != 0 || orvane_le16(p + 6) != 0) return false;
    }
    for (uint32_t i = 0; i < patches; ++i)
        if (!read_patch(d + patches_at + uint64_t{ORVANE_AMBIENT_PATCH_SIZE} * i, data_size, &v->patch_a_copies[i]))
            return false;
    for (uint32_t i = 0; i < initial; ++i)
        if (!read_patch(d + initial_at + uint64_t{ORVANE_AMBIENT_PATCH_SIZE} * i, data_size, &v->patch_b_copies[i]))
            return false;

    point_at_copies(v);
    // Points into the section's bytes, which are not copied, so they must outlive the view.
    v->patch_data = d + data_at;
    v->lane_count = static_cast<uint16_t>(lanes);
    v->script_count = static_cast<uint16_t>(scripts);
    v->patch_a_count = static_cast<uint16_t>(patches);
    v->patch_b_count = static_cast<uint16_t>(initial);
    v->patch_data_size = data_size;
    v->initial_palette_offset = palette_at;
    // Only the object part is filled here; the road and sky parts stay zero until a load copies
    // them in.
    for (uint32_t i = 0; i < ORVANE_AMBIENT_OBJECT_COLOURS; ++i)
        v->initial_palette[ORVANE_AMBIENT_OBJECT_BASE + i] = orvane_le16(v->patch_data + palette_at + 2 * i);
    // Runs last because it takes the finished view, with its counts and table pointers set.
    return orvane_ambient_rules_valid(v) == 1;
}

// Copies the colours of a road or sky payload (u32 tile bytes at 4, u32 colour count at 8, the
// tiles and then the colours after a header of header_size bytes) into dest.
bool copy_section_palette(const orvane_asset_pack_section& s, uint32_t header_size, uint32_t max_colours,
                          uint16_t* dest) {
    if (s.data == nullptr || s.size < header_size) return false;
    const uint32_t tiles = orvane_le32(s.data + 4);
    const uint32_t colours = orvane_le32(s.data + 8);
    if (colours > max_colours) return false;
    // Summed in 64 bits, so a huge tile size cannot wrap past the test below. A 24-byte header,
    // 100 tile bytes and 16 colours put the colours at 124 and their end at 156.
    const uint64_t colours_at = uint64_t{header_size} + tiles;
    if (colours_at + 2u * uint64_t{colours} > s.size) return false;
    for (uint32_t i = 0; i < colours; ++i) dest[i] = orvane_le16(s.data + colours_at + 2 * i);
    return true;
}

// The indexed colours of the course's first scenery picture fill the object part.
bool copy_scenery_palette(const orvane_asset_pack* pack, uint32_t course_id, uint16_t* objects) {
    orvane_asset_pack_section s;
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_SCENERY, course_id, &s);
    // A course without scenery is no error: the object colours from the animation's own data stay.
    // The other early returns of true below have the same effect.
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return true;
    if (found != ORVANE_ASSET_PACK_OK || s.data == nullptr || s.size < kSceneryHeaderSize) return false;
    if (s.version < 2 || s.version > 4) return true;
    // The entry size depends on the version, and the first picture starts right after the entries.
    // Two entries of version 3 put it at 16 + 2 * 16 = 48.
    const uint64_t entry_size = s.version == 2 ? 12 : s.version == 3 ? 16
                                                                     : 20;
    const uint64_t image_at = kSceneryHeaderSize + entry_size * orvane_le32(s.data + 4);
    if (orvane_le32(s.data + 8) == 0) return true;
    if (image_at > s.size || s.size - image_at < kSceneryImageHeaderSize) return false;
    const uint32_t length = orvane_le32(s.data + image_at + 4);
    // The test above left room for the picture's header, so neither subtraction wraps.
    if (s.size - image_at - kSceneryImageHeaderSize < length) return false;
    orvane_native_image image;
    if (!orvane_native_image_open(s.data + image_at + kSceneryImageHeaderSize, length, &image)) return false;
    if (image.palette == nullptr) return true;
    // The picture's colours must fit the object part, because the loop below writes at
    // palette_base onwards. Colours outside that range keep their earlier values.
    if (uint32_t{image.palette_base} + image.palette_count > ORVANE_AMBIENT_OBJECT_COLOURS) return false;
    for (uint32_t i = 0; i < image.palette_count; ++i)
        objects[image.palette_base + i] = orvane_le16(image.palette + 2 * i);
    return true;
}

// Tile patches may not reach past the course's own sky tiles and maps.
bool patch_fits_sky(const orvane_ambient_patch_record& p, const uint32_t sky_sizes[4]) {
    // Kinds 3 to 6 select sizes 0 to 3, and other kinds do not touch the sky. Start 96 with count
    // 32 passes when the size is at least 128.
    if (p.kind < 3 || p.kind > 6) return true;
    return uint32_t{p.start} + p.count <= sky_sizes[p.kind - 3];
}

bool sky_patches_fit(const orvane_asset_pack* pack, uint32_t sky_id, const orvane_ambient_asset& v) {
    orvane_asset_pack_section s;
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_SKY, sky_id, &s) != ORVANE_ASSET_PACK_OK) return false;
    orvane_sky_motion_rules rules;
    const orvane_sky_motion_rules* decoded;
    // Opened only for its checks; the decoded motion rules are not used here.
    if (orvane_sky_asset_open_motion(&s, &rules, &decoded) != ORVANE_SKY_ASSET_OK) return false;
    // Opening checked the 64-byte header: tile bytes at 4, layer map bytes at 12, 16 and 20.
    const uint32_t sizes[4] = {orvane_le32(s.data + 4), orvane_le32(s.data + 12), orvane_le32(s.data + 16),
                               orvane_le32(s.data + 20)};
    for (uint32_t i = 0; i < v.patch_a_count; ++i)
        if (!patch_fits_sky(v.patches_a[i], sizes)) return false;
    for (uint32_t i = 0; i < v.patch_b_count; ++i)
        if (!patch_fits_sky(v.patches_b[i], sizes)) return false;
    return true;
}

}  // namespace

int orvane_ambient_asset_open(const orvane_asset_pack_section* section, orvane_ambient_asset* view) {
    if (view == nullptr) return 0;
    orvane_ambient_asset built;
    if (!build_view(section, &built)) return 0;
    commit(built, view);
    return 1;
}

int orvane_ambient_asset_load(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                              orvane_ambient_asset* view, const orvane_ambient_asset** out_view,
                              const uint16_t** out_palette) {
    // Cleared before any check, so a failed load never leaves an old pointer with the caller.
    if (out_view) *out_view = nullptr;
    if (out_palette) *out_palette = nullptr;
    if (pack == nullptr || selection == nullptr || view == nullptr || out_view == nullptr || out_palette == nullptr)
        return 0;

    orvane_asset_pack_section s;
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_AMBIENT_ANIMATION, selection->course_id, &s);
    // A course without ambient animation succeeds with both outputs null, so a caller must test
    // the pointers as well as the result.
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return 1;
    if (found != ORVANE_ASSET_PACK_OK) return 0;
    orvane_ambient_asset built;
    if (!build_view(&s, &built)) return 0;

    // The section variable is reused from here on; the scratch view keeps its own pointer to the
    // animation's data.
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_ROAD, selection->road_id, &s) != ORVANE_ASSET_PACK_OK ||
        !copy_section_palette(s, kRoadHeaderSize, ORVANE_AMBIENT_ROAD_COLOURS, built.initial_palette))
        return 0;
    // The sky colours go right behind the space for the road colours, however few the road section
    // holds.
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_SKY, selection->sky_id, &s) != ORVANE_ASSET_PACK_OK ||
        !copy_section_palette(s, ORVANE_SKY_HEADER_SIZE, ORVANE_AMBIENT_SKY_COLOURS,
                              built.initial_palette + ORVANE_AMBIENT_ROAD_COLOURS))
        return 0;
    if (!copy_scenery_palette(pack, selection->course_id, built.initial_palette + ORVANE_AMBIENT_OBJECT_BASE))
        return 0;
    if (!sky_patches_fit(pack, selection->sky_id, built)) return 0;

    // The palette pointer handed out below leads into the caller's view, so it is valid only as
    // long as that view and changes with it.
    commit(built, view);
    *out_view = view;
    *out_palette = view->initial_palette;
    return 1;
}
