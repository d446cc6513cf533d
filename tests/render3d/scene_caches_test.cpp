// The back ends' content caches over a fake device that records every upload and release:
// shared geometry, revisions, the validator's changed-geometry refusal, eviction when the texture
// cache is full, and pixels changed in a reused buffer after a forget.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <map>
#include <string>
#include <vector>

#include "render3d/scene_caches.h"

namespace {

struct fake_device {
    uintptr_t next = 100;
    int vertex_uploads = 0, vertex_updates = 0, index_uploads = 0, texture_uploads = 0;
    std::map<uintptr_t, uint32_t> textures;  // live texture -> its first pixel as uploaded
    std::map<uintptr_t, int> buffers;        // live buffers
    bool fail_textures = false;

    static fake_device& of(void* c) { return *static_cast<fake_device*>(c); }
    static uintptr_t vertices(void* c, const orvane_scene_vertex*, uint32_t) {
        ++of(c).vertex_uploads;
        of(c).buffers[of(c).next] = 1;
        return of(c).next++;
    }
    static uintptr_t update(void* c, uintptr_t old, const orvane_scene_vertex*, uint32_t) {
        ++of(c).vertex_updates;
        of(c).buffers.erase(old);
        of(c).buffers[of(c).next] = 1;
        return of(c).next++;
    }
    static uintptr_t indices(void* c, const uint32_t*, uint32_t) {
        ++of(c).index_uploads;
        of(c).buffers[of(c).next] = 1;
        return of(c).next++;
    }
    static uintptr_t texture(void* c, const orvane_native_image* image) {
        if (of(c).fail_textures) {
            SDL_SetError("texture upload");
            return 0;
        }
        ++of(c).texture_uploads;
        of(c).textures[of(c).next] = orvane_native_image_pixel(image, 0, 0);
        return of(c).next++;
    }
    static void release_buffer(void* c, uintptr_t b) { EXPECT_EQ(of(c).buffers.erase(b), 1u); }
    static void release_texture(void* c, uintptr_t t) { EXPECT_EQ(of(c).textures.erase(t), 1u); }
};

struct caches {
    fake_device fake;
    orvane_scene_caches c{};
    caches() {
        const orvane_scene_cache_device d{&fake,
                                          fake_device::vertices,
                                          fake_device::update,
                                          fake_device::indices,
                                          fake_device::texture,
                                          fake_device::release_buffer,
                                          fake_device::release_texture};
        EXPECT_EQ(orvane_scene_caches_init(&c, &d), 1);
        c.white = 1;
    }
    ~caches() {
        orvane_scene_caches_close(&c);
        EXPECT_TRUE(fake.buffers.empty());
        EXPECT_TRUE(fake.textures.empty());
    }
};

// A one-triangle mesh over caller arrays, textured with one pixel.
struct tri {
    orvane_render_vertex vertices[3] = {{{0, 0, 1}, {}, 0, 0}, {{1, 0, 1}, {}, 1, 0}, {{0, 1, 1}, {}, 0, 1}};
    uint32_t indices[3] = {0, 1, 2};
    uint32_t pixel = 0xFF00FF00u;
    orvane_render_material material{};
    orvane_render_run run{0, 3, 0};
    orvane_render_mesh mesh{};
    tri() {
        material.base_argb = 0xFFFFFFFFu;
        material.texture = {reinterpret_cast<const uint8_t*>(&pixel), 1, 1, 0, 0, nullptr, 0, 0};
        mesh = {vertices, indices, &material, &run, 3, 3, 1, 1, nullptr, 0};
    }
};

orvane_render_frame frame_of(const std::vector<orvane_render_instance>& instances) {
    orvane_render_frame f{};
    f.instances = instances.data();
    f.instance_count = instances.size();
    f.views[0].width = f.views[0].height = 16;
    f.views[0].basis[0][0] = f.views[0].basis[1][1] = f.views[0].basis[2][2] = 1;
    f.views[0].focal_x = f.views[0].focal_y = 8;
    f.views[0].near = 0.1;
    f.views[0].far = 100;
    f.view_count = 1;
    return f;
}

orvane_render_instance instance_of(const orvane_render_mesh* mesh) {
    orvane_render_instance in;
    orvane_render_instance_identity(&in, mesh);
    return in;
}

TEST(SceneCaches, SharedGeometryAndRevisions) {
    caches k;
    tri a;
    orvane_render_mesh twin = a.mesh;  // another mesh object on the same arrays
    const std::vector<orvane_render_instance> in = {instance_of(&a.mesh), instance_of(&twin)};
    const orvane_render_frame f = frame_of(in);
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1) << SDL_GetError();
    EXPECT_EQ(k.c.mesh_count, 2u);
    EXPECT_EQ(k.c.geometry_count, 1u);
    EXPECT_EQ(k.c.texture_count, 1u);
    EXPECT_EQ(k.fake.vertex_uploads, 1);
    EXPECT_EQ(k.fake.texture_uploads, 1);
    EXPECT_EQ(orvane_scene_geometry_known(&k.c, &a.mesh), 1);
    // An unchanged frame uploads nothing.
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    EXPECT_EQ(k.fake.vertex_uploads + k.fake.index_uploads + k.fake.texture_uploads, 3);
    // A raised revision re-uploads the vertices only, once for the shared entry.
    a.mesh.revision = 1;
    twin.revision = 1;
    EXPECT_EQ(orvane_scene_geometry_known(&k.c, &a.mesh), 0);
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    EXPECT_EQ(k.fake.vertex_updates, 1);
    EXPECT_EQ(k.fake.index_uploads, 1);
    EXPECT_EQ(orvane_scene_geometry_known(&k.c, &twin), 1);
    // The mesh entry's texture is the one uploaded.
    const orvane_scene_mesh_entry* e = orvane_scene_find_mesh(&k.c, &a.mesh);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->material_textures[0], nullptr);
    EXPECT_EQ(k.fake.textures.at(e->material_textures[0]->texture), 0xFF00FF00u);
}

