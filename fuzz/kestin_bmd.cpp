// Feeds arbitrary bytes as a model file to the BMD0 reader, then runs every model's render
// commands for a mesh (with and without camera-facing nodes resolved) and for a pose. Every
// fault must end as an import failure, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/kestin_model.h"
#include "support/cartridge_fuzz.h"

namespace {

struct model_job {
    const kestin_model* model;
    int mode;  // 0 mesh, 1 mesh resolving camera-facing nodes, 2 pose
};

void run_one(ri_context* ctx, void* argument) {
    const auto* job = static_cast<const model_job*>(argument);
    if (job->mode == 2) {
        ri_buffer* out = ri_buf(ctx);
        kestin_model_pose(ctx, job->model, nullptr, 0, out);
        cartridge_fuzz_check(out->length == uint64_t{job->model->node_count} * sizeof(kestin_node_pose));
        return;
    }
    kestin_mesh mesh;
    kestin_model_mesh(&mesh, ctx, job->model, job->mode);
    cartridge_fuzz_check(mesh.vertices->length == uint64_t{mesh.vertex_count} * sizeof(kestin_mesh_vertex));
    const auto* triangles = reinterpret_cast<const kestin_mesh_triangle*>(mesh.triangles->data);
    for (uint32_t i = 0; i < mesh.triangle_count; ++i)
        for (const uint32_t v : triangles[i].vertex) cartridge_fuzz_check(v < mesh.vertex_count);
}

void model_group(ri_context* ctx) {
    kestin_model_file file;
    kestin_bmd(&file, ctx, ctx->source, ctx->source_size, "fuzz.bmd");
    char message[256];
    for (uint32_t m = 0; m < file.model_count; ++m)
        for (int mode = 0; mode < 3; ++mode) {
            model_job job{&file.models[m], mode};
            ri_try(ctx, run_one, &job, message, sizeof(message));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, model_group);
    return 0;
}
