// The course map reader: header, section directory, then each table from its own span.
#include "import_ferrow/frrw_qom.h"

#include <cstring>

#include "import_ferrow/frrw_builder.h"

namespace {

// Sections are recognised by the four tag letters. entry_size times the stored count bounds a
// section, so it has to equal the stride with which the code below walks that table.
struct tag_row {
    char tag[5];
    uint32_t entry_size;  // 0: not a table (read in place or accepted unread)
};

// Rows stand in the order of tag_index: the directory search yields a position here, which indexes
// spans, and spans[OBJI] and the like read it back. A new tag needs its enumerator at the same
// place.
constexpr tag_row known_tags[] = {
    {"OBJI", 60},
    {"PATH", 4},
    {"POIT", 20},
    {"STAG", 0},
    {"KTPS", 28},
    {"KTPJ", 32},
    {"KTP2", 0},
    {"KTPC", 28},
    {"KTPM", 0},
    {"CPOI", 36},
    {"CPAT", 12},
    {"IPOI", 20},
    {"IPAT", 12},
    {"EPOI", 24},
    {"EPAT", 12},
    {"MEPO", 24},
    {"MEPA", 20},
    {"AREA", 0},
    {"CAME", 76},
};
constexpr size_t tag_count = sizeof(known_tags) / sizeof(known_tags[0]);

enum tag_index : size_t {
    OBJI,
    PATH,
    POIT,
    STAG,
    KTPS,
    KTPJ,
    KTP2,
    KTPC,
    KTPM,
    CPOI,
    CPAT,
    IPOI,
    IPAT,
    EPOI,
    EPAT,
    MEPO,
    MEPA,
    AREA,
    CAME,
};

// An absent section keeps count 0 and a null data pointer, so loops over it never run. present
// tells it from a table stored with no entries, which matters for the choice between the CPU
// sources.
struct section_span {
    uint32_t present;
    uint32_t count;
    const uint8_t* data;
};

// The cast to int16_t comes before the widening so that the sign survives: 0xFFFF reads as -1, not
// 65535.
int32_t i16_at(const uint8_t* p) { return static_cast<int16_t>(ri_le16(p)); }
int32_t i32_at(const uint8_t* p) { return static_cast<int32_t>(ri_le32(p)); }
// Bytes 0x80 to 0xFF mean no link, which leaves 0 to 127 as the indices a link can name.
int32_t link_byte(uint8_t b) { return b >= 0x80 ? -1 : b; }

// Reads 28-byte entries with the index at 0x1A, or, when extra_words is set, 32-byte entries with
// two more words at 0x18 and 0x1A and the index at 0x1C.
frrw_qom_pose* poses(ri_context* ctx, int extra_words, const section_span& span) {
    auto* out = frrw_zeroed<frrw_qom_pose>(ctx, span.count);
    const uint32_t size = extra_words ? 32 : 28;
    for (uint32_t i = 0; i < span.count; ++i) {
        const uint8_t* e = span.data + uint64_t{i} * size;
        frrw_qom_pose& p = out[i];
        for (int k = 0; k < 3; ++k) {
            p.position[k] = i32_at(e + 4 * k);
            p.rotation[k] = i32_at(e + 12 + 4 * k);
        }
        if (extra_words) {
            p.index = i16_at(e + 0x1C);
            p.extra[0] = i16_at(e + 0x18);
            p.extra[1] = i16_at(e + 0x1A);
        } else {
            p.index = i16_at(e + 0x1A);
            p.extra[0] = p.extra[1] = -1;
        }
    }
    return out;
}

frrw_qom_point* points(ri_context* ctx, uint32_t entry_size, const section_span& span) {
    auto* out = frrw_zeroed<frrw_qom_point>(ctx, span.count);
    for (uint32_t i = 0; i < span.count; ++i) {
        const uint8_t* e = span.data + uint64_t{i} * entry_size;
        out[i] = {i32_at(e), i32_at(e + 4), i32_at(e + 8), i32_at(e + 12)};
    }
    return out;
}

// A point-path table; links name paths of the same table, or points for the battle paths.
frrw_qom_point_path* paths(ri_context* ctx, const char* name, const char* tag, uint32_t point_count,
                           const section_span& span) {
    // Battle entries fill 4 + 8 + 8 = 20 bytes, with eight links each way; the others use 4 + 3 +
    // 3 of their 12 bytes and the last two are not read.
    const bool battle = std::strcmp(tag, "MEPA") == 0;
    const uint32_t entry = battle ? 20 : 12;
    const uint32_t slots = battle ? 8 : 3;
    // With 40 points in 5 paths, link 12 passes for a battle path, where it is a point, and fails
    // for the others, where it is a path.
    const uint32_t bound = battle ? point_count : span.count;
    auto* out = frrw_zeroed<frrw_qom_point_path>(ctx, span.count);
    for (uint32_t i = 0; i < span.count; ++i) {
        const uint8_t* e = span.data + uint64_t{i} * entry;
        frrw_qom_point_path& p = out[i];
        p.first = ri_le16(e);
        p.count = ri_le16(e + 2);
        // Slots beyond the stored three stay -1, so code that walks eight links, as
        // frrw_point_links does, need not know the layout.
        for (int k = 0; k < 8; ++k) p.next[k] = p.previous[k] = -1;
        for (uint32_t k = 0; k < slots; ++k) {
            p.next[k] = link_byte(e[4 + k]);
            p.previous[k] = link_byte(e[4 + slots + k]);
        }
        for (int k = 0; k < 8; ++k)
            if ((p.next[k] != -1 && static_cast<uint32_t>(p.next[k]) >= bound) ||
                (p.previous[k] != -1 && static_cast<uint32_t>(p.previous[k]) >= bound))
                ri_fail(ctx, "%s: %s path %u links to a missing path", name, tag, i);
        // An empty path is refused because frrw_point_links takes first + count - 1 as its last
        // point. The sum is made in 64 bits and may equal point_count: first 6 with count 4 fits
        // 10 points.
        if (p.count == 0 || uint64_t{p.first} + p.count > point_count)
            ri_fail(ctx, "%s: %s path %u spans points %u+%u of %zu", name, tag, i, p.first, p.count,
                    static_cast<size_t>(point_count));
    }
    return out;
}

}  // namespace

