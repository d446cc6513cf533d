/*
 * Draws palette-animated images by swapping them, in copies of a mesh's materials, for indexed
 * planes with a palette per lane. Creation walks the binding rows in order, proves each plane
 * against its pack image, and stores one record per distinct palette, so that later code can
 * compare palettes by address. A mesh request matches materials to bindings by pixel address,
 * builds the variants for the whole lane range on the first call, and finds them by mesh address
 * afterwards. Relocation rekeys such a prepared mesh without rebuilding it. Closing frees records
 * and variants, so meshes handed out end with the scene.
 */
#include "render3d/palette_scene.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/message.h"
#include "pack/asset_pack_kind.h"
#include "pack/model_assets.h"

namespace {

// A binding's `used` mask has one bit per bank colour in a uint64_t, so 64 is the largest bank it
// can describe.
constexpr uint32_t kBankColours = 64;
constexpr uint32_t kKindMaterial = ORVANE_KIND_MATERIAL_3D;
constexpr uint32_t kKindImage = ORVANE_KIND_COURSE_TEXTURE;

// 64 little-endian 15-bit colours, as an indexed image view reads them.
struct palette_record {
    uint8_t colours[2 * kBankColours];
    palette_record* next;
};

// A zeroed entry is a valid empty one: closing a scene whose creation stopped halfway relies on
// `list` being null in the rows not reached.
struct binding_entry {
    const uint8_t* identity;  // the bound image's pixels: one pack image is bound once
    const uint8_t* plane;
    uint32_t width;
    uint32_t height;
    // Bit k is set when the plane uses colour k; colours with a clear bit are left out when
    // palettes are compared.
    uint64_t used;
    // Pointers into `list`, indexed by lane; lanes with equal palettes share a record, so these do
    // not own anything.
    const palette_record* lanes[ORVANE_MESH_PALETTE_MAX_VARIANTS];
    palette_record* list;
};

// `mesh.materials` points at `materials`, which the variant owns; vertices, indices and runs stay
// those of the source mesh, whose arrays must therefore outlive the variant.
struct mesh_variant {
    orvane_render_mesh mesh;
    orvane_render_material* materials;
    mesh_variant* next;
};

struct mesh_wrapper {
    // Serves as the lookup key, compared by address, so changing the source's materials in place
    // after the first request does not reach its variants.
    const orvane_render_mesh* source;
    // Lanes that need the same palettes point at the same variant, so there can be fewer variants
    // than lanes.
    const orvane_render_mesh* lanes[ORVANE_MESH_PALETTE_MAX_VARIANTS];
    mesh_variant* variants;
    mesh_wrapper* next;
};

}  // namespace

struct orvane_mesh_palette_scene {
    const orvane_mesh_palette_config* config;
    binding_entry entries[ORVANE_MESH_PALETTE_MAX_BINDINGS];
    mesh_wrapper* wrappers;
    uint64_t texture_count;
    uint64_t rgba_bytes;
    uint64_t variant_count;
};

