// MSH1 mesh (kind 96) and MTL1 material (kind 97) payloads for tests, field by field.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pack/asset_pack.h"

struct model_vertex {
    int32_t x, y, z;  // Q16.16
    int32_t u, v;     // Q16.16
};

struct model_triangle {
    uint16_t a, b, c;
    uint16_t slot;
};

std::vector<uint8_t> msh1_payload(const std::vector<uint32_t>& material_ids, const std::vector<model_vertex>& vertices,
                                  const std::vector<model_triangle>& triangles);
// image: a "TOVAIMG1" payload or empty for none.
std::vector<uint8_t> mtl1_payload(uint32_t colour, uint32_t flags, const std::vector<uint8_t>& image);
// A 1 m cube around the origin (8 vertices, 12 triangles) drawn with one material.
std::vector<uint8_t> msh1_unit_cube(uint32_t material_id);

// One BND1 binding row (44 bytes); scale 1.0 and origin 0 unless given.
struct model_binding_row {
    uint32_t kind, target, bank, pose, mesh_id;
    int32_t scale[3] = {0x10000, 0x10000, 0x10000};
    int32_t origin[3] = {0, 0, 0};
};
// "BND1", the row count, the rows (registry and version-2 overlay share the layout).
std::vector<uint8_t> bnd1_payload(const std::vector<model_binding_row>& rows);

struct model_rig_clip {
    uint32_t clip_id, frame_count, first_pose, loop;
};
struct model_rig_swap {
    uint32_t slot, replacement, period, start;
};
// A RIG1 payload; vertex_count defaults to the node list's length, poses are 12 words each.
struct model_rig_spec {
    uint32_t node_count = 1;
    std::vector<uint8_t> vertex_nodes;
    std::vector<model_rig_clip> clips;
    std::vector<std::array<int32_t, 12>> poses;
    std::vector<model_rig_swap> swaps;
};
std::vector<uint8_t> rig1_payload(const model_rig_spec& spec);
// Four ASCII letters as a clip id, first letter in the lowest byte.
constexpr uint32_t model_clip_id(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) | static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
}

// A KRT3 kart row (kind 111): its own driver, flags, mesh, placement (three Q16.16 words), stat
// multipliers 1.0 and one seat (driver id, Q16.16 position) per entry of `seats`.
struct model_kart_seat {
    uint32_t driver;
    int32_t position[3];
};
std::vector<uint8_t> krt3_payload(uint32_t driver, uint32_t flags, uint32_t mesh_id, const int32_t placement[3],
                                  const std::vector<model_kart_seat>& seats, const char* name = "Kart");

// A composed pack view over hand-built sections; the payloads live as long as the view.
struct model_pack {
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<orvane_asset_pack_section> sections;
    orvane_asset_pack pack{};

    void add(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version = 1, uint32_t flags = 3);
};
