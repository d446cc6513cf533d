#include "support/ferrow_course.h"

#include <cmath>
#include <cstring>

#include "support/le_bytes.h"

namespace {

void append_tag(std::vector<uint8_t>& out, const std::string& tag) {
    for (size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
}

std::vector<uint8_t> entry(size_t size) { return std::vector<uint8_t>(size, 0); }

void put_i16(std::vector<uint8_t>& b, size_t at, int32_t v) { le_put16(b, at, static_cast<uint16_t>(v)); }
void put_i32(std::vector<uint8_t>& b, size_t at, int32_t v) { le_put32(b, at, static_cast<uint32_t>(v)); }

uint8_t link(const std::vector<int>& links, size_t i) {
    return i < links.size() && links[i] >= 0 ? static_cast<uint8_t>(links[i]) : 0xFF;
}

// A Kestin 2D file: 16-byte header and one block (tag, size, body).
std::vector<uint8_t> kestin_2d(const char* magic, const char* block_tag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    out.insert(out.end(), magic, magic + 4);
    le_append16(out, 0xFEFF);
    le_append16(out, 0x0100);
    le_append32(out, static_cast<uint32_t>(16 + 8 + body.size()));
    le_append16(out, 16);
    le_append16(out, 1);
    out.insert(out.end(), block_tag, block_tag + 4);
    le_append32(out, static_cast<uint32_t>(8 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

std::vector<uint8_t> ferrow_qom(const std::vector<qom_section>& sections, uint16_t version) {
    const uint32_t header = static_cast<uint32_t>(8 + 4 * sections.size());
    std::vector<uint8_t> out;
    append_tag(out, "QOMD");
    le_append16(out, version);
    le_append16(out, header);
    std::vector<uint8_t> body;
    for (const qom_section& s : sections) {
        le_append32(out, static_cast<uint32_t>(body.size()));
        append_tag(body, s.tag);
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
    for (int i = 0; i < 4; ++i) le_put16(b, 0x1C - 4 + 2 * i, stage.lights[i]);
    return {"STAG", b, 0, false};
}

qom_section qom_table(const std::string& tag, const std::vector<std::vector<uint8_t>>& entries) {
    qom_section s{tag, {}, static_cast<uint32_t>(entries.size()), true};
    for (const auto& e : entries) s.entries.insert(s.entries.end(), e.begin(), e.end());
    return s;
}

std::vector<uint8_t> qom_object(uint16_t id, std::array<int32_t, 3> position, int16_t path) {
    auto e = entry(60);
    for (int i = 0; i < 3; ++i) {
        put_i32(e, 4 * i, position[i]);
        put_i32(e, 0x18 + 4 * i, 4096);
    }
    le_put16(e, 0x24, id);
    put_i16(e, 0x26, path);
    return e;
}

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

std::vector<uint8_t> qom_point(std::array<int32_t, 3> position, int32_t radius, uint32_t size) {
    auto e = entry(size);
    for (int i = 0; i < 3; ++i) put_i32(e, 4 * i, position[i]);
    put_i32(e, 12, radius);
    return e;
}

std::vector<uint8_t> qom_point_path(uint16_t first, uint16_t count, std::vector<int> next, std::vector<int> previous,
                                    bool battle) {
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
        if (n[1] < 0) n = {-n[0], -n[1], -n[2]};
        const double nl = std::sqrt(dot(n, n));
        const std::array<double, 3> nu{n[0] / nl, n[1] / nl, n[2] / nl};
        auto c = cross(nu, qr);
        if (dot(c, pq) < 0) c = {-c[0], -c[1], -c[2]};
        const double cl = std::sqrt(dot(c, c));
        const double height = dot(pq, c) / cl;
        positions.push_back(f.p);
        const uint16_t face = add_normal(n);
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
    le_put32(body, 8, static_cast<uint32_t>(2 * entries.size()));
    for (uint16_t e : entries) le_append16(body, e);
    return kestin_2d("NCSV", "NRCS", body);
}