namespace {

// Accepts a null configuration, which is reported as profile 0, because creation and relocation
// call it before the configuration is known to be valid.
void fail(const orvane_mesh_palette_config* config, char* message, size_t message_size, const char* text) {
    const uint32_t profile = config != nullptr ? config->profile_id : 0;
    tova_message(message, message_size, "3D palette scene profile=%u: %s", profile, text);
}

void clear(char* message, size_t message_size) {
    if (message != nullptr && message_size > 0) message[0] = '\0';
}

// Frees the variants with their material arrays but leaves the source mesh alone. It also serves
// half-built wrappers, which is why a variant must be linked into the list only once it is
// complete.
void mesh_close(mesh_wrapper* w) {
    if (w == nullptr) return;
    for (mesh_variant* v = w->variants; v != nullptr;) {
        mesh_variant* next = v->next;
        delete[] v->materials;
        delete v;
        v = next;
    }
    delete w;
}

// The bound image of a binding row, or null text on success.
const char* bound_image(const orvane_asset_pack* pack, const orvane_mesh_palette_binding_row& row,
                        orvane_native_image* out) {
    static const char* const missing = "missing or unsupported bound IMG1/material asset";
    if (row.kind == kKindImage) {
        orvane_asset_pack_section s{};
        // The size test comes before the memcmp so that the eight magic bytes are read only from a
        // section long enough to hold them.
        if (orvane_asset_pack_find_section(pack, kKindImage, row.id, &s) != ORVANE_ASSET_PACK_OK || s.version != 1 || s.size < 32 ||
            std::memcmp(s.data, "TOVAIMG1", 8) != 0 || !orvane_native_image_open(s.data, s.size, out))
            return missing;
        return nullptr;
    }
    if (row.kind == kKindMaterial) {
        orvane_model_material m{};
        if (!orvane_model_material_open(pack, row.id, &m) || m.image.pixels == nullptr) return missing;
        *out = m.image;
        return nullptr;
    }
    return missing;
}

// Fills entry `index` from its binding row and returns null, or the reason for failure. Entries
// before `index` must be built already, since the duplicate test looks at them. Records are linked
// into the entry as soon as they exist, so the caller can clean up after a failure by closing the
// scene.
const char* build_entry(orvane_mesh_palette_scene* scene, const orvane_asset_pack* pack, uint32_t index) {
    const orvane_mesh_palette_config& c = *scene->config;
    orvane_mesh_palette_binding_row row{};
    const uint8_t* plane = nullptr;
    if (!orvane_mesh_palette_binding(&c, index, &row, &plane)) return "missing or unsupported bound IMG1/material asset";
    orvane_native_image image{};
    if (const char* why = bound_image(pack, row, &image)) return why;
    if (image.width != row.width || image.height != row.height) return "bound image dimensions differ from indexed plane";
    const uint32_t bank = row.flag;
    uint64_t used = 0;
    const uint64_t pixels = uint64_t{row.width} * row.height;
    // Walks the plane row by row: with a width of 64, p = 130 is x 2, y 2. Every pixel has to give
    // the same colour through the seed palette as the pack image holds; otherwise the animated
    // version would not match the still one.
    for (uint64_t p = 0; p < pixels; ++p) {
        const uint8_t k = plane[p];
        if (k >= kBankColours && k != ORVANE_NATIVE_IMAGE_TRANSPARENT_INDEX)
            return "indexed plane contains an invalid palette index";
        const uint32_t seed =
            k == ORVANE_NATIVE_IMAGE_TRANSPARENT_INDEX ? 0 : orvane_native_image_colour(c.palette_block[bank * kBankColours + k]);
        if (seed != orvane_native_image_pixel(&image, uint32_t(p % row.width), uint32_t(p / row.width)))
            return "seed pixel mismatch; asset override needs matching palette data";
        // The range test also guards the shift, which is undefined for 64 and above.
        if (k < kBankColours) used |= uint64_t{1} << k;
    }
    // Materials find their binding by pixel address alone, so two entries with one address would
    // leave the second unreachable.
    for (uint32_t i = 0; i < index; ++i)
        if (scene->entries[i].identity == image.pixels) return "duplicate bound source pixel identity";
    binding_entry& e = scene->entries[index];
    e.identity = image.pixels;
    e.plane = plane;
    e.width = row.width;
    e.height = row.height;
    e.used = used;
    const uint64_t rgba = pixels * 4;
    for (uint32_t lane = 0; lane < c.variant_count; ++lane) {
        // Zeroed first, so colours the plane does not use stay equal across lanes. Two lanes that
        // differ only in colour 9 share a record when no pixel has index 9.
        palette_record candidate{};
        for (uint32_t k = 0; k < kBankColours; ++k) {
            if (((used >> k) & 1u) == 0) continue;
            // Bit 15 is dropped before the comparison, so colours that differ only there count as
            // equal. 0xFC1F becomes 0x7C1F and is stored as the bytes 0x1F, 0x7C.
            const uint16_t colour = c.variants[lane][bank * kBankColours + k] & 0x7FFFu;
            candidate.colours[2 * k] = uint8_t(colour);
            candidate.colours[2 * k + 1] = uint8_t(colour >> 8);
        }
        const palette_record* found = nullptr;
        for (const palette_record* r = e.list; r != nullptr && found == nullptr; r = r->next)
            if (std::memcmp(r->colours, candidate.colours, sizeof candidate.colours) == 0) found = r;
        if (found == nullptr) {
            // The subtraction cannot wrap, because rgba_bytes grows only after this test and so
            // stays within the limit. A 256 by 256 plane costs 262144 bytes per distinct palette,
            // so 256 of them fill the 64 MiB exactly and are still accepted.
            if (scene->texture_count >= ORVANE_PALETTE_SCENE_MAX_TEXTURES ||
                ORVANE_PALETTE_SCENE_MAX_RGBA_BYTES - scene->rgba_bytes < rgba)
                return "expanded texture count/64 MiB budget exceeded";
            auto* record = new (std::nothrow) palette_record(candidate);
            if (record == nullptr) return "palette allocation failed";
            record->next = e.list;
            e.list = record;
            ++scene->texture_count;
            scene->rgba_bytes += rgba;
            found = record;
        }
        e.lanes[lane] = found;
    }
    return nullptr;
}

// The limit of 256 materials has to match the `bound` array in the mesh request, which is indexed
// by material number. The index count must be a positive multiple of 3, that is, whole triangles.
bool mesh_valid(const orvane_render_mesh* m) {
    return m != nullptr && m->vertices != nullptr && m->indices != nullptr && m->materials != nullptr &&
           m->runs != nullptr && m->vertex_count >= 1 && m->vertex_count <= 0x20000 && m->index_count >= 1 &&
           m->index_count <= 0xC0000 && m->index_count % 3 == 0 && m->material_count >= 1 &&
           m->material_count <= 256 && m->run_count >= 1 && m->run_count <= 0x40000;
}

// The binding entry a material draws, or null.
const binding_entry* entry_of(const orvane_mesh_palette_scene* scene, const orvane_render_material& m) {
    // An untextured material counts as unbound and keeps its look in the variants.
    if (m.texture.pixels == nullptr) return nullptr;
    for (uint32_t i = 0; i < scene->config->binding_count; ++i)
        if (scene->entries[i].identity == m.texture.pixels) return &scene->entries[i];
    return nullptr;
}

// Compares array addresses and counts, not contents: variants hold these same pointers, so equal
// contents at another address would not be enough to keep them usable.
bool same_geometry(const orvane_render_mesh& a, const orvane_render_mesh& b) {
    return a.vertices == b.vertices && a.indices == b.indices && a.materials == b.materials && a.runs == b.runs &&
           a.vertex_count == b.vertex_count && a.index_count == b.index_count &&
           a.material_count == b.material_count && a.run_count == b.run_count;
}

}  // namespace

