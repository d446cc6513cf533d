// Synthetic Ferrow course files, written from the published layouts: QOMD course maps (section
// by section, with entry writers for every table), KCL collision (raw prisms, or prisms made
// from triangles), and Kestin 2D screens (VPLT palette, VCHR tiles, VSCN map). No byte comes
// from a real cartridge.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import_ferrow/frrw_builder.h"
#include "support/ferrow_cartridge.h"

// ---- Builder rows ----

// Runs body on a fresh model builder named "Ferrow t" (no required tables, 4 materials) inside
// an import; the failure line or "".
std::string ferrow_with_builder(const std::function<void(frrw_model_builder&)>& body);
// Word w of row `row` of a builder table.
uint32_t ferrow_row_word(const frrw_model_builder& b, uint32_t table, uint32_t row, uint32_t w);

// ---- Course maps ----

struct qom_section {
    std::string tag;               // four characters
    std::vector<uint8_t> entries;  // packed entries (tables) or the body after the tag (others)
    uint32_t count = 0;            // tables only
    bool table = true;             // false: tag followed by `entries` as they are (STAG, KTP2, ...)
};

// A course map of the sections in order (header size 8 + 4 per section).
std::vector<uint8_t> ferrow_qom(const std::vector<qom_section>& sections, uint16_t version = 34);

