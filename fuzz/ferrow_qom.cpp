// Feeds arbitrary bytes as a course map; a map the reader takes must hold only links and spans
// that stay inside its tables, which the point graphs of its CPU and item paths then walk.
// Every fault must end as an import failure, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/frrw_qom.h"
#include "import_ferrow/frrw_routes.h"
#include "support/cartridge_fuzz.h"

namespace {

void map_group(ri_context* ctx) {
    frrw_qom_map m;
    frrw_qom(&m, ctx, ctx->source, ctx->source_size, "fuzz.qom");
    for (uint32_t i = 0; i < m.checkpoint_count; ++i)
        cartridge_fuzz_check(static_cast<uint32_t>(m.checkpoints[i].respawn) < m.respawn_pose_count);
    for (uint32_t i = 0; i < m.object_path_count; ++i)
        cartridge_fuzz_check(uint64_t{m.object_paths[i].first} + m.object_paths[i].count <= m.path_point_count);
    const frrw_point_graph cpu = frrw_point_graph_of(ctx, m.cpu_paths, m.cpu_path_count, m.cpu_point_count,
                                                     static_cast<int>(m.battle_cpu));
    for (uint32_t i = 0; i < cpu.start[m.cpu_point_count]; ++i) cartridge_fuzz_check(cpu.list[i] < m.cpu_point_count);
    const frrw_point_graph item = frrw_point_graph_of(ctx, m.item_paths, m.item_path_count, m.item_point_count, 0);
    frrw_predecessors_of(ctx, &item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, map_group);
    return 0;
}
