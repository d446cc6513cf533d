// Times the Tundrel course conversion on a generated course of 30,000 triangles that both render
// and collide (150 strips of 100 quads) with a closed primary path of about 120 points. Prints
// ms per stage (planting, header and segments with the state capture, the whole conversion);
// the target is under 2 s for the conversion in a release build.
#include <chrono>
#include <cstdio>
#include <string>

#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_course.h"
#include "import_tundrel/tndl_course_state.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_display_lists.h"
#include "support/bench_short.h"
#include "support/import_harness.h"
#include "support/tundrel_courses.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    auto start = std::chrono::steady_clock::now();
    const tundrel_course_plan plan = tundrel_field_plan(bench_count(150u, 30u), bench_count(100u, 20u));
    const tundrel_image image = tundrel_course_image({plan});
    std::printf("tundrel course: planting %.1f ms (%u vertices)\n", ms_since(start), plan.vertex_count);
    std::string message;
    double whole = 0;
    const int status = run_import(
        image.bytes, [&](ri_context* ctx) {
            auto t = std::chrono::steady_clock::now();
            tndl_course_header header{};
            tndl_course_header_read(ctx, "bench", ctx->source, ctx->source_size, 8, &header);
            const uint32_t* w = header.words;
            const ri_buffer* data = tndl_mio0(ctx, ctx->source + w[0], w[1] - w[0]);
            const uint8_t* geometry = ctx->source + w[2];
            const uint32_t offset = w[8] & 0xFFFFFF;
            const ri_buffer* vertices = tndl_mio0(ctx, geometry, offset);
            const ri_buffer* list = tndl_display_lists(ctx, geometry + offset, w[3] - w[2] - offset, w[9]);
            std::printf("tundrel course: segments %.1f ms (%zu vertex bytes, %zu list bytes)\n", ms_since(t),
                        static_cast<size_t>(vertices->length), static_cast<size_t>(list->length));
            t = std::chrono::steady_clock::now();
            const uint64_t commands = list->length / 8;
            auto* captured = reinterpret_cast<tndl_captured_state*>(ri_buf_zero(ctx, commands * sizeof(tndl_captured_state))->data);
            auto* flags = ri_buf_zero(ctx, commands)->data;
            tndl_capture_states(ctx, "bench", data->data, data->length, list->data, list->length, captured, flags);
            std::printf("tundrel course: state capture %.1f ms\n", ms_since(t));
            t = std::chrono::steady_clock::now();
            tndl_course_convert(ctx, 8, &tndl_courses[8]);
            whole = ms_since(t);
            std::printf("tundrel course: whole conversion %.1f ms (target under 2000 ms)\n", whole);
        },
        &message);
    if (status != 1) {
        std::fprintf(stderr, "tundrel course: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