struct qom_stage {
    uint16_t course = 0;
    uint16_t laps = 3;
    uint8_t fog = 0;
    uint8_t fog_mode = 0;
    uint8_t fog_shift = 0;
    int32_t fog_offset = 0;
    uint16_t fog_colour = 0;
    std::array<uint16_t, 4> lights{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
};
qom_section qom_stag(const qom_stage& stage);

// Table sections from their entries; each entry writer returns one entry's bytes.
qom_section qom_table(const std::string& tag, const std::vector<std::vector<uint8_t>>& entries);
std::vector<uint8_t> qom_object(uint16_t id, std::array<int32_t, 3> position, int16_t path = -1);
// An object with its settings 1..4, scale (fx32, 4096 = 1.0) and rotation (fx32 degrees).
struct qom_placed {
    uint16_t id = 0;
    std::array<int32_t, 3> position{};
    std::array<uint32_t, 4> settings{};
    std::array<int32_t, 3> scale{4096, 4096, 4096};
    std::array<int32_t, 3> rotation{};
    int16_t path = -1;
};
std::vector<uint8_t> qom_object(const qom_placed& object);
// KTPS / KTPC (28 bytes) or KTPJ (32 bytes, respawn = true).
std::vector<uint8_t> qom_pose(std::array<int32_t, 3> position, int32_t rotation_y, int16_t index, bool respawn = false);
std::vector<uint8_t> qom_checkpoint(int32_t x1, int32_t z1, int32_t x2, int32_t z2, uint8_t respawn);
// IPOI (20 bytes) or EPOI / MEPO (24 bytes).
std::vector<uint8_t> qom_point(std::array<int32_t, 3> position, int32_t radius, uint32_t size);
// CPAT / IPAT / EPAT (three links each way) or MEPA (battle = true, eight each way). -1: no link.
std::vector<uint8_t> qom_point_path(uint16_t first, uint16_t count, std::vector<int> next, std::vector<int> previous = {},
                                    bool battle = false);
std::vector<uint8_t> qom_object_path(uint16_t count, uint8_t loops);
std::vector<uint8_t> qom_path_point(std::array<int32_t, 3> position, int16_t duration);
struct qom_cam {
    std::array<int32_t, 3> position{};
    std::array<int32_t, 3> target_begin{};
    std::array<int32_t, 3> target_end{};
    uint16_t fov_begin = 40;
    uint16_t fov_end = 40;
    uint16_t duration = 60;
    uint8_t intro = 0;
    int16_t path = -1;
    int16_t next = -1;
};
std::vector<uint8_t> qom_camera(const qom_cam& camera);

// ---- Collision ----

struct kcl_prism {
    int32_t height;
    uint16_t position, face, edge_a, edge_b, edge_c, attribute;
};
using kcl_vec = std::array<int32_t, 3>;
using kcl_normal = std::array<int16_t, 3>;
std::vector<uint8_t> ferrow_kcl(const std::vector<kcl_vec>& positions, const std::vector<kcl_normal>& normals,
                                const std::vector<kcl_prism>& prisms);

// One triangle (source units, y up, any winding) with its attribute, as a prism.
struct kcl_face {
    kcl_vec p, q, r;
    uint16_t attribute;
};
std::vector<uint8_t> ferrow_kcl_faces(const std::vector<kcl_face>& faces);

// ---- Screens ----

// Palette of up to 256 15-bit colours, tiles of 32 bytes each (4 bits a texel), and a screen
// map of width x height pixels whose entries (one per 8 x 8 cell, row by row) are given.
std::vector<uint8_t> ferrow_vplt(const std::vector<uint16_t>& colours);
std::vector<uint8_t> ferrow_vchr(const std::vector<std::array<uint8_t, 32>>& tiles, uint32_t depth = 3,
                                 uint32_t flags = 0);
std::vector<uint8_t> ferrow_vscn(uint16_t width, uint16_t height, const std::vector<uint16_t>& entries);

// ---- Course archives ----

// A small drivable loop: a flat 100 m square floor, eight CPU and item points on a 60 m square
// loop, four checkpoint gates across it, a start pose, two intro cameras, a minimap screen and a
// one-triangle course model. The battle twin has no lap: MEPO points and eight start poses.
struct ferrow_course_options {
    bool battle = false;
    bool stage = true;           // a STAG section
    uint16_t course_number = 0;  // STAG course number
    uint16_t laps = 3;
    bool fog = false;
    bool object = false;                    // place one object
    std::vector<qom_placed> objects;        // further placed objects
    std::vector<ferrow_file> course_extra;  // further files of the course archive ("MapObj/...")
    struct object_path {
        std::vector<std::array<int32_t, 3>> points;
        bool loops = false;
    };
    std::vector<object_path> paths;  // PATH and POIT sections
    bool drawable = true;            // false: the model draws nothing
    bool walls_only = false;         // every prism of type 4 (not solid)
    bool texture_archive = true;     // the minimap and model textures in "<folder>Tex.carc"
    uint32_t kart_material_rows = 4;
    // A larger course: the floor as grid x grid squares (two prisms each), and with ring_points
    // set, that many CPU and item points on a 60 m circle crossed by ring_gates gates.
    uint32_t grid = 1;
    uint32_t ring_points = 0;
    uint32_t ring_gates = 0;
};
// A one-material model "<name>" of the given triangles (corners in source units, y up, 4096 to
// the unit), as a BMD0 file for "MapObj/<name>.vqmdl". With a texture name its material shows
// that 8 x 8 texture through `palette` (both found in the model's texture file, or with
// `embedded` in the model file's own texture block: 4-bit texels of 1 over a palette whose
// colour 1 is 0x7FFF).
std::vector<uint8_t> ferrow_object_model(const std::string& name,
                                         const std::vector<std::array<std::array<int32_t, 3>, 3>>& triangles,
                                         const std::string& texture = "", const std::string& palette = "",
                                         bool embedded = false);
// "kartcrsmat.bin" of `rows` kart material rows.
std::vector<uint8_t> ferrow_kart_materials(uint32_t rows);
// The course map bytes of the loop or the twin.
std::vector<uint8_t> ferrow_course_map(const ferrow_course_options& options);
// The files of "data/Course/<folder>.carc" (and "...Tex.carc"), the kart archive and the cup
// picture of every race cup slot, as cartridge files. Kart material row i has the ambient colour
// red, green, blue, red, ... (bit 15 set, which the reader clears).
std::vector<ferrow_file> ferrow_course_files(const std::string& folder, const ferrow_course_options& options);
