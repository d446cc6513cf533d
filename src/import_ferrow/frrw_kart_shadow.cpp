// Kart shadows: each kart's shadow volume seen from above as a coverage texture (an MTL1
// material) and the shadow row the effect set collects.
#include <cstdio>

#include "import/image_encode.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_materials.h"
#include "import_ferrow/frrw_screen.h"
#include "import_ferrow/kestin_model.h"
#include "import_ferrow/wrz_archive.h"

namespace {

// Turns one kart's shadow volume into a top-down coverage image, wraps that image in a material
// section and appends one eight-word row to shadows. The box measured while the plan is drawn also
// supplies the lengths in the row. The row refers to the material by id, so both are derived from
// the same kart_index.
constexpr uint32_t KIND_MATERIAL = 97;

// A box length (1/256 world unit) as a shadow row length.
uint32_t shadow_length(int64_t value) { return static_cast<uint32_t>(value * 66060288 / 4096000); }

}  // namespace

void frrw_kart_shadow(ri_context* ctx, const wrz_file_table* table, const frrw_kart_job* job, ri_buffer* shadows) {
    const uint32_t n = job->kart_index;
    char name[96];
    std::snprintf(name, sizeof name, "Ferrow kart %u (%s) shadow", n, job->kart_name);
    // Kart 3 gives variant 0 and sh_PL_a; kart 4 gives variant 1 and a path with its own code and
    // _b.
    const uint32_t variant = n % 3;
    const ri_bytes main_bytes = wrz_file(ctx, table, "data/KartModelMain.carc");
    auto* archive = frrw_zeroed<wrz_file_table>(ctx, 1);
    wrz_qobx(archive, ctx, main_bytes.data, main_bytes.size, "data/KartModelMain.carc");
    char path[WRZ_PATH_CAPACITY];
    std::snprintf(path, sizeof path, "kart/shadow/sh_%s_%c.vqmdl", variant == 0 ? "PL" : job->kart_code,
                  static_cast<char>('a' + variant));
    ri_bytes file{};
    if (!wrz_find(archive, path, &file)) {
        // The fallback rewrites path as well, so later messages name the model really loaded.
        std::snprintf(path, sizeof path, "kart/shadow/sh_PL_a.vqmdl");
        file = wrz_file(ctx, archive, path);
    }
    auto* models = frrw_zeroed<kestin_model_file>(ctx, 1);
    kestin_bmd(models, ctx, file.data, file.size, path);
    if (models->model_count != 1 || models->models[0].material_count != 1)
        ri_fail(ctx, "%s: %s is not one single-material volume", name, path);
    const kestin_model& model = models->models[0];
    int32_t low[3], high[3];
    ri_buffer* plan = frrw_shadow_plan(ctx, name, &model, 1, low, high);
    const kestin_material& material = model.materials[0];
    // Multiplying before dividing stretches 0..31 to the full 0..255; 15 gives 123.
    const uint32_t alpha = ((material.polygon_attributes >> 16) & 31) * 255 / 31;
    const uint32_t colour = alpha << 24 | frrw_rgb_word(material.diffuse_ambient & 0x7FFF) >> 8;
    const uint32_t material_id = 0x514B001Fu + 16 * n;
    auto* b = frrw_zeroed<frrw_model_builder>(ctx, 1);
    frrw_model_init(b, ctx, name, 0, nullptr, 0, 1);
    ri_buffer* image = ri_image_asset(ctx, FRRW_SHADOW_SIZE, FRRW_SHADOW_SIZE, plan, 0, 0);
    ri_section(ctx, KIND_MATERIAL, material_id, 1, frrw_material_section(b, colour, 0, image));
    // Widened to 64 bits first, because the spread of two 32-bit bounds can overflow. A z range of
    // -300..500 gives half depth 400 and centre 100.
    const int64_t half_width = (int64_t{high[0]} - low[0]) / 2, half_depth = (int64_t{high[2]} - low[2]) / 2;
    const int64_t centre = (int64_t{high[2]} + low[2]) / 2, height = -int64_t{low[1]};
    ri_words(ctx, shadows, 8, 0x514A4B01u + n, material_id, shadow_length(half_width), shadow_length(half_depth),
             shadow_length(centre), shadow_length(height), 1u, 0u);
    wrz_table_free(ctx, archive);
}