orvane_mesh_palette_scene* orvane_mesh_palette_scene_create(const orvane_mesh_palette_config* config,
                                                            const orvane_asset_pack* pack, char* message,
                                                            size_t message_size) {
    if (!orvane_mesh_palette_config_valid(config) || pack == nullptr) {
        fail(config, message, message_size, "invalid configuration or pack");
        return nullptr;
    }
    auto* scene = new (std::nothrow) orvane_mesh_palette_scene{};
    if (scene == nullptr) {
        fail(config, message, message_size, "owner allocation failed");
        return nullptr;
    }
    scene->config = config;
    for (uint32_t i = 0; i < config->binding_count; ++i) {
        // On failure the reason is wrapped with the row's numbers, and the scene is closed with
        // whatever records the earlier rows and this one had gathered.
        if (const char* why = build_entry(scene, pack, i)) {
            char line[192];
            std::snprintf(line, sizeof line, "binding=%u kind=%u id=%u: %s", i, config->bindings[i].kind,
                          config->bindings[i].id, why);
            fail(config, message, message_size, line);
            orvane_mesh_palette_scene_close(scene);
            return nullptr;
        }
    }
    clear(message, message_size);
    return scene;
}

// The first request for a bound mesh builds the variants for the whole lane range, and later ones
// only look them up. New work is linked into the scene at the very end, which is what keeps a
// failed call from changing it.
const orvane_render_mesh* orvane_mesh_palette_scene_mesh(orvane_mesh_palette_scene* scene,
                                                         const orvane_render_mesh* mesh, uint32_t lane,
                                                         char* message, size_t message_size) {
    const orvane_mesh_palette_config* c = scene != nullptr ? scene->config : nullptr;
    // Without bindings there is nothing to animate, so lane 0 is the one lane accepted.
    const uint32_t lanes = c != nullptr && c->binding_count > 0 ? c->variant_count : 1;
    if (scene == nullptr || !mesh_valid(mesh) || lane >= lanes) {
        fail(c, message, message_size, "invalid mesh or variant");
        return nullptr;
    }
    for (uint32_t r = 0; r < mesh->run_count; ++r) {
        const orvane_render_run& run = mesh->runs[r];
        // The sum is taken in 64 bits: first_index 0xFFFFFFFF with index_count 2 would wrap to 1
        // in 32 bits and pass.
        if (run.material >= mesh->material_count || uint64_t{run.first_index} + run.index_count > mesh->index_count) {
            fail(c, message, message_size, "invalid mesh material run");
            return nullptr;
        }
    }
    for (const mesh_wrapper* w = scene->wrappers; w != nullptr; w = w->next)
        if (w->source == mesh) {
            clear(message, message_size);
            return w->lanes[lane];
        }
    const binding_entry* bound[256] = {};
    bool any = false;
    for (uint32_t m = 0; m < mesh->material_count; ++m) {
        const orvane_native_image& image = mesh->materials[m].texture;
        bound[m] = entry_of(scene, mesh->materials[m]);
        if (bound[m] == nullptr) continue;
        // The image must be a plain view without a palette of its own. The variant sets pixels,
        // palette and palette_count but not palette_base, so a non-zero base would shift the
        // lookup in the record.
        if (image.width != bound[m]->width || image.height != bound[m]->height || image.palette != nullptr ||
            image.palette_count != 0 || image.palette_base != 0) {
            fail(c, message, message_size, "mesh image view dimensions differ from binding");
            return nullptr;
        }
        any = true;
    }
    // A mesh without bound materials gets no wrapper, so it uses none of the variant budget and
    // its materials are looked up again on the next request.
    if (!any) {
        clear(message, message_size);
        return mesh;
    }
    auto* wrapper = new (std::nothrow) mesh_wrapper{};
    if (wrapper == nullptr) {
        fail(c, message, message_size, "mesh variant allocation failed");
        return nullptr;
    }
    wrapper->source = mesh;
    uint64_t added = 0;
    for (uint32_t j = 0; j < lanes; ++j) {
        // Variants differ only in the palettes of their bound materials.
        const mesh_variant* same = nullptr;
        // Addresses suffice here because equal palettes of a binding share one record. With one
        // bound material and lane palettes A, B, A, lane 2 reuses the variant of lane 0 and two
        // variants are made.
        for (const mesh_variant* v = wrapper->variants; v != nullptr && same == nullptr; v = v->next) {
            bool equal = true;
            for (uint32_t m = 0; m < mesh->material_count && equal; ++m)
                if (bound[m] != nullptr) equal = v->materials[m].texture.palette == bound[m]->lanes[j]->colours;
            if (equal) same = v;
        }
        if (same != nullptr) {
            wrapper->lanes[j] = &same->mesh;
            continue;
        }
        // `added` counts this wrapper's variants apart from the scene's total, so giving up needs
        // no correction of variant_count.
        if (scene->variant_count + added + 1 > ORVANE_PALETTE_SCENE_MAX_VARIANTS) {
            mesh_close(wrapper);
            fail(c, message, message_size, "aggregate mesh wrapper budget exceeded");
            return nullptr;
        }
        auto* variant = new (std::nothrow) mesh_variant{};
        auto* materials = new (std::nothrow) orvane_render_material[mesh->material_count];
        // Both allocations are tested together; neither is linked into the wrapper yet, so both
        // are deleted here, which is harmless for a null pointer, before mesh_close frees the
        // earlier variants.
        if (variant == nullptr || materials == nullptr) {
            delete variant;
            delete[] materials;
            mesh_close(wrapper);
            fail(c, message, message_size, "mesh variant allocation failed");
            return nullptr;
        }
        for (uint32_t m = 0; m < mesh->material_count; ++m) {
            materials[m] = mesh->materials[m];
            if (bound[m] == nullptr) continue;
            materials[m].texture.pixels = bound[m]->plane;
            materials[m].texture.palette = bound[m]->lanes[j]->colours;
            materials[m].texture.palette_count = kBankColours;
        }
        variant->mesh = *mesh;
        variant->mesh.materials = materials;
        variant->materials = materials;
        variant->next = wrapper->variants;
        wrapper->variants = variant;
        wrapper->lanes[j] = &variant->mesh;
        ++added;
    }
    wrapper->next = scene->wrappers;
    scene->wrappers = wrapper;
    scene->variant_count += added;
    clear(message, message_size);
    return wrapper->lanes[lane];
}

