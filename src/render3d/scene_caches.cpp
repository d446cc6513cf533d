/*
 * Keeps one device copy of each mesh's vertex and index arrays and of each image, and uploads
 * again only what is new or has a changed revision. A draw starts in orvane_scene_make_resident,
 * which advances the frame counter and asks for each instance's mesh; that request pulls in the
 * material textures, the pattern images and the geometry. Mesh entries only point at geometry and
 * texture entries, which live in lists of their own and can be shared. Every use stamps the
 * entries with the frame counter, and eviction goes by those stamps. Init must come first, since
 * the caching and evicting functions use the index unchecked.
 */
#include "render3d/scene_caches.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>

#include "base/fnv.h"

namespace {

// Identifies geometry by the addresses and lengths of its arrays, so meshes that share arrays
// share one pair of buffers. The revision is left out on purpose: a changed revision must still
// find the old entry, so that its vertices are updated instead of a second entry being made.
struct geometry_key {
    const orvane_render_vertex* vertices;
    const uint32_t* indices;
    uint32_t vertex_count;
    uint32_t index_count;
    bool operator==(const geometry_key&) const = default;
};

// The compared fields of an image view (the anchor is not part of its identity).
struct texture_key {
    const uint8_t* pixels;
    uint16_t width;
    uint16_t height;
    // The palette is part of the identity, so the same pixels shown through two palettes become
    // two textures.
    const uint8_t* palette;
    uint16_t palette_count;
    uint16_t palette_base;
    bool operator==(const texture_key&) const = default;
};

// Each update continues from the previous hash, so every compared field contributes. The result
// has 32 bits even where size_t is wider; a collision only costs an extra comparison, because the
// map still checks equality.
struct key_hash {
    template <typename T>
    size_t operator()(const T& key) const {
        // Hash the fields, never the padding between them.
        uint32_t h = TOVA_FNV1A32_OFFSET;
        if constexpr (std::is_same_v<T, geometry_key>) {
            h = tova_fnv1a32_update(h, &key.vertices, sizeof key.vertices);
            h = tova_fnv1a32_update(h, &key.indices, sizeof key.indices);
            h = tova_fnv1a32_update(h, &key.vertex_count, sizeof key.vertex_count);
            h = tova_fnv1a32_update(h, &key.index_count, sizeof key.index_count);
        } else {
            h = tova_fnv1a32_update(h, &key.pixels, sizeof key.pixels);
            h = tova_fnv1a32_update(h, &key.width, sizeof key.width);
            h = tova_fnv1a32_update(h, &key.height, sizeof key.height);
            h = tova_fnv1a32_update(h, &key.palette, sizeof key.palette);
            h = tova_fnv1a32_update(h, &key.palette_count, sizeof key.palette_count);
            h = tova_fnv1a32_update(h, &key.palette_base, sizeof key.palette_base);
        }
        return h;
    }
};

geometry_key key_of(const orvane_render_mesh* mesh) {
    return {mesh->vertices, mesh->indices, mesh->vertex_count, mesh->index_count};
}
// Rebuilds the key from the entry's own copy of the fields, so eviction can erase from the index
// without reading the caller's mesh.
geometry_key key_of(const orvane_scene_geometry_entry* entry) {
    return {entry->vertices, entry->indices, entry->vertex_count, entry->index_count};
}
texture_key key_of(const orvane_native_image& image) {
    return {image.pixels, image.width, image.height, image.palette, image.palette_count, image.palette_base};
}

}  // namespace

// Holds plain pointers to entries that the lists own. An entry must be erased here whenever it
// leaves its list, or a later lookup would return freed memory.
struct orvane_scene_cache_index {
    std::unordered_map<const orvane_render_mesh*, orvane_scene_mesh_entry*> meshes;
    std::unordered_map<geometry_key, orvane_scene_geometry_entry*, key_hash> geometries;
    std::unordered_map<texture_key, orvane_scene_texture_entry*, key_hash> textures;
};

