/*
 * Serialises hand-written model data into the binary payloads that tests feed to the pack code.
 * Each builder writes a four-letter tag, then fixed words that include the counts, then the
 * variable arrays in a set order. Counts come from the vectors themselves, but ids, slots and
 * indices are written as given, without a range check. model_pack then gathers finished payloads
 * into a pack view that points into its own vectors.
 */
#include "support/model_payloads.h"

#include <cstring>

#include "support/le_bytes.h"

// The header takes 16 bytes, a material id 4, a vertex 20 and a triangle 8. The unit cube is
// therefore 16 + 4 + 160 + 96 = 276 bytes.
std::vector<uint8_t> msh1_payload(const std::vector<uint32_t>& material_ids, const std::vector<model_vertex>& vertices,
                                  const std::vector<model_triangle>& triangles) {
    std::vector<uint8_t> out = {'M', 'S', 'H', '1'};
    le_append32(out, static_cast<uint32_t>(vertices.size()));
    le_append32(out, static_cast<uint32_t>(triangles.size()));
    le_append32(out, static_cast<uint32_t>(material_ids.size()));
    for (uint32_t id : material_ids) le_append32(out, id);
    for (const model_vertex& v : vertices)
        for (int32_t w : {v.x, v.y, v.z, v.u, v.v}) le_append32(out, static_cast<uint32_t>(w));
    for (const model_triangle& t : triangles)
        for (uint16_t w : {t.a, t.b, t.c, t.slot}) le_append16(out, w);
    return out;
}

std::vector<uint8_t> mtl1_payload(uint32_t colour, uint32_t flags, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out = {'M', 'T', 'L', '1'};
    le_append32(out, colour);
    le_append32(out, flags);
    le_append32(out, static_cast<uint32_t>(image.size()));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::vector<uint8_t> msh1_unit_cube(uint32_t material_id) {
    // Half a unit in Q16.16, so opposite faces lie exactly 1.0 apart.
    const int32_t h = 0x8000;
    std::vector<model_vertex> v;
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z, and u and v follow x and y.
    // Corner 5 (binary 101) is (h, -h, h) with u = 1.0 and v = 0.
    for (int i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h, (i & 1) ? 0x10000 : 0, (i & 2) ? 0x10000 : 0});
    // Two triangles per face, wound so that (b - a) x (c - a) points out of the cube: for 0, 2, 1
    // it is (0,1,0) x (1,0,0) = (0,0,-1). Swapping two corners would turn a triangle inward. The
    // last number is the slot, 0 for the only material.
    const std::vector<model_triangle> t = {
        {0, 2, 1, 0},
        {1, 2, 3, 0},
        {4, 5, 6, 0},
        {5, 7, 6, 0},
        {0, 1, 4, 0},
        {1, 5, 4, 0},
        {2, 6, 3, 0},
        {3, 6, 7, 0},
        {0, 4, 2, 0},
        {2, 4, 6, 0},
        {1, 3, 5, 0},
        {3, 7, 5, 0},
    };
    return msh1_payload({material_id}, v, t);
}

std::vector<uint8_t> bnd1_payload(const std::vector<model_binding_row>& rows) {
    std::vector<uint8_t> out = {'B', 'N', 'D', '1'};
    le_append32(out, static_cast<uint32_t>(rows.size()));
    for (const model_binding_row& r : rows) {
        for (uint32_t w : {r.kind, r.target, r.bank, r.pose, r.mesh_id}) le_append32(out, w);
        for (int32_t w : r.scale) le_append32(out, static_cast<uint32_t>(w));
        for (int32_t w : r.origin) le_append32(out, static_cast<uint32_t>(w));
    }
    return out;
}

// The tag and seven words make a 32-byte header, its last two words zero. The clips' frame ranges
// are not compared with the number of poses.
std::vector<uint8_t> rig1_payload(const model_rig_spec& spec) {
    std::vector<uint8_t> out = {'R', 'I', 'G', '1'};
    le_append32(out, static_cast<uint32_t>(spec.vertex_nodes.size()));
    le_append32(out, spec.node_count);
    le_append32(out, static_cast<uint32_t>(spec.clips.size()));
    le_append32(out, static_cast<uint32_t>(spec.poses.size()));
    le_append32(out, static_cast<uint32_t>(spec.swaps.size()));
    le_append32(out, 0);
    le_append32(out, 0);
    // One byte per vertex, then zeros up to a multiple of four so that the clip words start
    // aligned: 5 nodes end at byte 37 and get 3 zeros.
    out.insert(out.end(), spec.vertex_nodes.begin(), spec.vertex_nodes.end());
    while (out.size() % 4 != 0) out.push_back(0);
    for (const model_rig_clip& c : spec.clips)
        for (uint32_t w : {c.clip_id, c.frame_count, c.first_pose, c.loop}) le_append32(out, w);
    for (const auto& pose : spec.poses)
        for (int32_t w : pose) le_append32(out, static_cast<uint32_t>(w));
    for (const model_rig_swap& s : spec.swaps)
        for (uint32_t w : {s.slot, s.replacement, s.period, s.start}) le_append32(out, w);
    return out;
}

void model_pack::add(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version, uint32_t flags) {
    orvane_asset_pack_section s{};
    s.kind = kind;
    s.content_id = id;
    s.version = version;
    s.flags = flags;
    sections.push_back(s);
    payloads.push_back(std::move(payload));
    // Payload storage may have moved: point every section at its bytes again.
    for (size_t i = 0; i < payloads.size(); ++i) {
        sections[i].data = payloads[i].data();
        sections[i].size = payloads[i].size();
    }
    // Set again on each call, because growing the section vector can move it as well. A copy of
    // the struct would keep pointing into the source's vectors until its own next add().
    pack = {};
    pack.sections = sections.data();
    pack.section_count = static_cast<uint32_t>(sections.size());
}

std::vector<uint8_t> krt3_payload(uint32_t driver, uint32_t flags, uint32_t mesh_id, const int32_t placement[3],
                                  const std::vector<model_kart_seat>& seats, const char* name) {
    // The fixed part is 80 bytes, zeroed first; seats are appended after it, 16 bytes each, so two
    // seats give 112.
    std::vector<uint8_t> p(80, 0);
    std::memcpy(p.data(), "KRT3", 4);
    le_put32(p, 4, driver);
    le_put32(p, 8, flags);
    le_put32(p, 12, mesh_id);
    for (int i = 0; i < 3; ++i) le_put32(p, 16 + 4 * i, static_cast<uint32_t>(placement[i]));
    for (int i = 0; i < 4; ++i) le_put32(p, 28 + 4 * i, 0x10000);
    le_put32(p, 44, static_cast<uint32_t>(seats.size()));
    // The name field runs from byte 48 to 79. Copying at most 31 characters leaves at least one
    // zero at its end.
    std::memcpy(p.data() + 48, name, std::strlen(name) < 31 ? std::strlen(name) : 31);
    for (const model_kart_seat& s : seats) {
        le_append32(p, s.driver);
        for (int32_t v : s.position) le_append32(p, static_cast<uint32_t>(v));
    }
    return p;
}
