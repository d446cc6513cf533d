// MSH1 mesh (kind 96) and MTL1 material (kind 97) payloads for tests, field by field.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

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