// Works in two stages. The directory loop records a span for each table and reads STAG at once;
// then the tables are decoded, with respawn poses before the checkpoints that refer to them.
// Sections may therefore come in any order in the file. The code after each check relies on
// ri_fail not coming back.
frrw_qom_map* frrw_qom(frrw_qom_map* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name) {
    std::memset(out, 0, sizeof(*out));
    if (data == nullptr || size < 8 || std::memcmp(data, "QOMD", 4) != 0) ri_fail(ctx, "%s is not QOMD map data", name);
    const uint32_t version = ri_le16(data + 4);
    const uint32_t header = ri_le16(data + 6);
    // The directory is a run of 4-byte offsets from byte 8 to the header size, so that size has to
    // be a multiple of 4 and lie inside the data. A header of 20 gives three sections.
    if (version <= 33 || header <= 7 || header % 4 != 0 || header > size)
        ri_fail(ctx, "%s: QOMD version %u header %u is unsupported", name, version, header);
    out->version = version;
    // The lap count and light colours set here hold for a map without STAG; that section replaces
    // them.
    out->laps = 3;
    for (uint32_t& c : out->light_colours) c = 0x7FFF;

    section_span spans[tag_count] = {};
    for (uint64_t at = 8; at < header; at += 4) {
        // Offsets count from the end of the header: with a header of 84, a stored 0 means byte 84.
        // The eight bytes requested cover the tag and the count word.
        const uint64_t start = uint64_t{header} + ri_le32(data + at);
        const uint8_t* s = ri_at(ctx, data, size, start, 8);
        size_t t = 0;
        while (t < tag_count && std::memcmp(s, known_tags[t].tag, 4) != 0) ++t;
        if (t == tag_count) ri_fail(ctx, "%s: unknown QOMD section %.4s", name, reinterpret_cast<const char*>(s));
        if (spans[t].present) ri_fail(ctx, "%s: QOMD section %.4s repeats", name, known_tags[t].tag);
        spans[t].present = 1;
        if (t == STAG) {
            // The request is for 0x24 bytes because the fourth light colour, at 0x1C + 6, ends
            // exactly there.
            const uint8_t* g = ri_at(ctx, data, size, start, 0x24);
            out->course_number = ri_le16(g + 4);
            out->laps = ri_le16(g + 6);
            out->fog_enabled = g[9];
            out->fog_mode = g[0xA];
            out->fog_shift = g[0xB];
            out->fog_offset = i32_at(g + 0x14);
            out->fog_colour = ri_le16(g + 0x18) & 0x7FFF;
            for (int k = 0; k < 4; ++k) out->light_colours[k] = ri_le16(g + 0x1C + 2 * k) & 0x7FFF;
            if (out->fog_mode > 2 || out->fog_shift > 10)
                ri_fail(ctx, "%s: STAG fog mode %u shift %u is unsupported", name, out->fog_mode, out->fog_shift);
        } else if (known_tags[t].entry_size != 0) {
            const uint32_t count = ri_le32(s + 4);
            if (count > FRRW_QOM_MAX_ENTRIES) ri_fail(ctx, "%s: %.4s has %u entries", name, known_tags[t].tag, count);
            spans[t].count = count;
            spans[t].data = ri_span(ctx, data, size, start + 8, uint64_t{count} * known_tags[t].entry_size).data;
        }
    }

    const section_span& obji = spans[OBJI];
    out->objects = frrw_zeroed<frrw_qom_object>(ctx, obji.count);
    out->object_count = obji.count;
    for (uint32_t i = 0; i < obji.count; ++i) {
        const uint8_t* e = obji.data + uint64_t{i} * 60;
        frrw_qom_object& o = out->objects[i];
        for (int k = 0; k < 3; ++k) {
            o.position[k] = i32_at(e + 4 * k);
            o.rotation[k] = i32_at(e + 0x0C + 4 * k);
            o.scale[k] = i32_at(e + 0x18 + 4 * k);
        }
        o.object_id = ri_le16(e + 0x24);
        o.path_id = i16_at(e + 0x26);
        o.word_3a = ri_le16(e + 0x3A);
        for (int k = 0; k < 4; ++k) o.settings[k] = ri_le32(e + 0x28 + 4 * k);
    }

    out->start_poses = poses(ctx, 0, spans[KTPS]);
    out->start_pose_count = spans[KTPS].count;
    out->respawn_poses = poses(ctx, 1, spans[KTPJ]);
    out->respawn_pose_count = spans[KTPJ].count;
    out->cannon_poses = poses(ctx, 0, spans[KTPC]);
    out->cannon_pose_count = spans[KTPC].count;

    const section_span& cpoi = spans[CPOI];
    out->checkpoints = frrw_zeroed<frrw_qom_checkpoint>(ctx, cpoi.count);
    out->checkpoint_count = cpoi.count;
    for (uint32_t i = 0; i < cpoi.count; ++i) {
        const uint8_t* e = cpoi.data + uint64_t{i} * 36;
        frrw_qom_checkpoint& c = out->checkpoints[i];
        c.left[0] = i32_at(e);
        c.left[1] = i32_at(e + 4);
        c.right[0] = i32_at(e + 8);
        c.right[1] = i32_at(e + 12);
        c.key = i16_at(e + 0x20);
        c.respawn = e[0x22];
        c.section[0] = i16_at(e + 0x1C);
        c.section[1] = i16_at(e + 0x1E);
        // The index comes from an unsigned byte and has no value for none, so a map with
        // checkpoints needs at least one KTPJ entry.
        if (static_cast<uint32_t>(c.respawn) >= out->respawn_pose_count)
            ri_fail(ctx, "%s: checkpoint %u respawn %d is missing", name, i, c.respawn);
    }

    out->checkpoint_paths = paths(ctx, name, "CPAT", cpoi.count, spans[CPAT]);
    out->checkpoint_path_count = spans[CPAT].count;
    out->item_points = points(ctx, 20, spans[IPOI]);
    out->item_point_count = spans[IPOI].count;
    out->item_paths = paths(ctx, name, "IPAT", spans[IPOI].count, spans[IPAT]);
    out->item_path_count = spans[IPAT].count;

    // Battle stages carry MEPO/MEPA in place of EPOI/EPAT; a map with both keeps EPOI.
    if (!spans[EPOI].present && spans[MEPO].present) {
        out->battle_cpu = 1;
        out->cpu_points = points(ctx, 24, spans[MEPO]);
        out->cpu_point_count = spans[MEPO].count;
        out->cpu_paths = paths(ctx, name, "MEPA", spans[MEPO].count, spans[MEPA]);
        out->cpu_path_count = spans[MEPA].count;
    } else {
        // Also taken when neither point section is present. There are then no CPU points, and an
        // EPAT with entries fails in paths.
        out->cpu_points = points(ctx, 24, spans[EPOI]);
        out->cpu_point_count = spans[EPOI].count;
        out->cpu_paths = paths(ctx, name, "EPAT", spans[EPOI].count, spans[EPAT]);
        out->cpu_path_count = spans[EPAT].count;
    }

    const section_span& poit = spans[POIT];
    out->path_points = frrw_zeroed<int32_t[3]>(ctx, poit.count);
    out->path_durations = frrw_zeroed<int32_t>(ctx, poit.count);
    out->path_point_count = poit.count;
    for (uint32_t i = 0; i < poit.count; ++i) {
        const uint8_t* e = poit.data + uint64_t{i} * 20;
        for (int k = 0; k < 3; ++k) out->path_points[i][k] = i32_at(e + 4 * k);
        out->path_durations[i] = i16_at(e + 0x0E);
    }
    const section_span& path = spans[PATH];
    out->object_paths = frrw_zeroed<frrw_qom_object_path>(ctx, path.count);
    out->object_path_count = path.count;
    // PATH entries store a length but no start. Each path begins where the one before it ended:
    // counts 4 and 3 give first 0 and 4, so the order of entries matters.
    uint64_t running = 0;
    for (uint32_t i = 0; i < path.count; ++i) {
        const uint8_t* e = path.data + uint64_t{i} * 4;
        frrw_qom_object_path& p = out->object_paths[i];
        p.first = static_cast<uint32_t>(running);
        p.count = ri_le16(e + 2);
        p.loops = e[1];
        running += p.count;
        // Points left over after the last path are accepted; running past the end of POIT is not.
        if (p.count == 0 || running > poit.count)
            ri_fail(ctx, "%s: PATH %u spans points %u+%u of %zu POIT", name, i, p.first, p.count,
                    static_cast<size_t>(poit.count));
    }

    const section_span& came = spans[CAME];
    out->cameras = frrw_zeroed<frrw_qom_camera>(ctx, came.count);
    out->camera_count = came.count;
    for (uint32_t i = 0; i < came.count; ++i) {
        const uint8_t* e = came.data + uint64_t{i} * 76;
        frrw_qom_camera& c = out->cameras[i];
        for (int k = 0; k < 3; ++k) {
            c.position[k] = i32_at(e + 4 * k);
            c.target_begin[k] = i32_at(e + 0x18 + 4 * k);
            c.target_end[k] = i32_at(e + 0x24 + 4 * k);
        }
        c.fov_begin = ri_le16(e + 0x30);
        c.fov_end = ri_le16(e + 0x36);
        c.word_3e = ri_le16(e + 0x3E);
        c.duration = ri_le16(e + 0x46);
        c.intro = e[0x4A];
        c.path = i16_at(e + 0x40);
        c.next = i16_at(e + 0x48);
        // -1 alone stands for none; other negative values are refused. A camera may name a later
        // one, since next is checked against the section count, not against the cameras read so
        // far.
        const bool path_ok = c.path == -1 || (c.path >= 0 && static_cast<uint32_t>(c.path) < path.count);
        const bool next_ok = c.next == -1 || (c.next >= 0 && static_cast<uint32_t>(c.next) < came.count);
        if (!path_ok || !next_ok) ri_fail(ctx, "%s: CAME %u names a missing PATH %d or camera %d", name, i, c.path, c.next);
    }
    return out;
}
