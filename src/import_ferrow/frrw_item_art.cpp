// Item art: the cartridge's item models as meshes of 32 art banks, each bound once per item
// profile. Banks that name a model an earlier still bank already converted share its mesh.
#include <cstdio>
#include <cstring>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_geometry.h"
#include "import_ferrow/kestin_animation.h"
#include "import_ferrow/wrz_archive.h"

namespace {

// One art bank and the model it shows. A nonzero animated value means the model's joint animation
// file is loaded as well.
struct art_row {
    uint32_t bank;
    const char* archive;
    const char* model;
    uint32_t pose;
    uint32_t animated;
};

constexpr const char* race = "data/MainRace.carc";
// Order matters: a row can only share the mesh of a row above it. Models are matched by exact
// text, so "Item/vessk_w" and "Item/it_vessk_w" are converted separately.
constexpr art_row art_rows[] = {
    {0, race, "Item/it_vessk_g", 0, 0},
    {2, race, "Item/it_vessk_r", 0, 0},
    {4, race, "Item/vessk_w", 2, 0},
    {5, race, "Item/it_banana", 0, 0},
    {10, race, "Item/it_star", 0, 0},
    {11, race, "Item/it_gholla", 0, 0},
    {16, race, "Item/it_f_box", 0, 0},
    {17, race, "Item/it_bomb", 0, 0},
    {19, "data/KartModelMainA.carc", "character/common/RamshotItem", 0, 0},
    {20, race, "Item/it_squibb", 0, 0},
    {32, "data/Main/MapObj.carc", "itembox", 0, 1},
    {33, "data/Main/MapObj.carc", "itembox_hahen", 0, 0},
    {34, race, "effect/bombcore/bombcore", 0, 0},
    {35, race, "Item/squib_tintel", 0, 0},
    {40, race, "Item/it_vessk_g", 0, 0},
    {41, race, "Item/it_vessk_g", 0, 0},
    {42, race, "Item/it_vessk_r", 0, 0},
    {43, race, "Item/it_vessk_r", 0, 0},
    {44, race, "Item/it_vessk_w", 0, 0},
    {45, race, "Item/it_banana", 0, 0},
    {47, race, "Item/it_zappel", 0, 0},
    {48, race, "Item/it_zappel", 0, 0},
    {49, race, "Item/it_zappel_p", 0, 0},
    {50, race, "Item/it_star", 0, 0},
    {51, race, "Item/it_gholla", 0, 0},
    {52, race, "Item/it_thunder", 0, 0},
    {55, race, "Item/it_zappel", 0, 0},
    {56, race, "Item/it_f_box", 0, 0},
    {57, race, "Item/it_bomb", 0, 0},
    {58, race, "Item/it_banana", 0, 0},
    {59, race, "Item/it_ramshot", 0, 0},
    {60, race, "Item/it_squibb", 0, 0},
};
constexpr size_t art_count = sizeof art_rows / sizeof art_rows[0];
// Fails the build when a row is added or removed without updating the expected number of banks.
static_assert(art_count == 32);

// Or-ed with the bank to form a mesh id, so bank 47 gets 0x5148002F. Banks must stay below 0x10000
// to leave the upper half intact.
constexpr uint32_t MESH_BASE = 0x51480000u;

// Appends one 11-word row per profile; the rows of one call differ only in the profile id.
void bind(ri_context* ctx, ri_buffer* bindings, const uint32_t* profiles, size_t profile_count, uint32_t bank,
          uint32_t pose, uint32_t mesh, uint32_t offset) {
    for (size_t p = 0; p < profile_count; ++p)
        ri_words(ctx, bindings, 11, 3u, profiles[p], bank, pose, mesh, 0x10000u, 0x10000u, 0x10000u, 0u, 0u, offset);
}

}  // namespace

