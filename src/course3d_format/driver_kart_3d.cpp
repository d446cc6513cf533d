/*
 * Turns the driver and kart sections of an asset pack into plain rows. The two validators read a
 * section's bytes in place, check them and write the caller's row only at the end, so a refused
 * section leaves that row as it was. The find, list and default lookups all go through these
 * validators, so the rows they hand out have passed the same checks. The seat lookup works on a
 * kart row already read and needs no pack. Nothing is kept between calls.
 */
#include "course3d_format/driver_kart_3d.h"

#include <cstring>

#include "base/diagnostic.h"
#include "base/payload_bytes.h"

namespace {

// Multipliers are 16.16 fixed point, so 0x10000 is 1.0. Zero is refused as well as anything above
// this limit.
constexpr uint32_t MULTIPLIER_MAX = 0x40000;  // 4.0

bool section_header(const orvane_asset_pack_section* s, uint32_t kind) {
    return s != nullptr && s->kind == kind && s->version == 1 && (s->flags == 0 || s->flags == 2 || s->flags == 3) &&
           s->data != nullptr;
}

// First byte set, last byte zero, printable ASCII up to the first zero.
bool name_valid(const uint8_t* name) {
    // The zero in byte 31 bounds the text to 31 characters and lets the row's name be used as a C
    // string. Bytes after the first zero are not looked at.
    if (name[0] == 0 || name[31] != 0) return false;
    for (int i = 0; i < 32 && name[i] != 0; ++i)
        if (name[i] < 0x20 || name[i] > 0x7E) return false;
    return true;
}

bool multipliers_valid(const uint8_t* words) {
    for (int i = 0; i < 4; ++i) {
        const uint32_t m = orvane_le32(words + 4 * i);
        if (m < 1 || m > MULTIPLIER_MAX) return false;
    }
    return true;
}

// Inserts after the rows of an equal id so that equal ids keep directory order.
template <typename Row>
void insert_sorted(Row* rows, size_t count, const Row& row, uint32_t Row::*id) {
    // The caller must have room for one more row at rows[count]. Larger ids move up one place from
    // the end: inserting 4 into 3, 5, 5 shifts both fives and lands at index 1. The strict
    // comparison is what puts a second 5 behind the first.
    size_t at = count;
    while (at > 0 && rows[at - 1].*id > row.*id) {
        rows[at] = rows[at - 1];
        --at;
    }
    rows[at] = row;
}

template <typename Row>
size_t list(const orvane_asset_pack* pack, uint32_t kind, int (*read)(const orvane_asset_pack_section*, Row*),
            uint32_t Row::*id, const char* what, Row* out, size_t capacity) {
    if (pack == nullptr || out == nullptr) return 0;
    size_t count = 0;
    // The capacity test comes first, so a capacity of 0 reads nothing. Once the output is full the
    // remaining sections are not looked at, even if their ids are smaller: with room for two,
    // directory ids 9, 7, 1 give 7, 9.
    for (uint32_t i = 0; count < capacity && i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        // Unreadable entries and other kinds pass silently; only a section of the wanted kind that
        // fails its check is reported.
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK || s.kind != kind) continue;
        Row row{};
        if (!read(&s, &row)) {
            orvane_diagnostic_printf("Models: invalid 3D %s row %u; skipped\n", what, s.content_id);
            continue;
        }
        insert_sorted(out, count++, row, id);
    }
    return count;
}

}  // namespace

int driver_3d_row(const orvane_asset_pack_section* s, orvane_driver_3d_row* out) {
    // The exact size is settled before any byte is read, since the reads below reach up to byte
    // 63.
    if (out == nullptr || !section_header(s, ORVANE_DRIVER_3D_KIND) || s->size != 64) return 0;
    const uint8_t* p = s->data;
    const uint32_t donor = orvane_le32(p + 4), flags = orvane_le32(p + 8);
    if (!orvane_tag_is(p, "DRV3") || s->content_id < 1 || s->content_id > 255 || donor < 1 || donor > 8 ||
        flags > 1 || !multipliers_valid(p + 12) || !name_valid(p + 32))
        return 0;
    orvane_driver_3d_row row{};
    row.driver_id = s->content_id;
    row.donor_driver = donor;
    row.flags = flags;
    row.portrait_material = orvane_le32(p + 28);
    for (int i = 0; i < 4; ++i) row.stat_multipliers[i] = orvane_le32(p + 12 + 4 * i);
    std::memcpy(row.name, p + 32, 32);
    *out = row;
    return 1;
}

