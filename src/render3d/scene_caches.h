// The content caches of the accelerated back ends: what a back end has uploaded of the caller's
// meshes, their vertex and index arrays and their images, kept by identity and revision so that
// a frame only uploads what is new. Three singly linked lists (newest first) with counts, each
// with an index beside it for lookups, and a frame counter that stamps every use. The device
// work goes through a record of upload and release functions (each back end fills one; the unit
// tests use a fake). Failures set the SDL error.
//
// The entries hold pointers into the caller's content as keys: it must stay alive and unchanged
// in place while cached, or the caller forgets the caches first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pack/native_image.h"
#include "render3d/render_frame.h"

constexpr uint32_t ORVANE_SCENE_MESH_ENTRIES = 4112;
constexpr uint32_t ORVANE_SCENE_GEOMETRY_ENTRIES = 4112;
constexpr uint32_t ORVANE_SCENE_TEXTURE_ENTRIES = 4096;

// The vertex every vertex buffer holds (36 bytes): position, texture u and v, colour bytes
// R, G, B, A, normal.
struct orvane_scene_vertex {
    float position[3];
    float uv[2];
    uint8_t colour[4];
    float normal[3];
};
static_assert(sizeof(orvane_scene_vertex) == 36, "the vertex layout is 36 bytes");

// Converts a mesh's vertices (count = its vertex_count) into `out`.
void orvane_scene_convert_vertices(const orvane_render_mesh* mesh, orvane_scene_vertex* out);

// An image's pixels as the bytes R, G, B, A, rows from the top (width x height x 4 bytes), as
// both back ends upload textures.
void orvane_scene_image_rgba(const orvane_native_image* image, uint8_t* out);

// Device objects are opaque nonzero handles (a GPU object's address or a GL name).
struct orvane_scene_cache_device {
    void* context;
    // A new vertex buffer of converted vertices, or 0 with the SDL error set.
    uintptr_t (*upload_vertices)(void* context, const orvane_scene_vertex* vertices, uint32_t count);
    // The buffer holding new vertices of a changed revision (the same handle or a new one, the
    // old one released by the device when it made a new one), or 0 with the old one untouched.
    uintptr_t (*update_vertices)(void* context, uintptr_t buffer, const orvane_scene_vertex* vertices, uint32_t count);
    uintptr_t (*upload_indices)(void* context, const uint32_t* indices, uint32_t count);
    uintptr_t (*upload_texture)(void* context, const orvane_native_image* image);
    void (*release_buffer)(void* context, uintptr_t buffer);
    void (*release_texture)(void* context, uintptr_t texture);
};

struct orvane_scene_texture_entry {
    orvane_native_image key;
    uintptr_t texture;
    uint64_t last_used;
    orvane_scene_texture_entry* next;
};

struct orvane_scene_geometry_entry {
    const orvane_render_vertex* vertices;
    const uint32_t* indices;
    uint32_t vertex_count;
    uint32_t index_count;
    uint32_t revision;
    uintptr_t vertex_buffer;
    uintptr_t index_buffer;
    uint64_t last_used;
    orvane_scene_geometry_entry* next;
};

struct orvane_scene_mesh_entry {
    const orvane_render_mesh* mesh;
    orvane_scene_geometry_entry* geometry;
    uint32_t material_count;
    orvane_scene_texture_entry** material_textures;  // null for a material without pixels
    uint64_t last_used;
    orvane_scene_mesh_entry* next;
};

struct orvane_scene_cache_index;  // the lookup tables beside the lists

struct orvane_scene_caches {
    orvane_scene_cache_device device;
    uintptr_t white;  // the texture of images without pixels
    // The GL ES back end draws with signed 32-bit index counts.
    uint32_t signed_index_counts;
    orvane_scene_mesh_entry* meshes;
    orvane_scene_geometry_entry* geometries;
    orvane_scene_texture_entry* textures;
    uint32_t mesh_count;
    uint32_t geometry_count;
    uint32_t texture_count;
    uint64_t frame_counter;
    orvane_scene_cache_index* index;
};

// 1 ready (empty caches over the device); 0 with the SDL error set when the index cannot be made.
int orvane_scene_caches_init(orvane_scene_caches* caches, const orvane_scene_cache_device* device);
// Frees every entry, releasing its device objects when `release` is nonzero (a lost GL context
// only forgets them); the caches stay usable.
void orvane_scene_caches_forget(orvane_scene_caches* caches, int release);
// Forgets (releasing) and frees the index; the record may be initialised again.
void orvane_scene_caches_close(orvane_scene_caches* caches);
// The device objects the entries hold: each geometry's buffers and each texture.
uint64_t orvane_scene_caches_device_objects(const orvane_scene_caches* caches);

// The frame validator's hook: -1 when the cached copy of the mesh no longer matches it, 1 when
// known and unchanged, 0 to check everything.
int orvane_scene_geometry_known(const orvane_scene_caches* caches, const orvane_render_mesh* mesh);
// Adapts orvane_scene_geometry_known to the validator's hook (context: the caches).
int orvane_scene_geometry_known_hook(void* caches, const orvane_render_mesh* mesh);

orvane_scene_mesh_entry* orvane_scene_cached_mesh(orvane_scene_caches* caches, const orvane_render_mesh* mesh);
orvane_scene_geometry_entry* orvane_scene_cached_geometry(orvane_scene_caches* caches, const orvane_render_mesh* mesh);
// The texture of an image view (the white texture for a view without pixels, `out_entry` null),
// uploading it when missing; 0 on failure.
uintptr_t orvane_scene_texture_entry_of(orvane_scene_caches* caches, const orvane_native_image* image,
                                        orvane_scene_texture_entry** out_entry);
// Removes every entry last used before `threshold`; the number removed.
size_t orvane_scene_evict_stale(orvane_scene_caches* caches, uint64_t threshold);
// The start of a draw: counts the frame and makes every instance's mesh resident, evicting old
// entries (at most twice) when a cache or an upload fails. 1 when all are resident.
int orvane_scene_make_resident(orvane_scene_caches* caches, const orvane_render_frame* frame);
// The mesh entry of a resident mesh (no upload), or null.
orvane_scene_mesh_entry* orvane_scene_find_mesh(const orvane_scene_caches* caches, const orvane_render_mesh* mesh);
