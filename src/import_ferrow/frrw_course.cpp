// Course conversion: one course folder of the cartridge into a C3D1 course blob, its catalogue
// row and its texture bundle. Every table's rows come from the readers and writers of the course
// map, collision, routes, layout, minimap and screens; this file writes the course-level rows
// (META, the course properties, C3C1) and registers the three sections only once all succeeded.
#include <cstdio>
#include <cstring>

#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_course.h"
#include "import_ferrow/frrw_geometry.h"
#include "import_ferrow/frrw_kcl.h"
#include "import_ferrow/frrw_layout.h"
#include "import_ferrow/frrw_materials.h"
#include "import_ferrow/frrw_minimap.h"
#include "import_ferrow/frrw_objects.h"
#include "import_ferrow/frrw_qom.h"
#include "import_ferrow/frrw_routes.h"
#include "import_ferrow/frrw_screen.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/wrz_archive.h"

namespace {

// Converts one course in a fixed order: open the archives, read model, collision and map, write
// the properties, materials and geometry, then place objects, collision and routes on top. The
// steps share one builder b, whose table rows refer to each other by index, so moving a step also
// moves the rows that later steps point at. Races and battle stages part ways at the preview
// picture and at the lap, respawn and route data. The META row is filled near the end because it
// needs the indices and counts gathered on the way.
constexpr uint32_t KIND_ITEM_RULES = 103, KIND_BUNDLE = 108,
                   KIND_SOUND_SET = 114, KIND_FX_SET = 116, KIND_MUSIC = 112;
// Marks an absent reference in the META row, where 0 would read as a valid index or id.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// The chase camera, worked out in source units and turned into metres (x 3276.8, rounded): with
// d = hypot(58, 34), eye (0, -58 x 58 / d, 58 x 34 / d + 8) and target (0, 0, 28).
constexpr int32_t camera_eye[3] = {0, -163960, 122329};
// The height alone is nonzero: 28 x 3276.8 = 91750.4, which rounds to 91750.
constexpr int32_t camera_target[3] = {0, 0, 91750};

// The minimap screen of the texture archive (or of the course archive without one).
void minimap(frrw_model_builder* b, const char* label, const wrz_file_table* archive, const frrw_qom_map* map,
             frrw_minimap_placement* out) {
    // Decodes palette, tiles and screen into one image first, then lets frrw_minimap work out the
    // placement from that image and the course map. The name passed along carries the archive
    // path, so it tells which course the screen came from.
    ri_context* ctx = b->context;
    char name[WRZ_PATH_CAPACITY + 32];
    std::snprintf(name, sizeof name, "%s/Map2D/global1.VSCN", archive->name);
    frrw_screen_image image;
    kestin_screen(&image, ctx, wrz_file(ctx, archive, "Map2D/global.VPLT"),
                  wrz_file(ctx, archive, "Map2D/global.VCHR"), wrz_file(ctx, archive, "Map2D/global1.VSCN"), name);
    frrw_minimap(out, ctx, label, map, &image);
}

// Scales by 2^20 / 81920 = 12.8, so 40960 becomes 524288. The product is formed in 64 bits because
// the fog distances passed in reach 4096 << 12 = 2^24, and 2^24 x 2^20 no longer fits in 32 bits.
uint32_t fog_word(int64_t value) { return static_cast<uint32_t>(frrw_round_div(value * (int64_t{1} << 20), 81920)); }

}  // namespace