int kart_3d_row(const orvane_asset_pack_section* s, orvane_kart_3d_row* out) {
    // The fixed part is 80 bytes and must be present before the seat count at byte 44 can be read.
    // The exact size is checked once that count is known: two seats need 80 + 2 * 16 = 112 bytes.
    if (out == nullptr || !section_header(s, ORVANE_KART_3D_KIND) || s->size < 80) return 0;
    const uint8_t* p = s->data;
    const uint32_t driver = orvane_le32(p + 4), flags = orvane_le32(p + 8), mesh = orvane_le32(p + 12);
    const uint32_t seats = orvane_le32(p + 44);
    if (!orvane_tag_is(p, "KRT3") || s->content_id == 0 || flags >= 8 || (flags == 2 && driver == 0) || mesh == 0 ||
        seats > ORVANE_KART_3D_MAX_SEATS || s->size != 80 + 16 * uint64_t{seats} || !multipliers_valid(p + 28) ||
        !name_valid(p + 48))
        return 0;
    orvane_kart_3d_row row{};
    for (uint32_t i = 0; i < seats; ++i) {
        const uint8_t* seat = p + 80 + 16 * i;
        row.seat_driver_ids[i] = orvane_le32(seat);
        // Seat driver ids are never 0 in a valid row, so a kart whose driver_id is 0 matches no
        // seat as owner in orvane_kart_3d_seat.
        if (row.seat_driver_ids[i] == 0) return 0;
        for (int k = 0; k < 3; ++k) row.seat_positions[i][k] = orvane_le32s(seat + 4 + 4 * k);
    }
    row.kart_id = s->content_id;
    row.driver_id = driver;
    row.flags = flags;
    row.mesh_id = mesh;
    for (int i = 0; i < 3; ++i) row.offsets[i] = orvane_le32s(p + 16 + 4 * i);
    // The same words have passed multipliers_valid, so they lie in 1..0x40000 and reading them as
    // signed changes nothing.
    for (int i = 0; i < 4; ++i) row.values[i] = orvane_le32s(p + 28 + 4 * i);
    row.seat_count = seats;
    std::memcpy(row.name, p + 48, 32);
    *out = row;
    return 1;
}

int orvane_driver_3d_find(const orvane_asset_pack* pack, uint32_t driver_id, orvane_driver_3d_row* out) {
    orvane_asset_pack_section s{};
    if (pack == nullptr ||
        orvane_asset_pack_find_section(pack, ORVANE_DRIVER_3D_KIND, driver_id, &s) != ORVANE_ASSET_PACK_OK)
        return 0;
    return driver_3d_row(&s, out);
}

int orvane_kart_3d_find(const orvane_asset_pack* pack, uint32_t kart_id, orvane_kart_3d_row* out) {
    orvane_asset_pack_section s{};
    if (pack == nullptr ||
        orvane_asset_pack_find_section(pack, ORVANE_KART_3D_KIND, kart_id, &s) != ORVANE_ASSET_PACK_OK)
        return 0;
    return kart_3d_row(&s, out);
}

size_t orvane_driver_3d_list(const orvane_asset_pack* pack, orvane_driver_3d_row* out, size_t capacity) {
    return list(pack, ORVANE_DRIVER_3D_KIND, driver_3d_row, &orvane_driver_3d_row::driver_id, "driver", out,
                capacity);
}

size_t orvane_kart_3d_list(const orvane_asset_pack* pack, orvane_kart_3d_row* out, size_t capacity) {
    return list(pack, ORVANE_KART_3D_KIND, kart_3d_row, &orvane_kart_3d_row::kart_id, "kart", out, capacity);
}

uint32_t orvane_kart_3d_default(const orvane_asset_pack* pack, uint32_t driver_id) {
    // Driver 0 is refused up front because a valid kart row may itself carry driver_id 0.
    if (pack == nullptr || driver_id == 0) return 0;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK || s.kind != ORVANE_KART_3D_KIND)
            continue;
        orvane_kart_3d_row row{};
        // Only bit 2 of the flags is tested, so a row with flags 3 or 6 counts too. Invalid rows
        // are passed over without a message, and a valid kart_id is never 0, which keeps 0 free to
        // mean none.
        if (kart_3d_row(&s, &row) && row.driver_id == driver_id && (row.flags & 2u) != 0) return row.kart_id;
    }
    return 0;
}

int orvane_kart_3d_seat(const orvane_kart_3d_row* kart, uint32_t driver_id, int32_t out_position[3]) {
    if (kart == nullptr || out_position == nullptr || kart->seat_count == 0 ||
        kart->seat_count > ORVANE_KART_3D_MAX_SEATS)
        return 0;
    uint32_t seat = 0;
    bool own = false;
    // A match on the driver ends the search, while a match on the owner is only remembered, since
    // the driver's own seat may come later. With seats 4, 7, 9 and owner 7, driver 9 gets index 2,
    // driver 5 gets index 1.
    for (uint32_t i = 0; i < kart->seat_count; ++i) {
        if (kart->seat_driver_ids[i] == driver_id) {
            seat = i;
            break;
        }
        if (!own && kart->seat_driver_ids[i] == kart->driver_id) {
            seat = i;
            own = true;
        }
    }
    for (int k = 0; k < 3; ++k) out_position[k] = kart->seat_positions[seat][k];
    return 1;
}
