// The effect set: eight style materials from the race particle file's emitters, eight effect
// colours, and the kart shadow rows the kart conversion collected.
#include "base/payload_bytes.h"
#include "import/image_encode.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_materials.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/kestin_particles.h"
#include "import_ferrow/wrz_archive.h"

namespace {

// Builds the effect set from one particle file inside a nested archive. Each row of the style
// table picks an emitter whose image becomes a material section; a single FXS1 section then
// gathers the effect colours, the shadow rows handed in by the caller and a table naming those
// materials. Both style loops derive a material's id with the same sum, so the two must change
// together.
struct style_row {
    uint32_t style, emitter, word;
};
constexpr style_row styles[8] = {{0, 114, 1}, {1, 66, 1}, {2, 96, 0}, {3, 52, 2}, {4, 15, 0}, {5, 55, 0}, {6, 89, 0}, {7, 57, 1}};
// Emitters of the effect colours; none: opaque white.
constexpr int32_t colour_emitters[8] = {67, 66, 66, 66, 96, 15, -1, 52};
constexpr uint32_t KIND_MATERIAL = 97, KIND_FX_SET = 116;

}  // namespace

void frrw_effects(ri_context* ctx, const wrz_file_table* table, ri_buffer* shadows, uint32_t shadow_count) {
    const char* name = "data/MainEffect.carc/RaceEffect.spa";
    const ri_bytes archive_bytes = wrz_file(ctx, table, "data/MainEffect.carc");
    auto* archive = reinterpret_cast<wrz_file_table*>(ri_buf_zero(ctx, sizeof(wrz_file_table))->data);
    wrz_qobx(archive, ctx, archive_bytes.data, archive_bytes.size, "data/MainEffect.carc");
    const ri_bytes file = wrz_file(ctx, archive, "RaceEffect.spa");
    auto* view = reinterpret_cast<kestin_spa*>(ri_buf_zero(ctx, sizeof(kestin_spa))->data);
    kestin_spa_read(view, ctx, file.data, file.size, name);

    frrw_model_builder* b = reinterpret_cast<frrw_model_builder*>(ri_buf_zero(ctx, sizeof(frrw_model_builder))->data);
    frrw_model_init(b, ctx, name, 0, nullptr, 0, 1);
    for (const style_row& s : styles) {
        uint32_t width = 0, height = 0;
        ri_buffer* argb = kestin_spa_emitter_argb(ctx, view, s.emitter, &width, &height);
        ri_buffer* image = ri_image_asset(ctx, width, height, argb, 0, 0);
        // Style 7, for example, gets id 0x514A4607.
        ri_section(ctx, KIND_MATERIAL, 0x514A4600u + s.style, 1, frrw_material_section(b, 0xFFFFFFFFu, 0, image));
    }
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "FXS1", 4);
    // The count is written as given and the rows are copied unchecked, so shadow_count must match
    // what shadows holds and be 0 when it is null.
    ri_words(ctx, out, 3, shadow_count, 8u, 0u);
    for (const int32_t e : colour_emitters) {
        // The table's -1 skips both this check and the lookup.
        if (e >= 0 && static_cast<uint32_t>(e) >= view->emitter_count) ri_fail(ctx, "%s: no emitter %d", name, e);
        ri_u32(ctx, out, e < 0 ? 0xFFFFFFFFu : kestin_spa_emitter_colour(view, static_cast<uint32_t>(e)));
    }
    if (shadows != nullptr) ri_put_buf(ctx, out, shadows);
    for (const style_row& s : styles) ri_words(ctx, out, 4, s.style, 0x514A4600u + s.style, 1u, s.word);
    ri_section(ctx, KIND_FX_SET, frrw_tag("QJFX"), 1, out);
    // Freed last, since view was read from this archive's bytes and serves both loops above.
    wrz_table_free(ctx, archive);
}
