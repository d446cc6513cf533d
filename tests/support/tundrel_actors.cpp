#include "support/tundrel_actors.h"

#include <algorithm>

#include "support/import_harness.h"
#include "support/tundrel_cartridge.h"

void tundrel_triangle_list(std::vector<uint8_t>& bytes, uint32_t vertices_at, uint32_t list_at, uint32_t segment) {
    std::vector<uint8_t> vertices;
    tundrel_vertex(vertices, 0, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(vertices, 32, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(vertices, 0, 0, 32, 0, 0, 0xFFFFFFFFu);
    std::copy(vertices.begin(), vertices.end(), bytes.begin() + vertices_at);
    tundrel_commands_at(bytes, list_at,
                        {{0xBB000000u, 0},
                         {0x04000000u | (1040 * 3 - 1), segment << 24 | vertices_at},
                         {0xBF000000u, 0x00000204u},
                         {0xB8000000u, 0}});
}

int tundrel_actor_run(std::span<const uint8_t> source, const segment_table& table, uint32_t course,
                      const std::function<void(tndl_actor_pass*)>& body, std::string* message,
                      tova_rom_import_result* result) {
    return run_import(source, [&](ri_context* ctx) {
        frrw_model_builder builder;
        frrw_model_init(&builder, ctx, "T7Q Test", 0, nullptr, 0, 1);
        uint32_t meshes = 0, collidables = 0, tracks = 0;
        tndl_actor_pass pass{&builder, &table, course, &meshes, &collidables, &tracks};
        body(&pass);
    }, message, result);
}

void tundrel_armature(std::vector<uint8_t>& seg, uint32_t armature_at, uint32_t list_at, uint32_t data_at,
                      uint16_t frames, bool child_marker, uint32_t animations) {
    const uint32_t base = 0x06000000u | data_at;
    std::vector<uint8_t> a;
    const auto word = [&](uint32_t w) { for (int k = 24; k >= 0; k -= 8) a.push_back(static_cast<uint8_t>(w >> k)); };
    const auto put = [&](uint32_t at) {
        std::copy(a.begin(), a.end(), seg.begin() + at);
        a.clear();
    };
    for (uint32_t i = 0; i < 8; ++i) word(i < animations ? base : 0x0A000000u);  // outside segment 6: absent
    put(list_at);
    // The armature may start right after the list's first entry.
    if (child_marker) word(1), word(2);
    word(0), word(7), word(0), word(base + 0x300), word(10), word(0), word(0);
    word(3), word(2);
    put(armature_at);
    word(0), a.push_back(static_cast<uint8_t>(frames >> 8)), a.push_back(static_cast<uint8_t>(frames)), a.push_back(0),
        a.push_back(0), word(0), word(base + 0x100), word(base + 0x200);
    put(data_at);
    // Values: 0 at index 0, then frame f's z angle at 1 + f.
    a.assign(2, 0);
    for (uint32_t f = 0; f < frames; ++f) a.push_back(static_cast<uint8_t>(f << 4)), a.push_back(0);
    put(data_at + 0x100);
    // Triplets: translation x, y, z then rotation x, y (value 0) and z (count frames, first 1).
    for (int k = 0; k < 5; ++k) word(0x00010000u);
    word(static_cast<uint32_t>(frames) << 16 | 1);
    put(data_at + 0x200);
    tundrel_command(a, 0x04000000u | (1040 * 3 - 1), base + 0x400);
    tundrel_command(a, 0xBF000000u, 0x00000204u);
    tundrel_command(a, 0xB8000000u, 0);
    put(data_at + 0x300);
    tundrel_vertex(a, 0, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(a, 20, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(a, 0, 20, 0, 0, 0, 0xFFFFFFFFu);
    put(data_at + 0x400);
}

std::vector<uint8_t> tundrel_vehicle_segment6() {
    std::vector<uint8_t> seg(0x24000, 0);
    for (const uint32_t at : {0x1C0F0u, 0x1B978u, 0x22D28u, 0x22DB8u, 0x22D70u, 0x1F228u, 0x20A20u, 0x0E700u, 0x0E048u,
                              0x0FC18u, 0x23858u, 0x238A0u, 0x238E8u, 0x19518u, 0x19020u, 0x1BE48u, 0x1B778u, 0x1EB48u,
                              0x1E458u, 0x21E28u, 0x21780u, 0x10D38u})
        tundrel_triangle_list(seg, 0x100, at);
    tundrel_commands_at(seg, 0x20A08, {{0x06000000u, 0x0601C0F0u}, {0xB8000000u, 0}});
    std::vector<std::pair<uint32_t, uint32_t>> lamps = {
        {0x04000000u | (1040 * 3 - 1), 0x06000100u}, {0xBB000001u, 0}, {0xF5700000u, 0x00000200u}};
    for (const uint32_t texture : {0x0600D7E8u, 0x0600F7E8u, 0x060087E8u, 0x0600A7E8u}) {
        lamps.push_back({0xFD000000u, texture});
        lamps.push_back({0xF3000000u, 0});
        lamps.push_back({0xBF000000u, 0x00000204u});
    }
    lamps.push_back({0xB8000000u, 0});
    tundrel_commands_at(seg, 0x10AE8, lamps);
    return seg;
}
