/*
 * Reads course textures and the catalog rows that list courses, straight from the sections of an
 * asset pack. The helpers in the namespace check one section or image each, and the public
 * functions find the section and pass it to them. A texture id is looked up first as a section of
 * its own, then in the bundles named by the course's properties. Catalog rows are numbered by
 * their order among the pack's sections of that kind.
 */
#include <cstring>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "pack/asset_pack_kind.h"

namespace course3d {

bool texture_image(const uint8_t* bytes, uint64_t size, orvane_native_image* out) {
    // The size test has to come first, since the comparison reads eight bytes.
    if (!bytes || size < 8 || std::memcmp(bytes, "TOVAIMG1", 8) != 0) return false;
    orvane_native_image image;
    if (!orvane_native_image_open(bytes, size, &image) || image.palette) return false;
    // Both limits apply: 2000 x 2000 is exactly 4000000 and passes, while 4096 x 4096 passes the
    // side limit but fails on area.
    if (image.width > 4096 || image.height > 4096 || uint32_t{image.width} * image.height > 4000000) return false;
    // A null `out` makes this a pure check.
    if (out) *out = image;
    return true;
}

bool bundle_header(const orvane_asset_pack_section* s, uint32_t* entry_count) {
    if (!s || s->version != 1 || !s->data || s->size < 16 || s->size > 0xFFFFFFFFu) return false;
    const uint8_t* p = s->data;
    const uint32_t count = orvane_le32(p + 12);
    // The 16-byte header is followed by one 16-byte entry per image, so three entries need at
    // least 64 bytes. The count is widened to 64 bits before the multiplication.
    if (!orvane_tag_is(p, "TXB1") || orvane_le32(p + 4) != 1 || orvane_le32(p + 8) != s->size || count < 1 ||
        count > 1024 || 16 + 16 * uint64_t{count} > s->size)
        return false;
    *entry_count = count;
    return true;
}

bool bundle_entry(const orvane_asset_pack_section* s, uint32_t index, orvane_native_image* out) {
    uint32_t count = 0;
    // The header is checked again on each call, so the entry table is known to lie inside the
    // section before it is read.
    if (!bundle_header(s, &count) || index >= count) return false;
    const uint8_t* e = s->data + 16 + 16 * uint64_t{index};
    // Held in 64 bits so that offset + length cannot wrap past the size test below.
    const uint64_t offset = orvane_le32(e + 4), length = orvane_le32(e + 8);
    if (offset % 4 != 0 || offset < 16 + 16 * uint64_t{count} || offset > s->size || length < 8 ||
        offset + length > s->size || orvane_le32(e + 12) != 0)
        return false;
    return texture_image(s->data + offset, length, out);
}

int catalog_section(const orvane_asset_pack_section* s, orvane_course_3d_catalog_row* out, char* message,
                    size_t message_size) {
    const uint32_t id = s ? s->content_id : 0;
    const uint8_t* p = s ? s->data : nullptr;
    // The size test precedes the reads: 16 header bytes plus one 24-byte row make 40. The row must
    // repeat the section's own id.
    if (!s || !out || s->version != 1 || !p || s->size != 40 || !orvane_tag_is(p, "C3C1") || orvane_le32(p + 4) != 1 ||
        orvane_le32(p + 8) != 1 || orvane_le32(p + 12) != 24 || orvane_le32(p + 16) != s->content_id ||
        orvane_le32(p + 28) < 1 || orvane_le32(p + 28) > 31 || orvane_le32(p + 36) != 0) {
        fault(message, message_size, id, "C3C1", 0, "invalid catalog row");
        return 0;
    }
    *out = {orvane_le32(p + 16), orvane_le32(p + 20), orvane_le32(p + 24), orvane_le32(p + 28), orvane_le32(p + 32)};
    return 1;
}

}  // namespace course3d

int orvane_course_3d_texture(const orvane_course_3d* c, uint32_t texture_id, orvane_native_image* out) {
    if (!c || !out || texture_id == ORVANE_COURSE_3D_NONE) return 0;
    orvane_asset_pack_section s;
    // A section with this id settles the result: if its image is invalid the call fails without
    // trying the bundles.
    if (orvane_asset_pack_find_section(c->pack, ORVANE_KIND_COURSE_TEXTURE, texture_id, &s) == ORVANE_ASSET_PACK_OK)
        return s.version == 1 && course3d::texture_image(s.data, s.size, out) ? 1 : 0;
    orvane_course_3d_meta_info m;
    if (!orvane_course_3d_meta(c, &m) || !course3d::span_within(c, "PROP", m.property_first, m.property_count))
        return 0;
    for (uint32_t k = 0; k < m.property_count; ++k) {
        orvane_course_3d_property p;
        // A section property holds the kind in the low word of its value and the id in the high
        // word.
        if (!orvane_course_3d_property_at(c, m.property_first + k, &p) || p.type != 4 ||
            std::strcmp(p.key, "tova:texture-bundle") != 0 ||
            static_cast<uint32_t>(p.value) != ORVANE_KIND_TEXTURE_BUNDLE)
            continue;
        orvane_asset_pack_section b;
        uint32_t count = 0;
        if (orvane_asset_pack_find_section(c->pack, ORVANE_KIND_TEXTURE_BUNDLE, static_cast<uint32_t>(p.value >> 32),
                                           &b) != ORVANE_ASSET_PACK_OK ||
            !course3d::bundle_header(&b, &count))
            continue;
        // The binary search relies on entries sorted by ascending texture id.
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const uint32_t at = orvane_le32(b.data + 16 + 16 * uint64_t{mid});
            if (at == texture_id) {
                if (course3d::bundle_entry(&b, mid, out)) return 1;
                // Leaves only this bundle's search; later properties may still supply the texture.
                break;
            }
            if (at < texture_id)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    return 0;
}

uint32_t orvane_course_3d_catalog_count(const orvane_asset_pack* pack) {
    if (!pack) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s;
        // Counts by kind without decoding, so an index below this count can still fail in
        // orvane_course_3d_catalog_at.
        if (orvane_asset_pack_section_at(pack, i, &s) == ORVANE_ASSET_PACK_OK &&
            s.kind == ORVANE_KIND_COURSE_CATALOGUE_ROW_3D)
            ++n;
    }
    return n;
}

int orvane_course_3d_catalog_at(const orvane_asset_pack* pack, uint32_t n, orvane_course_3d_catalog_row* out,
                                char* message, size_t message_size) {
    if (out) *out = {};
    if (!pack || !out) {
        course3d::fault(message, message_size, 0, "C3C1", 0, "invalid arguments");
        return 0;
    }
    uint32_t seen = 0;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s;
        // Unlike the count, which skips an unreadable section, the lookup stops at one met before
        // the wanted row.
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) {
            course3d::fault(message, message_size, 0, "C3C1", i, "invalid pack section");
            return 0;
        }
        if (s.kind != ORVANE_KIND_COURSE_CATALOGUE_ROW_3D) continue;
        // Compares before incrementing, so n = 0 picks the first matching section.
        if (seen++ == n) {
            orvane_course_3d_catalog_row row;
            if (!course3d::catalog_section(&s, &row, message, message_size)) return 0;
            *out = row;
            return 1;
        }
    }
    course3d::fault(message, message_size, 0, "C3C1", 0, "catalog index out of range");
    return 0;
}
