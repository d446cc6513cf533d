// Times the Ferrow course conversion on a generated course of 20,000 KCL prisms, 400 CPU points
// and 30 checkpoints: each stage on its own (collision decode, course map, minimap placement,
// lap with collision and respawns), then the whole conversion. Prints ms per stage; the target
// is under 2 s for the whole conversion in a release build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_kcl.h"
#include "import_ferrow/frrw_layout.h"
#include "import_ferrow/frrw_minimap.h"
#include "import_ferrow/frrw_qom.h"
#include "import_ferrow/frrw_screen.h"
#include "import_ferrow/wrz_archive.h"
#include "support/bench_short.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"

namespace {

// Elapsed time since start as a fractional count, so a stage that takes less than a millisecond
// still shows a figure. The steady clock never steps backwards, so a change of the system time
// cannot distort a stage.
double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    ferrow_course_options o;
    // In each pair the first value is the full size quoted in the file header and the second a
    // reduced one for short runs.
    o.grid = bench_count(100, 20);
    o.ring_points = bench_count(400, 80);
    o.ring_gates = bench_count(30, 10);
    // The generator and both archive paths below take this one name. If they differed, the lookups
    // in the ROM file table would ask for archives the cartridge does not hold.
    const std::string folder = "bench_course";
    const std::vector<uint8_t> image = ferrow_cartridge(ferrow_course_files(folder, o));
    std::string message;
    // The stages run inside the callback because each needs the import context. The callback
    // returns nothing, so a failed import reaches main only through the status and the message.
    const int status = run_import(
        image, [&](ri_context* ctx) {
            // The setup from here to the texture table is untimed. The header locates the file
            // table, the table yields the two .carc archives, and each archive is opened as a file
            // table of its own.
            wrz_cartridge_header header;
            wrz_header(ctx, ctx->source, ctx->source_size, &header);
            wrz_file_table rom;
            wrz_rom_fs(&rom, ctx, ctx->source, ctx->source_size, &header);
            const std::string path = "data/Course/" + folder + ".carc";
            const ri_bytes bytes = wrz_file(ctx, &rom, path.c_str());
            wrz_file_table course;
            wrz_qobx(&course, ctx, bytes.data, bytes.size, path.c_str());
            const std::string tex_path = "data/Course/" + folder + "Tex.carc";
            const ri_bytes tex_bytes = wrz_file(ctx, &rom, tex_path.c_str());
            wrz_file_table texture;
            wrz_qobx(&texture, ctx, tex_bytes.data, tex_bytes.size, tex_path.c_str());

            // The clock is restarted before each stage. The elapsed time is computed as an
            // argument of printf, so writing the line out counts towards neither the stage just
            // finished nor the next one.
            auto start = std::chrono::steady_clock::now();
            const ri_bytes kcl_bytes = wrz_file(ctx, &course, "course_collision.kcl");
            // The decoded triangles are used again by the checkpoint and collision stages, so this
            // stage has to come first.
            const frrw_kcl_result kcl = frrw_kcl(ctx, kcl_bytes.data, kcl_bytes.size, "kcl");
            std::printf("ferrow course: KCL decode %.1f ms (%zu triangles)\n", ms_since(start), kcl.count);

            start = std::chrono::steady_clock::now();
            const ri_bytes map_bytes = wrz_file(ctx, &course, "course_map.qom");
            frrw_qom_map map;
            frrw_qom(&map, ctx, map_bytes.data, map_bytes.size, "qom");
            std::printf("ferrow course: course map %.1f ms (%u CPU points, %u checkpoints)\n", ms_since(start),
                        map.cpu_point_count, map.checkpoint_count);

            start = std::chrono::steady_clock::now();
            frrw_screen_image screen;
            // The three texture lookups are evaluated as arguments, so their cost is part of the
            // screen figure.
            kestin_screen(&screen, ctx, wrz_file(ctx, &texture, "Map2D/global.VPLT"),
                          wrz_file(ctx, &texture, "Map2D/global.VCHR"), wrz_file(ctx, &texture, "Map2D/global1.VSCN"),
                          "screen");
            std::printf("ferrow course: minimap screen %.1f ms\n", ms_since(start));
            start = std::chrono::steady_clock::now();
            frrw_minimap_placement placement;
            // Placement reads both the course map and the screen decoded above, so it cannot move
            // ahead of either.
            frrw_minimap(&placement, ctx, "bench", &map, &screen);
            std::printf("ferrow course: minimap placement %.1f ms\n", ms_since(start));

            start = std::chrono::steady_clock::now();
            frrw_model_builder b;
            // One builder serves the checkpoints, collision, route and respawns, so these stages
            // add to the same model. Its setup is counted in the checkpoints figure.
            frrw_model_init(&b, ctx, "bench", 0x51001000, nullptr, 0, 4);
            frrw_lap lap;
            // Fills lap, whose sequence the collision context points to and which the respawns
            // read as a whole. Running the collision before this call would hand it an empty lap.
            frrw_checkpoints(&b, "bench", &map, kcl.triangles, kcl.count, &lap);
            std::printf("ferrow course: checkpoints %.1f ms\n", ms_since(start));
            start = std::chrono::steady_clock::now();
            // Holds pointers to the triangles, the map and the lap sequence, so all three must
            // outlive both the collision and the respawn calls that use it.
            frrw_collision_context c{"bench", kcl.triangles, kcl.count, &map, &lap.sequence, nullptr, 0, nullptr, 0};
            frrw_collision(&b, &c);
            std::printf("ferrow course: collision %.1f ms\n", ms_since(start));
            start = std::chrono::steady_clock::now();
            // The returned route value is passed straight to the respawns, which is why the two
            // share one timing.
            const uint32_t route = frrw_route(&b, "bench", FRRW_ROUTE_CPU, map.cpu_points, map.cpu_point_count,
                                              map.cpu_paths, map.cpu_path_count, 0, "CPU (EPOI)");
            frrw_respawns(&b, &c, &lap, route);
            std::printf("ferrow course: CPU route and respawns %.1f ms\n", ms_since(start));

            const frrw_course_job job{folder.c_str(), "Bench", "Cup 0", 0, 0, 0, 0, 75};
            start = std::chrono::steady_clock::now();
            // Receives only the ROM table and the job, none of the results computed above, so its
            // time is a separate measurement and not the sum of the stages.
            frrw_course_convert(ctx, &rom, &job);
            std::printf("ferrow course: whole conversion %.1f ms (target 2000 ms, release build)\n", ms_since(start));
        },
        &message);
    // Only the import status decides the exit code; a conversion slower than the target is printed
    // but does not fail the run.
    if (status != 1) {
        std::fprintf(stderr, "ferrow course: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
