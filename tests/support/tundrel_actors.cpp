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
        uint32_t meshes = 0, collidables = 0;
        tndl_actor_pass pass{&builder, &table, course, &meshes, &collidables};
        body(&pass);
    }, message, result);
}