TEST(SceneCaches, MovedVerticesAreRefusedUntilForgotten) {
    caches k;
    tri a;
    const std::vector<orvane_render_instance> in = {instance_of(&a.mesh)};
    const orvane_render_frame f = frame_of(in);
    char text[160];
    ASSERT_EQ(orvane_render_frame_valid_geometry(&f, 16, 16, orvane_scene_geometry_known_hook, &k.c, text, sizeof text), 1)
        << text;
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    orvane_render_vertex moved[3] = {a.vertices[0], a.vertices[1], a.vertices[2]};
    a.mesh.vertices = moved;
    EXPECT_EQ(orvane_scene_geometry_known(&k.c, &a.mesh), -1);
    EXPECT_EQ(orvane_render_frame_valid_geometry(&f, 16, 16, orvane_scene_geometry_known_hook, &k.c, text, sizeof text), 0);
    EXPECT_STREQ(text, "3D render scene: cached mesh geometry changed; forget meshes first");
    orvane_scene_caches_forget(&k.c, 1);
    EXPECT_TRUE(k.fake.buffers.empty());
    ASSERT_EQ(orvane_render_frame_valid_geometry(&f, 16, 16, orvane_scene_geometry_known_hook, &k.c, text, sizeof text), 1)
        << text;
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    EXPECT_EQ(k.c.geometry_count, 1u);
}

// The caches key on the pixel pointer: pixels rewritten in place show once the caches are forgotten.
TEST(SceneCaches, RewrittenPixelsShowAfterForget) {
    caches k;
    tri a;
    const std::vector<orvane_render_instance> in = {instance_of(&a.mesh)};
    const orvane_render_frame f = frame_of(in);
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    a.pixel = 0xFFFF0000u;
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    EXPECT_EQ(k.fake.textures.at(orvane_scene_find_mesh(&k.c, &a.mesh)->material_textures[0]->texture), 0xFF00FF00u);
    orvane_scene_caches_forget(&k.c, 1);
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    EXPECT_EQ(k.fake.textures.at(orvane_scene_find_mesh(&k.c, &a.mesh)->material_textures[0]->texture), 0xFFFF0000u);
}

TEST(SceneCaches, FullTextureCacheEvictsWhatThisDrawHasNotUsed) {
    caches k;
    const size_t n = ORVANE_SCENE_TEXTURE_ENTRIES;
    std::vector<tri> meshes(n + 1);
    for (size_t i = 0; i < meshes.size(); ++i) meshes[i].pixel = 0xFF000000u | static_cast<uint32_t>(i);
    std::vector<orvane_render_instance> all;
    for (size_t i = 0; i < n; ++i) all.push_back(instance_of(&meshes[i].mesh));
    orvane_render_frame f = frame_of(all);
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1) << SDL_GetError();
    EXPECT_EQ(k.c.texture_count, n);
    // Every cached texture used by this draw and one more needed: nothing may go.
    all.push_back(instance_of(&meshes[n].mesh));
    f = frame_of(all);
    EXPECT_EQ(orvane_scene_make_resident(&k.c, &f), 0);
    EXPECT_STREQ(SDL_GetError(), "texture cache capacity");
    EXPECT_EQ(k.c.texture_count, n);
    // A frame of the new mesh alone: nothing is 60 frames old, so everything unused in it goes.
    const std::vector<orvane_render_instance> one = {instance_of(&meshes[n].mesh)};
    f = frame_of(one);
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1) << SDL_GetError();
    EXPECT_EQ(k.c.texture_count, 1u);
    EXPECT_EQ(k.c.mesh_count, 1u);
    EXPECT_EQ(k.c.geometry_count, 1u);
    EXPECT_EQ(k.fake.textures.size(), 1u);
}

TEST(SceneCaches, FailedUploadLeavesEntriesAlone) {
    caches k;
    tri a, b;
    std::vector<orvane_render_instance> in = {instance_of(&a.mesh)};
    orvane_render_frame f = frame_of(in);
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    k.fake.fail_textures = true;
    in = {instance_of(&a.mesh), instance_of(&b.mesh)};
    f = frame_of(in);
    EXPECT_EQ(orvane_scene_make_resident(&k.c, &f), 0);
    EXPECT_STREQ(SDL_GetError(), "texture upload");
    EXPECT_EQ(k.c.mesh_count, 1u);
    EXPECT_NE(orvane_scene_find_mesh(&k.c, &a.mesh), nullptr);
    // A mesh without pixels draws with the white texture and records none.
    k.fake.fail_textures = false;
    b.material.texture.pixels = nullptr;
    ASSERT_EQ(orvane_scene_make_resident(&k.c, &f), 1);
    EXPECT_EQ(orvane_scene_find_mesh(&k.c, &b.mesh)->material_textures[0], nullptr);
    orvane_native_image none{};
    EXPECT_EQ(orvane_scene_texture_entry_of(&k.c, &none, nullptr), 1u);
}

}  // namespace
