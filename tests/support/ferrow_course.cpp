/*
 * Builds the files of a synthetic course in memory, as little-endian bytes, and packs them into
 * archives for import tests. Small writers each return one fixed-size map record; qom_table joins
 * records of one kind into a section, and ferrow_qom puts the sections behind a header of offsets.
 * Collision, palette, tile and screen files are made from plain vectors in the same way.
 * ferrow_course_map turns the course options into sections, and ferrow_course_files adds model,
 * collision, textures and cup pictures around that map. Records refer to each other by index, so
 * the order in which entries are pushed is part of the data.
 */
#include "support/ferrow_course.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/payload_bytes.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"
#include "support/le_bytes.h"

namespace {

// Writes exactly four bytes: a shorter tag is padded with spaces and a longer one is cut, so the
// bytes after a tag start at a fixed place.
void append_tag(std::vector<uint8_t>& out, const std::string& tag) {
    for (size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
}

// A record of zeros. The writers below set just the fields they take as parameters, so whatever
// they do not mention is 0 in the file.
std::vector<uint8_t> entry(size_t size) { return std::vector<uint8_t>(size, 0); }

// The cast keeps the low 16 bits in two's complement, so -1 is stored as 0xFFFF. A value that does
// not fit in 16 bits loses its upper part without notice.
void put_i16(std::vector<uint8_t>& b, size_t at, int32_t v) { le_put16(b, at, static_cast<uint16_t>(v)); }
void put_i32(std::vector<uint8_t>& b, size_t at, int32_t v) { le_put32(b, at, static_cast<uint32_t>(v)); }

// A slot past the end of the list, or a negative link, becomes 0xFF for "no link". With three
// slots, {0} is written as 0, 0xFF, 0xFF. Index 255 would look the same as no link, so usable
// links end at 254.
uint8_t link(const std::vector<int>& links, size_t i) {
    return i < links.size() && links[i] >= 0 ? static_cast<uint8_t>(links[i]) : 0xFF;
}

// A Kestin 2D file: 16-byte header and one block (tag, size, body).
std::vector<uint8_t> kestin_2d(const char* magic, const char* block_tag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    // Four bytes are read through each pointer without looking for a terminator, so both tags must
    // have at least four characters.
    out.insert(out.end(), magic, magic + 4);
    le_append16(out, 0xFEFF);
    le_append16(out, 0x0100);
    // The file size counts the 16-byte header and the 8 bytes of block tag and size; the block
    // size further down counts only its own 8 bytes and the body. A body of 20 bytes gives 44 and
    // 28.
    le_append32(out, static_cast<uint32_t>(16 + 8 + body.size()));
    le_append16(out, 16);
    le_append16(out, 1);
    out.insert(out.end(), block_tag, block_tag + 4);
    le_append32(out, static_cast<uint32_t>(8 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// Runs body on a fresh builder inside an import and returns the text that run_import leaves in
// message, which starts empty. The builder is a local of the callback, so body must not keep its
// address.
std::string ferrow_with_builder(const std::function<void(frrw_model_builder&)>& body) {
    static const std::vector<uint8_t> no_source{0};
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_builder b;
            frrw_model_init(&b, ctx, "Ferrow t", 0, nullptr, 0, 4);
            body(b);
        },
        &message);
    return message;
}

// Reads 32-bit word w of a row straight from the table's bytes. With rows 16 bytes wide, row 2 and
// word 1 start at 2 * 16 + 4 = 36. The row product is taken in 64 bits so that it cannot wrap.
// Table, row and word must exist; none is checked here.
uint32_t ferrow_row_word(const frrw_model_builder& b, uint32_t table, uint32_t row, uint32_t w) {
    const frrw_table_record& t = b.tables[table];
    return orvane_le32(t.data->data + uint64_t{row} * t.row_width + 4 * w);
}

// Section offsets count from the end of the header, not from the start of the file. Two sections
// make a header of 8 + 2 * 4 = 16 bytes, so a section with offset 0 lies at file byte 16.
std::vector<uint8_t> ferrow_qom(const std::vector<qom_section>& sections, uint16_t version) {
    const uint32_t header = static_cast<uint32_t>(8 + 4 * sections.size());
    std::vector<uint8_t> out;
    append_tag(out, "QOMD");
    le_append16(out, version);
    le_append16(out, header);
    std::vector<uint8_t> body;
    for (const qom_section& s : sections) {
        // The offset must be taken before the section is appended, while body.size() is still the
        // place where its tag will go. After a 36-byte stage section the next offset is 36.
        le_append32(out, static_cast<uint32_t>(body.size()));
        append_tag(body, s.tag);
        // Only tables carry a count, which puts their first entry 8 bytes into the section. The
        // stage section goes from its tag straight to its fields at +4.
        if (s.table) le_append32(body, s.count);
        body.insert(body.end(), s.entries.begin(), s.entries.end());
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

qom_section qom_stag(const qom_stage& stage) {
    // The body after the tag: fields at +4 .. +0x23 of the section.
    std::vector<uint8_t> b(0x24 - 4, 0);
    le_put16(b, 0x04 - 4, stage.course);
    le_put16(b, 0x06 - 4, stage.laps);
    b[0x09 - 4] = stage.fog;
    b[0x0A - 4] = stage.fog_mode;
    b[0x0B - 4] = stage.fog_shift;
    put_i32(b, 0x14 - 4, stage.fog_offset);
    le_put16(b, 0x18 - 4, stage.fog_colour);
    // Four 16-bit lights from 0x1C end at 0x23, the last byte of the section, so a further light
    // would need a larger block.
    for (int i = 0; i < 4; ++i) le_put16(b, 0x1C - 4 + 2 * i, stage.lights[i]);
    return {"STAG", b, 0, false};
}

// The count comes from the number of entries, and no entry length is stored. The entries of one
// table should therefore all come from the same writer with the same size.
qom_section qom_table(const std::string& tag, const std::vector<std::vector<uint8_t>>& entries) {
    qom_section s{tag, {}, static_cast<uint32_t>(entries.size()), true};
    for (const auto& e : entries) s.entries.insert(s.entries.end(), e.begin(), e.end());
    return s;
}

std::vector<uint8_t> qom_object(uint16_t id, std::array<int32_t, 3> position, int16_t path) {
    auto e = entry(60);
    for (int i = 0; i < 3; ++i) {
        put_i32(e, 4 * i, position[i]);
        // Scale defaults to 4096 on each axis, the same value that add_normal uses for length 1.
        // Rotation and settings stay 0.
        put_i32(e, 0x18 + 4 * i, 4096);
    }
    le_put16(e, 0x24, id);
    put_i16(e, 0x26, path);
    return e;
}

// Takes id, position and path from the shorter form, then writes rotation and settings and
// replaces the default scale. The settings fill 0x28..0x37, which leaves the last four bytes of
// the 60 at 0.
std::vector<uint8_t> qom_object(const qom_placed& o) {
    auto e = qom_object(o.id, o.position, o.path);
    for (int i = 0; i < 3; ++i) {
        put_i32(e, 0x0C + 4 * i, o.rotation[i]);
        put_i32(e, 0x18 + 4 * i, o.scale[i]);
    }
    for (int i = 0; i < 4; ++i) put_i32(e, 0x28 + 4 * i, static_cast<int32_t>(o.settings[i]));
    return e;
}

// A respawn record is four bytes longer and keeps its index at 0x1C instead of 0x1A, so the flag
// must match the table the pose goes into: true for KTPJ, false for KTPS. Only the middle word of
// the rotation is set.
std::vector<uint8_t> qom_pose(std::array<int32_t, 3> position, int32_t rotation_y, int16_t index, bool respawn) {
    auto e = entry(respawn ? 32 : 28);
    for (int i = 0; i < 3; ++i) put_i32(e, 4 * i, position[i]);
    put_i32(e, 0x10, rotation_y);
    put_i16(e, respawn ? 0x1C : 0x1A, index);
    return e;
}

std::vector<uint8_t> qom_checkpoint(int32_t x1, int32_t z1, int32_t x2, int32_t z2, uint8_t respawn) {
    auto e = entry(36);
    put_i32(e, 0, x1);
    put_i32(e, 4, z1);
    put_i32(e, 8, x2);
    put_i32(e, 12, z2);
    e[0x22] = respawn;
    return e;
}

// One writer serves two tables that differ in entry length: ferrow_course_map asks for 24 bytes
// for EPOI and MEPO and 20 for IPOI. The size must be at least 16 to hold position and radius.
std::vector<uint8_t> qom_point(std::array<int32_t, 3> position, int32_t radius, uint32_t size) {
    auto e = entry(size);
    for (int i = 0; i < 3; ++i) put_i32(e, 4 * i, position[i]);
    put_i32(e, 12, radius);
    return e;
}

std::vector<uint8_t> qom_point_path(uint16_t first, uint16_t count, std::vector<int> next, std::vector<int> previous,
                                    bool battle) {
    // The previous links follow directly after the next links, so the slot count also fixes where
    // they begin. Three slots use 4 + 6 = 10 of 12 bytes; eight slots use all 20.
    const size_t slots = battle ? 8 : 3;
    auto e = entry(battle ? 20 : 12);
    le_put16(e, 0, first);
    le_put16(e, 2, count);
    for (size_t i = 0; i < slots; ++i) {
        e[4 + i] = link(next, i);
        e[4 + slots + i] = link(previous, i);
    }
    return e;
}

std::vector<uint8_t> qom_object_path(uint16_t count, uint8_t loops) {
    auto e = entry(4);
    e[1] = loops;
    le_put16(e, 2, count);
    return e;
}

std::vector<uint8_t> qom_path_point(std::array<int32_t, 3> position, int16_t duration) {
    auto e = entry(20);
    for (int i = 0; i < 3; ++i) put_i32(e, 4 * i, position[i]);
    put_i16(e, 0x0E, duration);
    return e;
}

std::vector<uint8_t> qom_camera(const qom_cam& c) {
    auto e = entry(76);
    for (int i = 0; i < 3; ++i) {
        put_i32(e, 4 * i, c.position[i]);
        put_i32(e, 0x18 + 4 * i, c.target_begin[i]);
        put_i32(e, 0x24 + 4 * i, c.target_end[i]);
    }
    le_put16(e, 0x30, c.fov_begin);
    le_put16(e, 0x36, c.fov_end);
    put_i16(e, 0x40, c.path);
    le_put16(e, 0x46, c.duration);
    put_i16(e, 0x48, c.next);
    e[0x4A] = c.intro;
    return e;
}

std::vector<uint8_t> ferrow_kcl(const std::vector<kcl_vec>& positions, const std::vector<kcl_normal>& normals,
                                const std::vector<kcl_prism>& prisms) {
    std::vector<uint8_t> out(60, 0);
    const uint32_t p = 60;
    const uint32_t n = p + static_cast<uint32_t>(12 * positions.size());
    const uint32_t f = n + static_cast<uint32_t>(6 * normals.size());
    const uint32_t b = f + static_cast<uint32_t>(16 * prisms.size());
    le_put32(out, 0, p);
    le_put32(out, 4, n);
    // The stored prism offset lies one 16-byte record before the first prism, so prism number 1,
    // not 0, is the first. With one position, four normals and one prism the parts start at 60,
    // 72, 96 and 112, and this field holds 80.
    le_put32(out, 8, f - 16);
    le_put32(out, 12, b);
    for (const kcl_vec& v : positions)
        for (int32_t c : v) le_append32(out, static_cast<uint32_t>(c));
    for (const kcl_normal& v : normals)
        for (int16_t c : v) le_append16(out, static_cast<uint16_t>(c));
    for (const kcl_prism& r : prisms) {
        le_append32(out, static_cast<uint32_t>(r.height));
        for (uint16_t v : {r.position, r.face, r.edge_a, r.edge_b, r.edge_c, r.attribute}) le_append16(out, v);
    }
    // The spatial block data follows; the decoder reads only up to its offset.
    le_append32(out, 0);
    return out;
}

// Turns each triangle into a prism: corner p, the distance from p to the side qr, and four
// normals. It works in doubles because products of coordinates in the millions overflow 32 bits.
// Nothing is shared between faces, so each adds one position and four normals.
std::vector<uint8_t> ferrow_kcl_faces(const std::vector<kcl_face>& faces) {
    std::vector<kcl_vec> positions;
    std::vector<kcl_normal> normals;
    std::vector<kcl_prism> prisms;
    auto sub = [](const kcl_vec& a, const kcl_vec& b) {
        return std::array<double, 3>{double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
    };
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    // Scales v to length 4096, stores it and returns its index. v must not be zero, so a face
    // needs three corners that are not on one line. The index has 16 bits, which limits a file to
    // 65,536 normals, or 16,384 faces.
    auto add_normal = [&](std::array<double, 3> v) {
        const double l = std::sqrt(dot(v, v));
        normals.push_back({static_cast<int16_t>(std::lround(v[0] / l * 4096)),
                           static_cast<int16_t>(std::lround(v[1] / l * 4096)),
                           static_cast<int16_t>(std::lround(v[2] / l * 4096))});
        return static_cast<uint16_t>(normals.size() - 1);
    };
    for (const kcl_face& f : faces) {
        auto pq = sub(f.q, f.p), pr = sub(f.r, f.p), qr = sub(f.r, f.q);
        auto n = cross(pq, pr);
        // Turns the face normal upwards, so the winding of the corners does not matter for floors.
        // An exactly vertical face has n[1] == 0 and keeps the side its winding gives.
        if (n[1] < 0) n = {-n[0], -n[1], -n[2]};
        const double nl = std::sqrt(dot(n, n));
        const std::array<double, 3> nu{n[0] / nl, n[1] / nl, n[2] / nl};
        // c lies in the face at right angles to qr, and the next line turns it to point from p
        // towards that side. For p at the origin, q = (40, 0, 0) and r = (0, 0, 30), c is (30, 0,
        // 40) with length 50, and the height is 40 * 30 / 50 = 24.
        auto c = cross(nu, qr);
        if (dot(c, pq) < 0) c = {-c[0], -c[1], -c[2]};
        const double cl = std::sqrt(dot(c, c));
        const double height = dot(pq, c) / cl;
        positions.push_back(f.p);
        const uint16_t face = add_normal(n);
        // These two are not turned like c. Crossing either with the face normal gives back the
        // direction of its side, pr or pq, whichever way the face was wound, so the corners can be
        // rebuilt from p.
        const uint16_t a = add_normal(cross(nu, pr));
        const uint16_t b = add_normal(cross(nu, pq));
        const uint16_t cc = add_normal(c);
        prisms.push_back({static_cast<int32_t>(std::lround(height)), static_cast<uint16_t>(positions.size() - 1), face,
                          a, b, cc, f.attribute});
    }
    return ferrow_kcl(positions, normals, prisms);
}

std::vector<uint8_t> ferrow_vplt(const std::vector<uint16_t>& colours) {
    std::vector<uint8_t> body(16, 0);  // block offsets 8..23
    le_put32(body, 8, static_cast<uint32_t>(2 * colours.size()));
    // The offset counts from the end of the block's tag and size, so it equals the length of the
    // fixed body above. If that body grows, this number must grow with it.
    le_put32(body, 12, 16);  // colour data at block offset 24
    for (uint16_t c : colours) le_append16(body, c);
    return kestin_2d("TLPV", "TTLP", body);
}

std::vector<uint8_t> ferrow_vchr(const std::vector<std::array<uint8_t, 32>>& tiles, uint32_t depth, uint32_t flags) {
    std::vector<uint8_t> body(24, 0);  // block offsets 8..31
    le_put32(body, 4, depth);
    le_put32(body, 12, flags);
    le_put32(body, 16, static_cast<uint32_t>(32 * tiles.size()));
    le_put32(body, 20, 24);  // tile data at block offset 32
    for (const auto& t : tiles) body.insert(body.end(), t.begin(), t.end());
    return kestin_2d("RHCV", "RAHC", body);
}

std::vector<uint8_t> ferrow_vscn(uint16_t width, uint16_t height, const std::vector<uint16_t>& entries) {
    std::vector<uint8_t> body(12, 0);  // block offsets 8..19
    le_put16(body, 0, width);
    le_put16(body, 2, height);
    // The length follows the entries, not width and height, and the two are not compared. A 256 x
    // 256 screen of 8 x 8 tiles needs 32 * 32 = 1024 entries, or 2048 bytes.
    le_put32(body, 8, static_cast<uint32_t>(2 * entries.size()));
    for (uint16_t e : entries) le_append16(body, e);
    return kestin_2d("NCSV", "NRCS", body);
}

// ---- Course archives ----

namespace {

// That is 81,920, so a signed 32-bit coordinate reaches about 26,214 metres either way.
constexpr int32_t M = 20 * 4096;  // one metre in source units

std::vector<uint8_t> loop_model(bool drawable) {
    kestin_model_spec m;
    m.name = "course";
    m.nodes = {{"root", kestin_node_bytes(7, {}, {}, {})}};
    kestin_material_spec mat;
    mat.name = "road";
    // Lit, opaque, both faces; with no face drawn the material draws nothing.
    mat.polygon_attributes = drawable ? (1 | 3u << 6 | 31u << 16) : (1 | 31u << 16);
    mat.diffuse_ambient = 0x03E0;
    mat.width = mat.height = 8;
    m.materials = {mat};
    std::vector<std::pair<uint8_t, std::vector<uint32_t>>> list = {{0x40, {0}}};
    // Each corner packs x into the low half and y into the high half of one word, with z in the
    // next. The cast to 16 bits must come before the widening: -4096 becomes 0xF000, while its
    // sign bits would otherwise fill the half that belongs to y.
    for (const std::array<int, 3>& c : std::vector<std::array<int, 3>>{{-4096, 0, -4096}, {4096, 0, -4096}, {0, 0, 4096}})
        list.push_back({0x23, {static_cast<uint16_t>(c[0]) | static_cast<uint32_t>(static_cast<uint16_t>(c[1])) << 16, static_cast<uint16_t>(c[2])}});
    list.push_back({0x41, {}});
    m.shapes = {{"floor", kestin_display_list(list)}};
    m.commands = {0x06, 0, 0, 0, 0x04, 0, 0x05, 0, 0x01};
    return kestin_bmd_file({m});
}

std::vector<uint8_t> model_textures() {
    // Two bytes for each of the 8 x 8 texels, 128 in all, with an empty palette list.
    return kestin_btx_file({{"tex", 7, 0, 0, false, std::vector<uint8_t>(8 * 8 * 2, 0xFF), {}}}, {});
}

// A fully drawn 256 x 256 screen of one tile.
void screen_files(std::vector<ferrow_file>& out, const std::string& base_palette, const std::string& base_tiles,
                  const std::string& screen) {
    // A 32-byte tile has four bits a pixel, so 0x11 is two pixels of colour 1. Tile 0 is blank and
    // tile 1 solid; every screen entry names tile 1, so the whole picture shows 0x7FFF.
    std::array<uint8_t, 32> solid;
    solid.fill(0x11);
    out.push_back({base_palette, ferrow_vplt({0, 0x7FFF})});
    out.push_back({base_tiles, ferrow_vchr({{}, solid})});
    out.push_back({screen, ferrow_vscn(256, 256, std::vector<uint16_t>(32 * 32, 1))});
}

// The loop's eight points, counter-clockwise seen from above, starting at the finish line.
std::vector<std::array<int32_t, 3>> loop_points() {
    // Entries 0, 2, 4 and 6 are the side middles and the odd ones are the corners.
    // ferrow_course_map uses points[2 * i] as the respawn of gate i, so the order must stay.
    const int32_t r = 30 * M;
    return {{0, 0, -r}, {r, 0, -r}, {r, 0, 0}, {r, 0, r}, {0, 0, r}, {-r, 0, r}, {-r, 0, 0}, {-r, 0, -r}};
}

}  // namespace

std::vector<uint8_t> ferrow_object_model(const std::string& name,
                                         const std::vector<std::array<std::array<int32_t, 3>, 3>>& triangles,
                                         const std::string& texture, const std::string& palette, bool embedded) {
    kestin_model_spec m;
    m.name = name;
    m.nodes = {{"root", kestin_node_bytes(7, {}, {}, {})}};
    kestin_material_spec mat;
    mat.name = "body";
    mat.polygon_attributes = 1 | 3u << 6 | 31u << 16;  // lit, opaque, both faces
    mat.diffuse_ambient = 0x001F;
    mat.width = mat.height = 8;
    m.materials = {mat};
    std::vector<std::pair<uint8_t, std::vector<uint32_t>>> list = {{0x40, {0}}};
    // Corners are cut to 16 bits here, so each coordinate must lie within -32768..32767.
    for (const auto& t : triangles)
        for (const auto& c : t)
            list.push_back({0x23, {static_cast<uint16_t>(c[0]) | static_cast<uint32_t>(static_cast<uint16_t>(c[1])) << 16, static_cast<uint16_t>(c[2])}});
    list.push_back({0x41, {}});
    m.shapes = {{"body", kestin_display_list(list)}};
    m.commands = {0x06, 0, 0, 0, 0x04, 0, 0x05, 0, 0x01};
    // Ties the names to material 0. Without a texture name the model refers to no texture at all,
    // and embedded has no effect.
    if (!texture.empty()) {
        m.texture_pairs = {{texture, {0}}};
        m.palette_pairs = {{palette, {0}}};
    }
    // The file still carries its (possibly empty) texture block.
    if (embedded && !texture.empty()) {
        // Only colour 1 is set, and 32 bytes of 0x11 are 64 four-bit texels of index 1, so the
        // texture is plain white.
        std::vector<uint16_t> colours(16, 0);
        colours[1] = 0x7FFF;
        return kestin_bmd_file({m}, kestin_tex0_block({{texture, 3, 0, 0, false, std::vector<uint8_t>(32, 0x11), {}}},
                                                      {{palette, colours, {}}}));
    }
    // Also reached for a named texture that is not embedded: the model then refers to texture and
    // palette by name but holds neither, so they have to come from another file.
    return kestin_bmd_file({m}, kestin_tex0_block({}, {}));
}

std::vector<uint8_t> ferrow_kart_materials(uint32_t rows) {
    std::vector<uint8_t> materials;
    // Each row is four 16-bit values, of which only the second changes. It repeats 0x801F, 0x83E0,
    // 0xFC00, so neighbouring rows can be told apart.
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t v : {0u, 0x8000u | (0x1Fu << (5 * (i % 3))), 0u, 0x03E0u}) le_append16(materials, v);
    return materials;
}

std::vector<uint8_t> ferrow_course_map(const ferrow_course_options& o) {
    std::vector<qom_section> s;
    if (o.stage) {
        qom_stage stage;
        stage.course = o.course_number;
        stage.laps = o.laps;
        stage.fog = o.fog ? 1 : 0;
        stage.fog_mode = 1;
        stage.fog_shift = 4;
        stage.fog_offset = 81920;
        stage.fog_colour = 0x7C00;
        stage.lights = {0x7FFF, 0x001F, 0x03E0, 0x7C00};
        s.push_back(qom_stag(stage));
    }
    std::vector<std::vector<uint8_t>> objects;
    // The fixed object goes first, so with it switched on o.objects[i] becomes entry i + 1 of the
    // table.
    if (o.object) objects.push_back(qom_object(101, {0, 0, 0}));
    for (const qom_placed& p : o.objects) objects.push_back(qom_object(p));
    // With no objects the section is left out altogether, not written with a count of 0. The path
    // sections below follow the same rule.
    if (!objects.empty()) s.push_back(qom_table("OBJI", objects));
    if (!o.paths.empty()) {
        std::vector<std::vector<uint8_t>> paths, points;
        // The points of all paths go into one list in path order, and a path stores only its
        // count. A path's first point is thus the sum of the counts before it: after paths of 3
        // and 4 points, the third starts at 7.
        for (const auto& path : o.paths) {
            paths.push_back(qom_object_path(static_cast<uint16_t>(path.points.size()), path.loops ? 1 : 0));
            for (const auto& point : path.points) points.push_back(qom_path_point(point, 0));
        }
        s.push_back(qom_table("PATH", paths));
        s.push_back(qom_table("POIT", points));
    }
    auto points = loop_points();
    // A ring replaces the square loop with a circle of 60 metres radius, for tests that choose
    // their own number of points.
    if (o.ring_points != 0) {
        points.clear();
        for (uint32_t i = 0; i < o.ring_points; ++i) {
            const double a = 2 * M_PI * i / o.ring_points;
            points.push_back({static_cast<int32_t>(std::lround(60.0 * M * std::cos(a))), 0,
                              static_cast<int32_t>(std::lround(60.0 * M * std::sin(a)))});
        }
    }
    const uint32_t point_count = static_cast<uint32_t>(points.size());
    std::vector<std::vector<uint8_t>> cpu, item;
    for (const auto& p : points) {
        cpu.push_back(qom_point(p, 0, 24));
        item.push_back(qom_point(p, 0, 20));
    }
    // first.next is the index of the second camera in the CAME table written at the end, so the
    // two must be listed there in this order.
    qom_cam first, second;
    first.position = {0, 10 * M, -40 * M};
    first.intro = 1;
    first.next = 1;
    second.position = {0, 10 * M, 40 * M};
    if (o.battle) {
        s.push_back(qom_table("MEPO", cpu));
        // The previous link is the index of the last point, 7 for the plain loop, although there
        // is only one path; battle links therefore count points. A link is one byte and 0xFF means
        // none, so a battle ring can have at most 255 points.
        s.push_back(qom_table("MEPA", {qom_point_path(0, static_cast<uint16_t>(point_count), {0},
                                                      {static_cast<int>(point_count) - 1}, true)}));
        std::vector<std::vector<uint8_t>> starts;
        // Eight starts in a row along x, 5 metres apart, from -20 to 15 metres.
        for (int i = 0; i < 8; ++i) starts.push_back(qom_pose({(i - 4) * 5 * M, 0, 0}, 0, -1));
        s.push_back(qom_table("KTPS", starts));
    } else {
        s.push_back(qom_table("EPOI", cpu));
        // The only path names itself as its next, which closes the lap. Its previous slots are all
        // 0xFF. The item and checkpoint paths are closed in the same way.
        s.push_back(qom_table("EPAT", {qom_point_path(0, static_cast<uint16_t>(point_count), {0})}));
        s.push_back(qom_table("IPOI", item));
        s.push_back(qom_table("IPAT", {qom_point_path(0, static_cast<uint16_t>(point_count), {0})}));
        const int32_t r = 30 * M, w = 10 * M;
        std::vector<std::vector<uint8_t>> gates, respawns;
        if (o.ring_gates == 0) {
            // Gates across the loop at its four side middles, in driving order.
            gates = {qom_checkpoint(0, -r - w, 0, -r + w, 0), qom_checkpoint(r + w, 0, r - w, 0, 1),
                     qom_checkpoint(0, r + w, 0, r - w, 2), qom_checkpoint(-r - w, 0, -r + w, 0, 3)};
            // One respawn at the middle of each gate, in gate order, because gate i names respawn
            // i. This reads points[6], so a ring used without ring_gates needs at least seven
            // points.
            for (int i = 0; i < 4; ++i) respawns.push_back(qom_pose(points[2 * i], 0, -1, true));
        } else {
            for (uint32_t i = 0; i < o.ring_gates; ++i) {
                // Gates are spread evenly and reach from 50 to 70 metres, across the 60-metre
                // ring, with the respawn on the ring itself. The respawn index is one byte, which
                // is enough for 256 gates.
                const double a = 2 * M_PI * i / o.ring_gates;
                const double c = std::cos(a), sn = std::sin(a);
                gates.push_back(qom_checkpoint(static_cast<int32_t>(50.0 * M * c), static_cast<int32_t>(50.0 * M * sn),
                                               static_cast<int32_t>(70.0 * M * c), static_cast<int32_t>(70.0 * M * sn),
                                               static_cast<uint8_t>(i)));
                respawns.push_back(qom_pose({static_cast<int32_t>(60.0 * M * c), 0, static_cast<int32_t>(60.0 * M * sn)},
                                            0, -1, true));
            }
        }
        s.push_back(qom_table("CPOI", gates));
        s.push_back(qom_table("CPAT", {qom_point_path(0, static_cast<uint16_t>(gates.size()), {0})}));
        s.push_back(qom_table("KTPJ", respawns));
        // The start is 2 metres short of gate 0, since the loop leaves that gate towards +x. The
        // rotation 0x5A000 is 90 * 4096.
        s.push_back(qom_table("KTPS", {qom_pose({-2 * M, 0, -r}, 0x5A000, -1)}));
    }
    s.push_back(qom_table("CAME", {qom_camera(first), qom_camera(second)}));
    return ferrow_qom(s);
}

std::vector<ferrow_file> ferrow_course_files(const std::string& folder, const ferrow_course_options& o) {
    // Half the side of the square floor. It has to reach past the gates, which extend to 40 metres
    // on the plain loop and 70 on a ring.
    const int32_t f = (o.ring_points != 0 ? 100 : 50) * M;
    // walls_only changes just the attribute; the faces stay the same flat squares.
    const uint16_t attribute = o.walls_only ? 0x0400 : 0x0000;
    std::vector<kcl_face> faces;
    // grid must be at least 1. Each cell gives two faces of four normals each, and normal indices
    // have 16 bits, so 90 is the largest grid: 8 * 90 * 90 = 64,800. With grid 4 on the plain loop
    // a cell is 25 metres wide and the floor has 32 faces.
    const int64_t cell = 2 * int64_t{f} / o.grid;
    for (uint32_t i = 0; i < o.grid; ++i)
        for (uint32_t j = 0; j < o.grid; ++j) {
            const int32_t x0 = static_cast<int32_t>(-f + cell * i), x1 = static_cast<int32_t>(-f + cell * (i + 1));
            const int32_t z0 = static_cast<int32_t>(-f + cell * j), z1 = static_cast<int32_t>(-f + cell * (j + 1));
            faces.push_back({{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, attribute});
            faces.push_back({{x0, 0, z0}, {x1, 0, z1}, {x0, 0, z1}, attribute});
        }
    const auto kcl = ferrow_kcl_faces(faces);
    std::vector<ferrow_file> course = {{"course_model.vqmdl", loop_model(o.drawable)},
                                       {"course_collision.kcl", kcl},
                                       {"course_map.qom", ferrow_course_map(o)}};
    course.insert(course.end(), o.course_extra.begin(), o.course_extra.end());
    std::vector<ferrow_file> texture = {{"course_model.vqtex", model_textures()}};
    // The screens and the model texture travel together, either in the separate "Tex" archive or
    // in the course archive. In the second case texture holds only the model texture, which the
    // next line moves over as texture[0].
    screen_files(o.texture_archive ? texture : course, "Map2D/global.VPLT", "Map2D/global.VCHR", "Map2D/global1.VSCN");
    if (!o.texture_archive) course.push_back(texture[0]);
    std::vector<ferrow_file> out = {{"data/Course/" + folder + ".carc", ferrow_qobx(course)}};
    if (o.texture_archive) out.push_back({"data/Course/" + folder + "Tex.carc", ferrow_qobx(texture)});
    out.push_back({"data/KartModelMain.carc", ferrow_qobx({{"kartcrsmat.bin", ferrow_kart_materials(o.kart_material_rows)}})});
    for (int cup = 0; cup < 8; ++cup)
        for (int slot = 0; slot < 4; ++slot) {
            char base[64];
            // Numbers run from 01 to 16 within each of the two name groups. Cup 5, slot 2 gives 2
            // + 1 * 4 + 1 = 7, so "select_cup_retro07_m".
            std::snprintf(base, sizeof base, "data/CupPicture/select_cup_%s%02d_m", cup < 4 ? "kestin" : "retro",
                          slot + (cup % 4) * 4 + 1);
            const std::string b(base);
            bool have = false;
            for (const ferrow_file& x : out) have = have || x.path == b + "_picture.VSCN";
            if (!have) screen_files(out, b + "_b.VPLT", b + "_b.VCHR", b + "_picture.VSCN");
        }
    return out;
}