// Goes through art_rows in order, binding either a mesh converted earlier or a new one. Returns
// the number of rows appended, 32 times profile_count; the caller puts it into a section's row
// count, so each bind call must be matched by an addition to appended.
uint32_t frrw_item_art(ri_context* ctx, const wrz_file_table* table, const uint32_t* profile_ids, size_t profile_count,
                       ri_buffer* bindings) {
    // Each archive opens once; later rows reuse it.
    const char* opened_names[art_count] = {};
    // One slot per row is the upper limit, since a row opens at most one archive; the present
    // table names three.
    wrz_file_table* opened = frrw_zeroed<wrz_file_table>(ctx, art_count);
    size_t opened_count = 0;
    uint32_t appended = 0;
    for (size_t i = 0; i < art_count; ++i) {
        const art_row& row = art_rows[i];
        // Finds the first still row with the same archive and model. That row had no match of its
        // own, so it was converted and its mesh id exists: banks 48 and 55 both use the mesh of
        // bank 47. Animated rows are passed over because their mesh depends on the animation.
        const art_row* earlier = nullptr;
        for (size_t j = 0; j < i && earlier == nullptr; ++j)
            if (!art_rows[j].animated && std::strcmp(art_rows[j].archive, row.archive) == 0 &&
                std::strcmp(art_rows[j].model, row.model) == 0)
                earlier = &art_rows[j];
        if (earlier != nullptr) {
            bind(ctx, bindings, profile_ids, profile_count, row.bank, row.pose, MESH_BASE | earlier->bank, 0);
            appended += static_cast<uint32_t>(profile_count);
            continue;
        }
        wrz_file_table* archive = nullptr;
        for (size_t a = 0; a < opened_count && archive == nullptr; ++a)
            if (std::strcmp(opened_names[a], row.archive) == 0) archive = &opened[a];
        if (archive == nullptr) {
            const ri_bytes bytes = wrz_file(ctx, table, row.archive);
            archive = &opened[opened_count];
            opened_names[opened_count++] = row.archive;
            wrz_qobx(archive, ctx, bytes.data, bytes.size, row.archive);
        }
        char name[WRZ_PATH_CAPACITY * 2];
        std::snprintf(name, sizeof name, "Ferrow item model %s/%s", row.archive, row.model);
        auto* res = frrw_zeroed<frrw_model_resources>(ctx, 1);
        // A missing model ends the import; unlike a course, an art bank is not left out.
        if (!frrw_resources(ctx, archive, nullptr, row.model, res))
            ri_fail(ctx, "%s: %s.vqmdl is missing", name, row.model);
        const kestin_joint_animation* animation = nullptr;
        // The animation is read from the same archive under the model's own name, here
        // "itembox.vqjnt".
        if (row.animated) {
            char path[WRZ_PATH_CAPACITY], label[WRZ_PATH_CAPACITY * 2];
            std::snprintf(path, sizeof path, "%s.vqjnt", row.model);
            std::snprintf(label, sizeof label, "%s/%s", row.archive, path);
            const ri_bytes bytes = wrz_file(ctx, archive, path);
            animation = kestin_bca(frrw_zeroed<kestin_joint_animation>(ctx, 1), ctx, bytes.data, bytes.size, label);
        }
        frrw_object_mesh_result mesh;
        // The second id base leaves 16 values for each bank: bank 32 starts at 0x51490200 and bank
        // 33 at 0x51490210.
        frrw_object_mesh(&mesh, ctx, name, res, animation, MESH_BASE | row.bank, (row.bank << 4) | 0x51490000u, 1);
        uint32_t offset = 0;
        // Only bank 32 carries an offset: the smallest z among its vertices, or 0 for an empty
        // mesh.
        if (row.bank == 32) {
            int32_t lowest = 0;
            for (uint32_t v = 0; v < mesh.vertex_count; ++v) {
                // Vertices are 20 bytes apart with z as a signed 32-bit value at byte 8. The index
                // is widened first so the product cannot wrap at 32 bits.
                const int32_t z = orvane_le32s(mesh.vertices->data + uint64_t{v} * 20 + 8);
                // The first vertex always sets the value, so a mesh lying wholly above zero gives
                // its true minimum and not 0.
                if (v == 0 || z < lowest) lowest = z;
            }
            // Keeps the sign in two's complement: a lowest z of -120 is stored as 0xFFFFFF88.
            offset = static_cast<uint32_t>(lowest);
        }
        bind(ctx, bindings, profile_ids, profile_count, row.bank, mesh.billboard | row.pose, mesh.mesh_id, offset);
        appended += static_cast<uint32_t>(profile_count);
    }
    // Archives stay open until all rows are done, since any later row may read from one of them
    // again.
    for (size_t a = 0; a < opened_count; ++a) wrz_table_free(ctx, &opened[a]);
    return appended;
}