namespace {

template <typename Map, typename Key>
auto find_in(const Map& map, const Key& key) -> typename Map::mapped_type {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

// Records an entry in the index; false (the entry not recorded) when that cannot allocate.
template <typename Map, typename Key, typename Entry>
bool record(Map& map, const Key& key, Entry* entry) {
    try {
        map.emplace(key, entry);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The geometry and textures are not freed with the mesh: they belong to their own lists and other
// meshes may use them.
void free_mesh(orvane_scene_mesh_entry* entry) {
    std::free(entry->material_textures);
    std::free(entry);
}

// Visits the images a material's animation can switch to, until `each` returns false. A material
// without an animation or without images is skipped.
template <typename Each>
void for_each_pattern(const orvane_render_material& material, Each each) {
    const orvane_render_texture_animation* a = material.animation;
    if (a == nullptr || a->pattern_images == nullptr) return;
    for (uint32_t p = 0; p < a->pattern_count; ++p)
        if (!each(a->pattern_images[p])) return;
}

}  // namespace

void orvane_scene_convert_vertices(const orvane_render_mesh* mesh, orvane_scene_vertex* out) {
    for (uint32_t i = 0; i < mesh->vertex_count; ++i) {
        const orvane_render_vertex& v = mesh->vertices[i];
        orvane_scene_vertex& o = out[i];
        for (int k = 0; k < 3; ++k) {
            o.position[k] = static_cast<float>(v.position[k]);
            o.normal[k] = static_cast<float>(v.normal[k]);
        }
        o.uv[0] = static_cast<float>(v.u);
        o.uv[1] = static_cast<float>(v.v);
        // Colours are packed with alpha in the top byte, then red, green and blue; a mesh without
        // colours gets opaque white. For example 0x80FF4020 is stored as the bytes 255, 64, 32,
        // 128. Shifting keeps that order on any host byte order.
        const uint32_t c = mesh->vertex_colours != nullptr ? mesh->vertex_colours[i] : 0xFFFFFFFFu;
        o.colour[0] = static_cast<uint8_t>(c >> 16);
        o.colour[1] = static_cast<uint8_t>(c >> 8);
        o.colour[2] = static_cast<uint8_t>(c);
        o.colour[3] = static_cast<uint8_t>(c >> 24);
    }
}

void orvane_scene_image_rgba(const orvane_native_image* image, uint8_t* out) {
    for (uint32_t y = 0; y < image->height; ++y)
        for (uint32_t x = 0; x < image->width; ++x) {
            const uint32_t p = orvane_native_image_pixel(image, x, y);
            // The offset is computed in size_t so that large images do not wrap at 32 bits. With a
            // width of 4, the pixel x = 1, y = 2 starts at byte (2 * 4 + 1) * 4 = 36.
            uint8_t* o = out + (size_t{y} * image->width + x) * 4;
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
            o[3] = static_cast<uint8_t>(p >> 24);
        }
}

int orvane_scene_caches_init(orvane_scene_caches* caches, const orvane_scene_cache_device* device) {
    *caches = orvane_scene_caches{};
    // The record was just zeroed, so `white` and `signed_index_counts` have to be set after init,
    // and a record still holding entries must be closed before it is initialised again.
    caches->device = *device;
    caches->index = new (std::nothrow) orvane_scene_cache_index;
    if (caches->index == nullptr) {
        SDL_SetError("cache index allocation");
        return 0;
    }
    return 1;
}

// Each list head moves on before its entry is freed. The frame counter and the white texture are
// left alone, as neither belongs to an entry.
void orvane_scene_caches_forget(orvane_scene_caches* caches, int release) {
    if (caches == nullptr) return;
    const orvane_scene_cache_device& d = caches->device;
    while (orvane_scene_mesh_entry* e = caches->meshes) {
        caches->meshes = e->next;
        free_mesh(e);
    }
    while (orvane_scene_geometry_entry* e = caches->geometries) {
        caches->geometries = e->next;
        if (release) {
            if (e->vertex_buffer) d.release_buffer(d.context, e->vertex_buffer);
            if (e->index_buffer) d.release_buffer(d.context, e->index_buffer);
        }
        std::free(e);
    }
    while (orvane_scene_texture_entry* e = caches->textures) {
        caches->textures = e->next;
        if (release && e->texture) d.release_texture(d.context, e->texture);
        std::free(e);
    }
    caches->mesh_count = caches->geometry_count = caches->texture_count = 0;
    // The index is null after a failed init or a close, and forgetting must still work then.
    if (caches->index != nullptr) {
        caches->index->meshes.clear();
        caches->index->geometries.clear();
        caches->index->textures.clear();
    }
}

void orvane_scene_caches_close(orvane_scene_caches* caches) {
    if (caches == nullptr) return;
    orvane_scene_caches_forget(caches, 1);
    delete caches->index;
    caches->index = nullptr;
}

int orvane_scene_geometry_known(const orvane_scene_caches* caches, const orvane_render_mesh* mesh) {
    if (caches == nullptr || caches->index == nullptr || mesh == nullptr) return 0;
    if (const orvane_scene_mesh_entry* e = orvane_scene_find_mesh(caches, mesh)) {
        // The cached material count is compared too, because orvane_scene_cached_mesh walks the
        // mesh's materials up to that count. A mismatch is therefore reported as -1 and not as a
        // mere change.
        if (!(key_of(e->geometry) == key_of(mesh)) || e->material_count != mesh->material_count) return -1;
        return e->geometry->revision == mesh->revision ? 1 : 0;
    }
    // The mesh itself is new, but another mesh with the same arrays may already have brought in
    // the geometry; at the same revision that counts as known.
    const orvane_scene_geometry_entry* g = find_in(caches->index->geometries, key_of(mesh));
    if (g == nullptr) return 0;
    return g->revision == mesh->revision ? 1 : 0;
}

int orvane_scene_geometry_known_hook(void* caches, const orvane_render_mesh* mesh) {
    return orvane_scene_geometry_known(static_cast<const orvane_scene_caches*>(caches), mesh);
}

// Looks up by the mesh's address alone: neither the revision is checked nor the use stamped. The
// entry is valid until it is evicted or forgotten.
orvane_scene_mesh_entry* orvane_scene_find_mesh(const orvane_scene_caches* caches, const orvane_render_mesh* mesh) {
    if (caches == nullptr || caches->index == nullptr) return nullptr;
    return find_in(caches->index->meshes, mesh);
}

uintptr_t orvane_scene_texture_entry_of(orvane_scene_caches* caches, const orvane_native_image* image,
                                        orvane_scene_texture_entry** out_entry) {
    if (out_entry != nullptr) *out_entry = nullptr;
    // The white handle is 0 until the back end sets it, which would look like a failure. Callers
    // in the mesh path therefore test for null pixels before they call.
    if (image->pixels == nullptr) return caches->white;
    const texture_key key = key_of(*image);
    if (orvane_scene_texture_entry* found = find_in(caches->index->textures, key)) {
        found->last_used = caches->frame_counter;
        if (out_entry != nullptr) *out_entry = found;
        return found->texture;
    }
    if (caches->texture_count >= ORVANE_SCENE_TEXTURE_ENTRIES) {
        SDL_SetError("texture cache capacity");
        return 0;
    }
    auto* entry = static_cast<orvane_scene_texture_entry*>(std::calloc(1, sizeof(orvane_scene_texture_entry)));
    if (entry == nullptr) {
        SDL_SetError("texture upload allocation");
        return 0;
    }
    const orvane_scene_cache_device& d = caches->device;
    entry->texture = d.upload_texture(d.context, image);
    // When the upload worked but the index could not grow, the texture has to be released here,
    // since no list knows it yet. When the upload itself failed, its own error text is kept.
    if (entry->texture == 0 || !record(caches->index->textures, key, entry)) {
        if (entry->texture != 0) {
            d.release_texture(d.context, entry->texture);
            SDL_SetError("texture upload allocation");
        }
        std::free(entry);
        return 0;
    }
    entry->key = *image;
    entry->last_used = caches->frame_counter;
    entry->next = caches->textures;
    caches->textures = entry;
    ++caches->texture_count;
    if (out_entry != nullptr) *out_entry = entry;
    return entry->texture;
}

orvane_scene_geometry_entry* orvane_scene_cached_geometry(orvane_scene_caches* caches, const orvane_render_mesh* mesh) {
    const orvane_scene_cache_device& d = caches->device;
    const geometry_key key = key_of(mesh);
    orvane_scene_geometry_entry* found = find_in(caches->index->geometries, key);
    // The limits apply to new entries only; a changed revision reuses its slot and its index
    // buffer.
    if (found == nullptr) {
        if (caches->geometry_count >= ORVANE_SCENE_GEOMETRY_ENTRIES) {
            SDL_SetError("geometry cache capacity");
            return nullptr;
        }
        if (caches->signed_index_counts && mesh->index_count > 0x7FFFFFFFu) {
            SDL_SetError("mesh buffer capacity");
            return nullptr;
        }
    }
    if (found != nullptr && found->revision == mesh->revision) {
        found->last_used = caches->frame_counter;
        return found;
    }
    // The converted vertices are a temporary of the upload.
    std::unique_ptr<orvane_scene_vertex[]> vertices(new (std::nothrow) orvane_scene_vertex[mesh->vertex_count]);
    if (!vertices) {
        SDL_SetError("geometry upload allocation");
        return nullptr;
    }
    orvane_scene_convert_vertices(mesh, vertices.get());
    // Only the vertices are sent again, so a new revision must keep the same index contents. On
    // failure the old buffer and old revision stay, and the next request tries again.
    if (found != nullptr) {
        const uintptr_t buffer = d.update_vertices(d.context, found->vertex_buffer, vertices.get(), mesh->vertex_count);
        if (buffer == 0) return nullptr;
        found->vertex_buffer = buffer;
        found->revision = mesh->revision;
        found->last_used = caches->frame_counter;
        return found;
    }
    auto* entry = static_cast<orvane_scene_geometry_entry*>(std::calloc(1, sizeof(orvane_scene_geometry_entry)));
    if (entry == nullptr) {
        SDL_SetError("geometry upload allocation");
        return nullptr;
    }
    entry->vertex_buffer = d.upload_vertices(d.context, vertices.get(), mesh->vertex_count);
    if (entry->vertex_buffer != 0) entry->index_buffer = d.upload_indices(d.context, mesh->indices, mesh->index_count);
    // The entry starts zeroed and indices are uploaded only after the vertices succeed, so a zero
    // index buffer covers the failure of either upload.
    if (entry->index_buffer == 0 || !record(caches->index->geometries, key, entry)) {
        if (entry->index_buffer != 0) SDL_SetError("geometry upload allocation");
        if (entry->vertex_buffer != 0) d.release_buffer(d.context, entry->vertex_buffer);
        if (entry->index_buffer != 0) d.release_buffer(d.context, entry->index_buffer);
        std::free(entry);
        return nullptr;
    }
    entry->vertices = mesh->vertices;
    entry->indices = mesh->indices;
    entry->vertex_count = mesh->vertex_count;
    entry->index_count = mesh->index_count;
    entry->revision = mesh->revision;
    entry->last_used = caches->frame_counter;
    entry->next = caches->geometries;
    caches->geometries = entry;
    ++caches->geometry_count;
    return entry;
}

orvane_scene_mesh_entry* orvane_scene_cached_mesh(orvane_scene_caches* caches, const orvane_render_mesh* mesh) {
    const uint64_t now = caches->frame_counter;
    if (orvane_scene_mesh_entry* found = find_in(caches->index->meshes, mesh)) {
        // The update finds the same geometry entry through the unchanged array addresses, so
        // `found->geometry` needs no new value.
        if (found->geometry->revision != mesh->revision && orvane_scene_cached_geometry(caches, mesh) == nullptr)
            return nullptr;
        // Geometry and textures are stamped with the mesh, so they are never older than a mesh
        // that points at them. Without this, eviction could free them under a mesh that stays.
        found->geometry->last_used = now;
        found->last_used = now;
        for (uint32_t m = 0; m < found->material_count; ++m)
            if (found->material_textures[m] != nullptr) found->material_textures[m]->last_used = now;
        bool ok = true;
        // Pattern images have no pointer in the mesh entry, so they are looked up on every use.
        // That stamps them, and uploads any that are absent.
        for (uint32_t m = 0; m < found->material_count && ok; ++m)
            for_each_pattern(mesh->materials[m], [&](const orvane_native_image& image) {
                ok = image.pixels == nullptr || orvane_scene_texture_entry_of(caches, &image, nullptr) != 0;
                return ok;
            });
        return ok ? found : nullptr;
    }
    if (caches->mesh_count >= ORVANE_SCENE_MESH_ENTRIES) {
        SDL_SetError("mesh cache capacity");
        return nullptr;
    }
    auto* entry = static_cast<orvane_scene_mesh_entry*>(std::calloc(1, sizeof(orvane_scene_mesh_entry)));
    if (entry != nullptr)
        entry->material_textures = static_cast<orvane_scene_texture_entry**>(
            std::calloc(mesh->material_count, sizeof(orvane_scene_texture_entry*)));
    if (entry == nullptr || entry->material_textures == nullptr) {
        if (entry != nullptr) std::free(entry);
        SDL_SetError("mesh upload allocation");
        return nullptr;
    }
    bool ok = true;
    // Textures made before a failure stay cached with this frame's stamp, so a retry finds them
    // and does not upload them again.
    for (uint32_t m = 0; m < mesh->material_count && ok; ++m) {
        const orvane_render_material& material = mesh->materials[m];
        ok = material.texture.pixels == nullptr ||
             orvane_scene_texture_entry_of(caches, &material.texture, &entry->material_textures[m]) != 0;
        if (ok)
            for_each_pattern(material, [&](const orvane_native_image& image) {
                ok = image.pixels == nullptr || orvane_scene_texture_entry_of(caches, &image, nullptr) != 0;
                return ok;
            });
    }
    if (ok) entry->geometry = orvane_scene_cached_geometry(caches, mesh);
    if (!ok || entry->geometry == nullptr || !record(caches->index->meshes, mesh, entry)) {
        // Failed texture and geometry requests have already set their error; only a failure to
        // record the mesh still needs one.
        if (ok && entry->geometry != nullptr) SDL_SetError("mesh upload allocation");
        free_mesh(entry);
        return nullptr;
    }
    entry->mesh = mesh;
    entry->material_count = mesh->material_count;
    entry->last_used = now;
    entry->next = caches->meshes;
    caches->meshes = entry;
    ++caches->mesh_count;
    return entry;
}

// Meshes go first, then what they point at. A mesh that is kept has a stamp at or above the
// threshold, and its geometry and material textures are stamped at least as late, so none of its
// pointers is left dangling.
size_t orvane_scene_evict_stale(orvane_scene_caches* caches, uint64_t threshold) {
    const orvane_scene_cache_device& d = caches->device;
    size_t removed = 0;
    // `at` is the link that leads to the current entry, either the list head or the previous
    // entry's `next`. Removal rewrites that link and leaves `at` in place, so the following entry
    // is examined next.
    for (orvane_scene_mesh_entry** at = &caches->meshes; *at != nullptr;) {
        orvane_scene_mesh_entry* e = *at;
        if (e->last_used >= threshold) {
            at = &e->next;
            continue;
        }
        *at = e->next;
        caches->index->meshes.erase(e->mesh);
        free_mesh(e);
        --caches->mesh_count;
        ++removed;
    }
    for (orvane_scene_geometry_entry** at = &caches->geometries; *at != nullptr;) {
        orvane_scene_geometry_entry* e = *at;
        if (e->last_used >= threshold) {
            at = &e->next;
            continue;
        }
        *at = e->next;
        caches->index->geometries.erase(key_of(e));
        d.release_buffer(d.context, e->vertex_buffer);
        d.release_buffer(d.context, e->index_buffer);
        std::free(e);
        --caches->geometry_count;
        ++removed;
    }
    for (orvane_scene_texture_entry** at = &caches->textures; *at != nullptr;) {
        orvane_scene_texture_entry* e = *at;
        if (e->last_used >= threshold) {
            at = &e->next;
            continue;
        }
        *at = e->next;
        caches->index->textures.erase(key_of(e->key));
        d.release_texture(d.context, e->texture);
        std::free(e);
        --caches->texture_count;
        ++removed;
    }
    return removed;
}

int orvane_scene_make_resident(orvane_scene_caches* caches, const orvane_render_frame* frame) {
    ++caches->frame_counter;
    const uint64_t now = caches->frame_counter;
    // The two retries are shared by the whole draw and not renewed for each instance. A failed
    // instance is tried again because `i` only advances on success.
    int retries = 0;
    for (size_t i = 0; i < frame->instance_count;) {
        if (orvane_scene_cached_mesh(caches, frame->instances[i].mesh) != nullptr) {
            ++i;
            continue;
        }
        if (retries == 2) return 0;
        ++retries;
        // Old entries first; then everything this draw has not used yet. What this draw already
        // made resident stays until it ends.
        const char* why = SDL_GetError();
        // SDL_GetError returns SDL's own buffer, so the text is copied before later calls can
        // overwrite it.
        std::string reason = why != nullptr ? why : "";
        // The second pass runs only if the first removed nothing. At frame 100 the first threshold
        // is 40, so entries last used at 39 or before go; the second is 100, which spares only
        // this draw's entries. Before frame 60 the threshold is 0, avoiding unsigned wraparound
        // and removing nothing. If both passes remove nothing, a retry could not help.
        if (orvane_scene_evict_stale(caches, now < 60 ? 0 : now - 60) == 0 && orvane_scene_evict_stale(caches, now) == 0) {
            SDL_SetError("%s", reason.c_str());
            return 0;
        }
    }
    return 1;
}

// Walks the geometry and texture lists and not the meshes, so shared objects count once. The white
// texture is not included.
uint64_t orvane_scene_caches_device_objects(const orvane_scene_caches* caches) {
    uint64_t objects = 0;
    for (const orvane_scene_geometry_entry* g = caches->geometries; g != nullptr; g = g->next)
        objects += (g->vertex_buffer != 0 ? 1u : 0u) + (g->index_buffer != 0 ? 1u : 0u);
    for (const orvane_scene_texture_entry* t = caches->textures; t != nullptr; t = t->next)
        objects += t->texture != 0 ? 1u : 0u;
    return objects;
}