// Expects a filled job with course_index, cup and slot counted from 0. The builder, archive tables
// and model resources come from ctx, and the three archive tables opened here are released at the
// end, once the sections are written.
void frrw_course_convert(ri_context* ctx, const wrz_file_table* table, const frrw_course_job* job) {
    char label[WRZ_PATH_CAPACITY];
    std::snprintf(label, sizeof label, "Ferrow %s", job->folder);
    const uint32_t n = job->course_index;
    const bool battle = job->battle != 0;
    const uint32_t course_id = FRRW_COURSE_ID_BASE + n;
    // Battle stages share one cup id, while race cups count up from the base, so job->cup plays no
    // part in a battle stage's id.
    const uint32_t cup_id = battle ? frrw_tag("QJCB") : FRRW_CUP_ID_BASE + job->cup;

    auto* b = reinterpret_cast<frrw_model_builder*>(ri_buf_zero(ctx, sizeof(frrw_model_builder))->data);
    uint32_t required[15];
    for (uint32_t i = 0; i < 15; ++i) required[i] = i;
    // Each course gets its own block of 4096 ids: course 0 starts at 0x51001000 and course 1 at
    // 0x51002000. The n + 1 keeps the first block off the bare 0x51000000.
    frrw_model_init(b, ctx, label, 0x51000000u | ((n + 1) << 12), required, 15, 256);

    char archive_path[64], texture_path[64];
    std::snprintf(archive_path, sizeof archive_path, "data/Course/%s.carc", job->folder);
    std::snprintf(texture_path, sizeof texture_path, "data/Course/%sTex.carc", job->folder);
    // One zeroed allocation holds both tables, the course archive first and the texture archive
    // right after it.
    auto* course = reinterpret_cast<wrz_file_table*>(ri_buf_zero(ctx, 2 * sizeof(wrz_file_table))->data);
    wrz_file_table* texture = course + 1;
    const ri_bytes course_bytes = wrz_file(ctx, table, archive_path);
    wrz_qobx(course, ctx, course_bytes.data, course_bytes.size, archive_path);
    ri_bytes texture_bytes{};
    // The texture archive is optional, so it is looked up with wrz_find and its absence is
    // remembered. Without one, textures stays null for the model readers, and the minimap is taken
    // from the course archive instead.
    const bool has_texture_archive = wrz_find(table, texture_path, &texture_bytes) != 0;
    if (has_texture_archive) wrz_qobx(texture, ctx, texture_bytes.data, texture_bytes.size, texture_path);
    const wrz_file_table* textures = has_texture_archive ? texture : nullptr;

    auto* model = reinterpret_cast<frrw_model_resources*>(ri_buf_zero(ctx, 2 * sizeof(frrw_model_resources))->data);
    frrw_model_resources* sky = model + 1;
    if (!frrw_resources(ctx, course, textures, "course_model", model))
        ri_fail(ctx, "%s: course_model.vqmdl is missing", label);
    // The sky model is optional, unlike the course model above. has_sky guards each later use of
    // sky, whose model is not loaded otherwise.
    const bool has_sky = frrw_resources(ctx, course, textures, "course_model_V", sky) != 0;

    char name[WRZ_PATH_CAPACITY + 32];
    std::snprintf(name, sizeof name, "%s/course_collision.kcl", archive_path);
    const ri_bytes kcl_bytes = wrz_file(ctx, course, "course_collision.kcl");
    const frrw_kcl_result kcl = frrw_kcl(ctx, kcl_bytes.data, kcl_bytes.size, name);
    std::snprintf(name, sizeof name, "%s/course_map.qom", archive_path);
    const ri_bytes map_bytes = wrz_file(ctx, course, "course_map.qom");
    frrw_qom_map map;
    frrw_qom(&map, ctx, map_bytes.data, map_bytes.size, name);
    char note[1024];
    // An empty note means there is nothing to report, and the property that carries it is then
    // left out further down.
    frrw_object_note(ctx, label, &map, note, sizeof note);

    // Kart material row of the stage's course number.
    const ri_bytes kart_bytes = wrz_file(ctx, table, "data/KartModelMain.carc");
    auto* karts = reinterpret_cast<wrz_file_table*>(ri_buf_zero(ctx, sizeof(wrz_file_table))->data);
    wrz_qobx(karts, ctx, kart_bytes.data, kart_bytes.size, "data/KartModelMain.carc");
    const ri_bytes kart_materials = wrz_file(ctx, karts, "kartcrsmat.bin");
    if (map.course_number >= kart_materials.size / 8)
        ri_fail(ctx, "%s: STAG course %u has no kartcrsmat.bin row", label, map.course_number);
    // Rows are 8 bytes wide, so a file of 320 bytes holds 40 rows and accepts course numbers 0 to
    // 39. The number comes from the course map and not from job->course_index.
    const uint8_t* kart_row = kart_materials.data + uint64_t{map.course_number} * 8;
    // The mask drops the top bit and leaves the 15 colour bits that frrw_rgb_word is given later.
    const uint32_t ambient = ri_le16(kart_row + 2) & 0x7FFF;
    const uint32_t emission = ri_le16(kart_row + 6) & 0x7FFF;

    frrw_string(b, "");

    if (has_sky) {
        // The sky rows are written before span_first is taken, so they stay outside the course's
        // own property span. The row index is kept in the builder for later steps.
        b->sky_property = frrw_property(b, "tova:sky", FRRW_PROP_BOOL, 1, 0);
        frrw_property(b, "tova:sky-world", FRRW_PROP_BOOL, 1, 0);
    }
    // First row of the course-level span. The rows from here to span_count belong to the course as
    // one contiguous run, so a property meant for a material or an object must not be added in
    // between.
    const uint32_t span_first = frrw_property(b, "tova:texture-bundle", FRRW_PROP_SECTION, KIND_BUNDLE, course_id);
    frrw_minimap_placement placement;
    minimap(b, label, textures != nullptr ? textures : course, &map, &placement);
    const int32_t low[3] = {frrw_units(b, placement.low[0]), frrw_units(b, placement.low[1]), 0};
    const int32_t high[3] = {frrw_units(b, placement.high[0]), frrw_units(b, placement.high[1]), 0};
    frrw_property_vector(b, "tova:minimap-low", low);
    frrw_property_vector(b, "tova:minimap-high", high);
    if (note[0] != '\0') frrw_property(b, "tova:incomplete", FRRW_PROP_STRING, frrw_string(b, note), 0);
    const uint32_t minimap_texture = frrw_image(b, placement.pixels, placement.width, placement.height);
    frrw_property(b, "tova:item-rules", FRRW_PROP_SECTION, KIND_ITEM_RULES, battle ? frrw_tag("QJDB") : frrw_tag("QJDI"));
    if (!battle) frrw_property(b, "tova:item-rules-vs", FRRW_PROP_SECTION, KIND_ITEM_RULES, frrw_tag("QJDV"));
    frrw_property(b, "tova:sound-set", FRRW_PROP_SECTION, KIND_SOUND_SET, frrw_tag("QJSS"));
    frrw_property(b, "tova:fx-set", FRRW_PROP_SECTION, KIND_FX_SET, frrw_tag("QJFX"));
    // 52429 / 65536 is 0.8 in 16.16 fixed point.
    frrw_property(b, "tova:kart-scale", FRRW_PROP_Q16, 52429, 0);
    frrw_property_vector(b, "tova:camera-eye", camera_eye);
    frrw_property_vector(b, "tova:camera-target", camera_target);
    frrw_property(b, "tova:camera-fov", FRRW_PROP_INT, 11000, 0);
    frrw_property(b, "tova:light-camera", FRRW_PROP_INT, static_cast<uint32_t>(-12000), 0);
    frrw_property(b, "tova:model-ambient", FRRW_PROP_INT, frrw_rgb_word(ambient), 0);
    frrw_property(b, "tova:model-emission", FRRW_PROP_INT, frrw_rgb_word(emission), 0);
    for (uint32_t i = 0; i < 4; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "tova:light-color-%u", i);
        frrw_property(b, key, FRRW_PROP_INT, frrw_rgb_word(map.light_colours[i]), 0);
    }
    const bool fog = map.fog_enabled != 0;
    if (fog) {
        frrw_property(b, "tova:fog", FRRW_PROP_BOOL, 1, 0);
        // Set before the materials are converted, because frrw_materials works from the same
        // builder.
        b->fog_enabled = 1;
        frrw_property(b, "tova:fog-curve", FRRW_PROP_INT, map.fog_mode, 0);
    }
    // Derived from the table instead of counted by hand, so optional rows such as the fog pair or
    // the note are included without further bookkeeping.
    const uint32_t span_count = b->tables[FRRW_PROP].row_count - span_first;

    uint32_t preview = NONE;
    if (!battle) {
        char base[64], palette[80], tiles[80], screen[80];
        // Cups 0 to 3 and 4 to 7 use two picture series, each numbered from 01 with four courses
        // to a cup. Cup 5, slot 2 gives 2 + 1 x 4 + 1 = 7, hence "select_cup_retro07_m".
        std::snprintf(base, sizeof base, "data/CupPicture/select_cup_%s%02u_m", job->cup < 4 ? "kestin" : "retro",
                      job->slot + (job->cup % 4) * 4 + 1);
        std::snprintf(palette, sizeof palette, "%s_b.VPLT", base);
        std::snprintf(tiles, sizeof tiles, "%s_b.VCHR", base);
        std::snprintf(screen, sizeof screen, "%s_picture.VSCN", base);
        frrw_screen_image picture;
        kestin_screen(&picture, ctx, wrz_file(ctx, table, palette), wrz_file(ctx, table, tiles),
                      wrz_file(ctx, table, screen), screen);
        preview = frrw_image(b, picture.pixels, picture.width, picture.height);
    }

    // The course materials go in before the sky's. The sky geometry below relies on that order,
    // since it offsets its material numbers by the course model's material count: with 20 course
    // materials, sky material 0 is row 20.
    frrw_materials(b, model->model, &model->textures, model->has_srt ? &model->srt : nullptr,
                   model->has_pattern ? &model->pattern : nullptr, 0);
    if (has_sky)
        frrw_materials(b, sky->model, &sky->textures, sky->has_srt ? &sky->srt : nullptr,
                       sky->has_pattern ? &sky->pattern : nullptr, 1);
    frrw_geometry(b, model->model, 0, 0);
    if (has_sky) frrw_geometry(b, sky->model, model->model->material_count, 1);
    if (b->tables[FRRW_TRIS].row_count == 0) ri_fail(ctx, "%s: course model has no drawable triangles", label);

    auto* objects = frrw_zeroed<frrw_object_state>(ctx, 1);
    frrw_object_state_init(objects, b, label, job->folder, n, &map, course, textures);
    // Has to run before the collision context is built, which takes the carry and wall triangles
    // this pass collects together with their final counts.
    frrw_object_pass(objects);

    // Initialised by position, so the order must follow the struct's members. The null is the
    // checkpoint sequence, which only a race fills in.
    frrw_collision_context collision{label, kcl.triangles, kcl.count, &map, nullptr,
                                     reinterpret_cast<const frrw_carry_triangle*>(objects->carry->data),
                                     objects->carry_count,
                                     reinterpret_cast<const frrw_wall_triangle*>(objects->walls->data),
                                     objects->wall_count};
    if (!battle) {
        // The collision context keeps a pointer into lap, which lives only inside this block, so
        // collision must not be used after it.
        frrw_lap lap;
        // Checkpoints come first because their sequence feeds the collision rows. The respawns
        // come after the CPU route because they take its index as well as the lap.
        frrw_checkpoints(b, label, &map, kcl.triangles, kcl.count, &lap);
        collision.sequence = &lap.sequence;
        frrw_collision(b, &collision);
        const uint32_t route = frrw_route(b, label, FRRW_ROUTE_CPU, map.cpu_points, map.cpu_point_count, map.cpu_paths,
                                          map.cpu_path_count, 0, "CPU (EPOI)");
        frrw_respawns(b, &collision, &lap, route);
        frrw_route(b, label, FRRW_ROUTE_ITEM, map.item_points, map.item_point_count, map.item_paths,
                   map.item_path_count, 0, "item (IPOI)");
    } else {
        frrw_collision(b, &collision);
        frrw_route(b, label, FRRW_ROUTE_CPU, map.cpu_points, map.cpu_point_count, map.cpu_paths, map.cpu_path_count,
                   static_cast<int>(map.battle_cpu), "CPU (MEPO)");
    }
    frrw_start_grid(b, label, &map, kcl.triangles, kcl.count, battle);
    frrw_item_boxes(b, &map);
    frrw_intro_cameras(b, label, &map);

    const bool music = job->song_plus_one >= 1;
    // A negative offset is treated as 0, so fog does not start behind the camera.
    const int64_t fog_offset = map.fog_offset > 0 ? map.fog_offset : 0;
    // Entries not assigned below stay 0: 17, 18, 23 and 26 to 31.
    uint32_t meta[32] = {};
    meta[0] = frrw_string(b, job->course_name);
    meta[1] = frrw_string(b, "Halvern");
    meta[2] = frrw_string(b, job->cup_name);
    meta[3] = battle ? 16 : 15;
    meta[4] = battle ? 0 : map.laps;
    meta[5] = cup_id;
    meta[6] = job->slot;
    // song_plus_one is 0 when the course has no music, and then both the kind and the id become
    // NONE. Otherwise the value is already the content id of the sequence, so nothing is
    // subtracted.
    meta[7] = music ? KIND_MUSIC : NONE;
    meta[8] = music ? job->song_plus_one : NONE;
    meta[9] = preview;
    meta[10] = minimap_texture;
    meta[11] = NONE;
    meta[12] = 0x5080B0FF;
    meta[13] = fog ? frrw_rgb_word(map.fog_colour) : 0x5080B000;
    meta[14] = fog ? fog_word(fog_offset) : 0;
    // Fog ends at its start plus 4096 << (12 - fog_shift), so each step of fog_shift halves the
    // depth: shift 0 spans 16777216 and shift 4 spans 1048576. The shift must not exceed 12.
    meta[15] = fog ? fog_word(fog_offset + (int64_t{4096} << (12 - map.fog_shift))) : 0x2000000;
    meta[16] = 0x808080FF;
    meta[19] = static_cast<uint32_t>(-0x40000000);
    meta[20] = NONE;
    meta[21] = 1845723;  // 0x44C230000 / 10000, rounded
    meta[22] = frrw_tag("QJDP");
    meta[24] = span_first;
    meta[25] = span_count;
    frrw_words(b, FRRW_META, meta, 32);

    frrw_course_sections(b, course_id, cup_id, job->slot, battle, n);
    // The object pass and the texture lookups read through these tables, so they are released only
    // after the last section is written.
    wrz_table_free(ctx, karts);
    if (has_texture_archive) wrz_table_free(ctx, texture);
    wrz_table_free(ctx, course);
}