// Returns 1 on success and 0 on failure. The checks come before the first write, so a refused
// relocation leaves both the configuration and the wrappers as they were. Without a scene it
// succeeds only for a configuration whose `present` is 0.
int orvane_mesh_palette_scene_relocate(orvane_mesh_palette_scene* scene, const orvane_mesh_palette_config* config,
                                       const orvane_render_mesh* old_base, const orvane_render_mesh* new_base,
                                       char* message, size_t message_size) {
    if (!orvane_mesh_palette_config_valid(config)) {
        fail(config, message, message_size, "invalid relocation config");
        return 0;
    }
    if (scene == nullptr) {
        if (config->present != 0) {
            fail(config, message, message_size, "relocation owners differ");
            return 0;
        }
        clear(message, message_size);
        return 1;
    }
    // The configurations are compared byte for byte, so pointers inside them must be the same
    // addresses, not merely lead to equal data.
    if (std::memcmp(config, scene->config, sizeof *config) != 0 || old_base == nullptr || new_base == nullptr ||
        !same_geometry(*old_base, *new_base)) {
        fail(config, message, message_size, "relocation owners differ");
        return 0;
    }
    if (old_base != new_base) {
        mesh_wrapper* moving = nullptr;
        // The whole list is searched before anything is changed, because a wrapper already keyed
        // by new_base would leave two wrappers with one key.
        for (mesh_wrapper* w = scene->wrappers; w != nullptr; w = w->next) {
            if (w->source == new_base) {
                fail(config, message, message_size, "relocation base already prepared");
                return 0;
            }
            if (w->source == old_base) moving = w;
        }
        // The variants need no rebuilding, since both bases share their arrays. If old_base was
        // never prepared, or has no bound material, nothing moves and the call still succeeds.
        if (moving != nullptr) moving->source = new_base;
    }
    scene->config = config;
    clear(message, message_size);
    return 1;
}

// Each output pointer may be null. The texture figure counts distinct palettes summed over the
// bindings, so one binding with three different palettes adds 3.
void orvane_mesh_palette_scene_stats(const orvane_mesh_palette_scene* scene, uint64_t* textures,
                                     uint64_t* rgba_bytes, uint64_t* variants) {
    if (textures != nullptr) *textures = scene != nullptr ? scene->texture_count : 0;
    if (rgba_bytes != nullptr) *rgba_bytes = scene != nullptr ? scene->rgba_bytes : 0;
    if (variants != nullptr) *variants = scene != nullptr ? scene->variant_count : 0;
}

// Accepts null and half-built scenes. The configuration, the pack images and the source meshes are
// borrowed and stay untouched.
void orvane_mesh_palette_scene_close(orvane_mesh_palette_scene* scene) {
    if (scene == nullptr) return;
    for (binding_entry& e : scene->entries)
        for (palette_record* r = e.list; r != nullptr;) {
            palette_record* next = r->next;
            delete r;
            r = next;
        }
    for (mesh_wrapper* w = scene->wrappers; w != nullptr;) {
        mesh_wrapper* next = w->next;
        mesh_close(w);
        w = next;
    }
    delete scene;
}
