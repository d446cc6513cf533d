/*
 * Draws a scene frame with OpenGL ES 3 on the context of an SDL "opengles2" renderer and returns
 * the result as an SDL texture. SDL owns that context, so each piece of GL work runs inside a
 * boundary: begin_boundary flushes SDL and saves its state, and restore_state puts it back. Within
 * a draw, meshes and textures are made resident through the cache callbacks, the offscreen target
 * is rebuilt if its size changed, and draw_views walks the views with draw_run as callback. A lost
 * or replaced context makes the next boundary drop all GL names and look up the entry points
 * again, after which a draw rebuilds everything. Failures travel as the SDL error text, which fail
 * copies out with the stage name.
 */
#include "render3d/render_gles.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// Types, constants and entry-point signatures only: every entry point is looked up at run time
// on the renderer's own context.
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl3.h>

#include "render3d/scene_caches.h"
#include "render3d/scene_rules.h"
#include "render3d/scene_shaders.h"

// build_target hands a GL_RGBA8 texture to SDL under this pixel format, so the two byte orders
// have to agree. The packed format keeps red in the lowest byte, which on a little-endian machine
// comes first in memory.
static_assert(SDL_PIXELFORMAT_ABGR8888 == 0x16762004, "the target's bytes are R, G, B, A");

namespace {

// The entry points in lookup order; a missing one fails the load with its name.
#define GLES_SCENE_FUNCTIONS(X)                                    \
    X(glGetError, PFNGLGETERRORPROC)                               \
    X(glFinish, PFNGLFINISHPROC)                                   \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC)                         \
    X(glGetIntegeri_v, PFNGLGETINTEGERI_VPROC)                     \
    X(glGetInteger64i_v, PFNGLGETINTEGER64I_VPROC)                 \
    X(glGetBooleanv, PFNGLGETBOOLEANVPROC)                         \
    X(glGetFloatv, PFNGLGETFLOATVPROC)                             \
    X(glIsEnabled, PFNGLISENABLEDPROC)                             \
    X(glEnable, PFNGLENABLEPROC)                                   \
    X(glDisable, PFNGLDISABLEPROC)                                 \
    X(glViewport, PFNGLVIEWPORTPROC)                               \
    X(glScissor, PFNGLSCISSORPROC)                                 \
    X(glClearColor, PFNGLCLEARCOLORPROC)                           \
    X(glClearDepthf, PFNGLCLEARDEPTHFPROC)                         \
    X(glClear, PFNGLCLEARPROC)                                     \
    X(glColorMask, PFNGLCOLORMASKPROC)                             \
    X(glDepthMask, PFNGLDEPTHMASKPROC)                             \
    X(glDepthFunc, PFNGLDEPTHFUNCPROC)                             \
    X(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)             \
    X(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC)     \
    X(glDepthRangef, PFNGLDEPTHRANGEFPROC)                         \
    X(glCullFace, PFNGLCULLFACEPROC)                               \
    X(glFrontFace, PFNGLFRONTFACEPROC)                             \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                     \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC)                         \
    X(glGenTextures, PFNGLGENTEXTURESPROC)                         \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC)                   \
    X(glBindTexture, PFNGLBINDTEXTUREPROC)                         \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                     \
    X(glTexImage2D, PFNGLTEXIMAGE2DPROC)                           \
    X(glGenSamplers, PFNGLGENSAMPLERSPROC)                         \
    X(glDeleteSamplers, PFNGLDELETESAMPLERSPROC)                   \
    X(glBindSampler, PFNGLBINDSAMPLERPROC)                         \
    X(glSamplerParameteri, PFNGLSAMPLERPARAMETERIPROC)             \
    X(glGenBuffers, PFNGLGENBUFFERSPROC)                           \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                     \
    X(glBindBuffer, PFNGLBINDBUFFERPROC)                           \
    X(glBufferData, PFNGLBUFFERDATAPROC)                           \
    X(glBufferSubData, PFNGLBUFFERSUBDATAPROC)                     \
    X(glBindBufferBase, PFNGLBINDBUFFERBASEPROC)                   \
    X(glBindBufferRange, PFNGLBINDBUFFERRANGEPROC)                 \
    X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                 \
    X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)           \
    X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)                 \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)         \
    X(glCreateShader, PFNGLCREATESHADERPROC)                       \
    X(glShaderSource, PFNGLSHADERSOURCEPROC)                       \
    X(glCompileShader, PFNGLCOMPILESHADERPROC)                     \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC)                         \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)               \
    X(glDeleteShader, PFNGLDELETESHADERPROC)                       \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                     \
    X(glAttachShader, PFNGLATTACHSHADERPROC)                       \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC)                         \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                       \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)             \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                     \
    X(glUseProgram, PFNGLUSEPROGRAMPROC)                           \
    X(glGetUniformBlockIndex, PFNGLGETUNIFORMBLOCKINDEXPROC)       \
    X(glGetActiveUniformBlockiv, PFNGLGETACTIVEUNIFORMBLOCKIVPROC) \
    X(glUniformBlockBinding, PFNGLUNIFORMBLOCKBINDINGPROC)         \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)           \
    X(glUniform1i, PFNGLUNIFORM1IPROC)                             \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                 \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)           \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                 \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)       \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)   \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)               \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)         \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)               \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)         \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC) \
    X(glDrawElements, PFNGLDRAWELEMENTSPROC)                       \
    X(glReadPixels, PFNGLREADPIXELSPROC)

// The function list expands to one pointer field per entry, and resolve expands the same list to
// fill them. Adding an entry therefore adds both its field and its lookup, and makes that function
// a requirement for the context.
struct gl_functions {
#define GLES_SCENE_FIELD(name, type) type name;
    GLES_SCENE_FUNCTIONS(GLES_SCENE_FIELD)
#undef GLES_SCENE_FIELD
};

// Entry k belongs to saved_state::enabled[k]. The save and restore loops count to a literal 9, so
// this array, that field and both loops have to change together.
constexpr GLenum k_capabilities[9] = {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND,
                                      GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL,
                                      GL_SAMPLE_ALPHA_TO_COVERAGE, GL_RASTERIZER_DISCARD, GL_DITHER};
// Entry k of the pack and unpack lists belongs to pack[k] and unpack[k] in saved_state, and both
// loops run over 4 entries.
constexpr GLenum k_pack[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS};
constexpr GLenum k_unpack[4] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                GL_UNPACK_SKIP_PIXELS};

// The compositor's state, saved at a boundary and put back at its end.
struct saved_state {
    // Names and enums are held as GLint because glGetIntegerv writes that type; restore_state
    // casts them back.
    GLint draw_framebuffer, read_framebuffer, renderbuffer, program, vertex_array, array_buffer, uniform_buffer;
    GLint pack_buffer, unpack_buffer;
    // Only uniform slots 0 and 1 are kept, since those are the two that draw_views rebinds.
    GLint indexed_buffer[2];
    GLint64 indexed_start[2], indexed_size[2];
    // The active unit is SDL's own, while texture and sampler are the bindings of unit 0, the one
    // unit the scene uses.
    GLint active_texture, texture, sampler;
    GLint viewport[4], scissor[4];
    GLint depth_func, cull_mode, front_face;
    GLint blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha, equation_rgb, equation_alpha;
    GLint pack[4], unpack[4];
    GLfloat clear_colour[4], clear_depth, depth_range[2];
    GLboolean enabled[9];
    GLboolean colour_mask[4], depth_mask;
};

// One 4x4 float matrix: 16 * 4 = 64 bytes. Both constants serve as buffer size, upload size and
// the block size that check_block demands of the linked shader.
constexpr uint32_t k_transform_bytes = 64;
constexpr uint32_t k_material_bytes = 144;

}  // namespace

// Allocated with calloc and released with free, so no member may need a constructor or destructor,
// and zero has to mean "none" for every name, size and flag.
struct orvane_render_gles {
    SDL_Renderer* renderer;
    // Null until the first boundary, which then sees a context change and resolves the entry
    // points.
    SDL_GLContext context;
    gl_functions gl;
    // These live from make_resources until delete_resources and do not depend on the target size.
    GLuint program, vertex_array, transform_buffer, material_buffer, samplers[ORVANE_SCENE_SAMPLERS], white;
    GLuint framebuffer, colour_target, depth_target;
    // An SDL wrapper around colour_target. It is destroyed before the GL texture it refers to is
    // deleted.
    SDL_Texture* target_texture;
    // Size of the current target in pixels, 0 when there is none.
    size_t width, height;
    orvane_scene_caches caches;
    // Plain memory reused between captures. It only grows, and it outlives a context change.
    uint8_t* capture_buffer;
    size_t capture_capacity;
    // lost makes the next begin_boundary drop every name and resolve again; until then the delete
    // paths skip their GL calls.
    uint32_t lost, resources_ready;
    // Valid between a successful begin_boundary and the matching restore_state. Code that deletes
    // a texture named in here also has to clear the entry.
    saved_state saved;
};

namespace {

// Returns 0 so that int functions can return it directly. It reads the current SDL error, so it
// has to run before anything replaces that error. Stage "draw" with the error "mesh not resident"
// gives "GLES scene: draw: mesh not resident", cut to fit the buffer.
int fail(char* text, size_t size, const char* stage) {
    if (text != nullptr && size != 0) std::snprintf(text, size, "GLES scene: %s: %s", stage, SDL_GetError());
    return 0;
}

void succeed(char* text, size_t size) {
    if (text != nullptr && size != 0) text[0] = '\0';
}

// A GL error check: 1 when none is pending; else the SDL error names the step and the code, and
// a lost context is remembered.
int gl_complete(orvane_render_gles* g, const char* step) {
    // Reading the error also clears it. A failure is reported by the first check after it, so the
    // step named covers all GL calls since the previous check.
    const GLenum code = g->gl.glGetError();
    if (code == GL_NO_ERROR) return 1;
    if (code == 0x0507) g->lost = 1;
    SDL_SetError("%s (GL error 0x%04x)", step, static_cast<unsigned>(code));
    return 0;
}

// Only compares and changes nothing. False after an invalidate, after a detected loss, and while
// another context or none is current.
bool context_usable(const orvane_render_gles* g) { return !g->lost && g->context == SDL_GL_GetCurrentContext(); }

// ----- cache device -----

uintptr_t upload_buffer(orvane_render_gles* g, GLenum target, const void* bytes, size_t size, const char* step) {
    // Creates and fills a buffer and leaves it bound to the target. An index buffer is recorded in
    // whichever vertex array is bound, so the caller has to bind the scene's own first, as the
    // draw does before it makes meshes resident.
    const gl_functions& gl = g->gl;
    GLuint name = 0;
    gl.glGenBuffers(1, &name);
    gl.glBindBuffer(target, name);
    gl.glBufferData(target, static_cast<GLsizeiptr>(size), bytes, GL_STATIC_DRAW);
    if (name == 0 || !gl_complete(g, step)) {
        // A name whose upload failed is deleted here because the caller only receives 0. After a
        // context loss the name is already gone.
        if (name != 0 && !g->lost) gl.glDeleteBuffers(1, &name);
        if (name == 0 && g->gl.glGetError() == GL_NO_ERROR) SDL_SetError("%s (GL error 0x%04x)", step, 0u);
        return 0;
    }
    return name;
}

uintptr_t gles_upload_vertices(void* c, const orvane_scene_vertex* vertices, uint32_t count) {
    auto* g = static_cast<orvane_render_gles*>(c);
    // The count is widened before the multiplication, so with a 64-bit size_t the byte size cannot
    // wrap at 32 bits.
    return upload_buffer(g, GL_ARRAY_BUFFER, vertices, size_t{count} * sizeof(orvane_scene_vertex), "geometry upload");
}

// Replaces the whole storage under the same name, so the count may differ from the previous
// upload. Returns that same name on success and 0 on failure; the buffer is not deleted here in
// either case.
uintptr_t gles_update_vertices(void* c, uintptr_t buffer, const orvane_scene_vertex* vertices, uint32_t count) {
    auto* g = static_cast<orvane_render_gles*>(c);
    g->gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
    g->gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_t{count} * sizeof(orvane_scene_vertex)), vertices,
                       GL_DYNAMIC_DRAW);
    return gl_complete(g, "geometry update") ? buffer : 0;
}

uintptr_t gles_upload_indices(void* c, const uint32_t* indices, uint32_t count) {
    auto* g = static_cast<orvane_render_gles*>(c);
    return upload_buffer(g, GL_ELEMENT_ARRAY_BUFFER, indices, size_t{count} * 4u, "geometry upload");
}

// A new 2D texture with nearest filtering and clamped edges (the bound sampler decides at draw
// time), RGBA8 from `pixels` or undefined for null; 0 with the GL error line of `step`.
GLuint new_texture(orvane_render_gles* g, size_t width, size_t height, const void* pixels, const char* step) {
    // The texture gets a single level, and GL's default minifying filter expects mipmaps, so
    // without the nearest setting it would be incomplete when used without a sampler object. The
    // texture stays bound to the active unit, which save_state has made unit 0.
    const gl_functions& gl = g->gl;
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels);
    if (name == 0 || !gl_complete(g, step)) {
        if (name != 0 && !g->lost) gl.glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

uintptr_t gles_upload_texture(void* c, const orvane_native_image* image) {
    auto* g = static_cast<orvane_render_gles*>(c);
    // Four bytes per pixel, so a 64 x 32 image needs 8192 bytes. The nothrow form turns an
    // allocation failure into a 0 result instead of an exception passing through the cache code.
    std::unique_ptr<uint8_t[]> staging(new (std::nothrow) uint8_t[size_t{image->width} * image->height * 4]);
    if (!staging) {
        SDL_SetError("texture upload allocation");
        return 0;
    }
    orvane_scene_image_rgba(image, staging.get());
    // glTexImage2D has read the pixels by the time it returns, so the staging memory may go at the
    // end of this function. Its rows are tightly packed, which relies on the unpack settings the
    // draw makes beforehand.
    return new_texture(g, image->width, image->height, staging.get(), "texture upload");
}

void gles_release_buffer(void* c, uintptr_t buffer) {
    const GLuint name = static_cast<GLuint>(buffer);
    static_cast<orvane_render_gles*>(c)->gl.glDeleteBuffers(1, &name);
}

void gles_release_texture(void* c, uintptr_t texture) {
    const GLuint name = static_cast<GLuint>(texture);
    static_cast<orvane_render_gles*>(c)->gl.glDeleteTextures(1, &name);
}

// ----- boundary -----

// Every GL name, size and cache entry forgotten without a GL call (the objects died with the
// context, or belong to one that is not current).
void drop_names(orvane_render_gles* g) {
    // The argument 0 keeps the cache from calling the release callbacks, which would otherwise
    // delete names in the wrong context.
    orvane_scene_caches_forget(&g->caches, 0);
    if (g->target_texture != nullptr) SDL_DestroyTexture(g->target_texture);
    g->target_texture = nullptr;
    g->program = g->vertex_array = g->transform_buffer = g->material_buffer = g->white = 0;
    std::memset(g->samplers, 0, sizeof g->samplers);
    g->framebuffer = g->colour_target = g->depth_target = 0;
    g->caches.white = 0;
    g->width = g->height = 0;
    // Cleared so that the new context starts without the old mark; resolve sets it again if that
    // context cannot be used.
    g->lost = 0;
    g->resources_ready = 0;
}

// Fills the function table for the current context. Every failure exit for a function or version
// sets lost, because g->context already names this context: without the mark the next boundary
// would see no change and go on with a partly filled table.
bool resolve(orvane_render_gles* g) {
#define GLES_SCENE_RESOLVE(name, type)                                 \
    g->gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    if (g->gl.name == nullptr) {                                       \
        SDL_SetError("missing ES3 function " #name);                   \
        g->lost = 1;                                                   \
        return false;                                                  \
    }
    GLES_SCENE_FUNCTIONS(GLES_SCENE_RESOLVE)
#undef GLES_SCENE_RESOLVE
    GLint major = 0;
    // major starts at 0, so a context that does not know this query leaves it there and is refused
    // by the same test as an older version.
    g->gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    if (major < 3) {
        SDL_SetError("OpenGL ES 3 context required");
        g->lost = 1;
        return false;
    }
    return gl_complete(g, "ES3 context") != 0;
}

// Reads every piece of state the scene code changes. The element array binding is absent because
// it belongs to the vertex array object, which is saved by name. On return, unit 0 is the active
// texture unit.
void save_state(orvane_render_gles* g, saved_state* s) {
    const gl_functions& gl = g->gl;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_framebuffer);
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s->read_framebuffer);
    gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &s->renderbuffer);
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vertex_array);
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s->array_buffer);
    gl.glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &s->uniform_buffer);
    gl.glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s->pack_buffer);
    gl.glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
    // The indexed bindings carry an offset and a size besides the buffer name, and all three are
    // needed to rebuild a range binding.
    for (GLuint i = 0; i < 2; ++i) {
        gl.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &s->indexed_buffer[i]);
        gl.glGetInteger64i_v(GL_UNIFORM_BUFFER_START, i, &s->indexed_start[i]);
        gl.glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, i, &s->indexed_size[i]);
    }
    // The active unit has to be read before the switch to unit 0. The texture and sampler queries
    // below answer for the active unit, so they have to follow the switch.
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &s->active_texture);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->texture);
    gl.glGetIntegerv(GL_SAMPLER_BINDING, &s->sampler);
    gl.glGetIntegerv(GL_VIEWPORT, s->viewport);
    gl.glGetIntegerv(GL_SCISSOR_BOX, s->scissor);
    gl.glGetIntegerv(GL_DEPTH_FUNC, &s->depth_func);
    gl.glGetIntegerv(GL_CULL_FACE_MODE, &s->cull_mode);
    gl.glGetIntegerv(GL_FRONT_FACE, &s->front_face);
    gl.glGetIntegerv(GL_BLEND_SRC_RGB, &s->blend_src_rgb);
    gl.glGetIntegerv(GL_BLEND_DST_RGB, &s->blend_dst_rgb);
    gl.glGetIntegerv(GL_BLEND_SRC_ALPHA, &s->blend_src_alpha);
    gl.glGetIntegerv(GL_BLEND_DST_ALPHA, &s->blend_dst_alpha);
    gl.glGetIntegerv(GL_BLEND_EQUATION_RGB, &s->equation_rgb);
    gl.glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s->equation_alpha);
    for (int k = 0; k < 4; ++k) {
        gl.glGetIntegerv(k_pack[k], &s->pack[k]);
        gl.glGetIntegerv(k_unpack[k], &s->unpack[k]);
    }
    gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, s->clear_colour);
    gl.glGetFloatv(GL_DEPTH_CLEAR_VALUE, &s->clear_depth);
    gl.glGetFloatv(GL_DEPTH_RANGE, s->depth_range);
    for (int k = 0; k < 9; ++k) s->enabled[k] = gl.glIsEnabled(k_capabilities[k]);
    gl.glGetBooleanv(GL_COLOR_WRITEMASK, s->colour_mask);
    gl.glGetBooleanv(GL_DEPTH_WRITEMASK, &s->depth_mask);
}

// Puts back the state in g->saved and returns 1 only if GL reported no error and SDL's flush
// worked. On failure it replaces the SDL error, so callers that already hold one go through
// restore_after_failure.
int restore_state(orvane_render_gles* g) {
    const gl_functions& gl = g->gl;
    const saved_state& s = g->saved;
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_framebuffer));
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(s.read_framebuffer));
    gl.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(s.renderbuffer));
    // The vertex array comes back with its own element array binding; the scene's index buffers
    // were bound into the scene's vertex array.
    gl.glBindVertexArray(static_cast<GLuint>(s.vertex_array));
    gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.array_buffer));
    for (GLuint i = 0; i < 2; ++i) {
        // A buffer bound as a whole reports size 0, and glBindBufferRange refuses a size of 0, so
        // such a slot and an empty one both go through glBindBufferBase.
        if (s.indexed_buffer[i] != 0 && s.indexed_size[i] > 0)
            gl.glBindBufferRange(GL_UNIFORM_BUFFER, i, static_cast<GLuint>(s.indexed_buffer[i]),
                                 static_cast<GLintptr>(s.indexed_start[i]), static_cast<GLsizeiptr>(s.indexed_size[i]));
        else
            gl.glBindBufferBase(GL_UNIFORM_BUFFER, i, static_cast<GLuint>(s.indexed_buffer[i]));
    }
    // Binding an indexed slot also changes the general uniform buffer binding, so this has to come
    // after the loop.
    gl.glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(s.uniform_buffer));
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(s.pack_buffer));
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.unpack_buffer));
    // The texture and sampler belong to unit 0, so they are restored there before SDL's own active
    // unit is selected.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
    gl.glBindSampler(0, static_cast<GLuint>(s.sampler));
    gl.glActiveTexture(static_cast<GLenum>(s.active_texture));
    gl.glUseProgram(static_cast<GLuint>(s.program));
    gl.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    gl.glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    gl.glDepthFunc(static_cast<GLenum>(s.depth_func));
    gl.glCullFace(static_cast<GLenum>(s.cull_mode));
    gl.glFrontFace(static_cast<GLenum>(s.front_face));
    gl.glBlendFuncSeparate(static_cast<GLenum>(s.blend_src_rgb), static_cast<GLenum>(s.blend_dst_rgb),
                           static_cast<GLenum>(s.blend_src_alpha), static_cast<GLenum>(s.blend_dst_alpha));
    gl.glBlendEquationSeparate(static_cast<GLenum>(s.equation_rgb), static_cast<GLenum>(s.equation_alpha));
    gl.glDepthRangef(s.depth_range[0], s.depth_range[1]);
    gl.glColorMask(s.colour_mask[0], s.colour_mask[1], s.colour_mask[2], s.colour_mask[3]);
    gl.glDepthMask(s.depth_mask);
    gl.glClearColor(s.clear_colour[0], s.clear_colour[1], s.clear_colour[2], s.clear_colour[3]);
    gl.glClearDepthf(s.clear_depth);
    for (int k = 0; k < 9; ++k) {
        if (s.enabled[k])
            gl.glEnable(k_capabilities[k]);
        else
            gl.glDisable(k_capabilities[k]);
    }
    for (int k = 0; k < 4; ++k) {
        gl.glPixelStorei(k_pack[k], s.pack[k]);
        gl.glPixelStorei(k_unpack[k], s.unpack[k]);
    }
    const int clean = gl_complete(g, "restore compositor state");
    // The flush also makes SDL discard its cached idea of the GL state, so it sets what it needs
    // again. It runs even if the check above failed.
    const bool flushed = SDL_FlushRenderer(g->renderer);
    return clean && flushed ? 1 : 0;
}

// Opens a stretch of direct GL work. On 1 the caller has to end with restore_state or
// restore_after_failure; on 0 nothing is left to restore.
int begin_boundary(orvane_render_gles* g) {
    // SDL batches its drawing, so queued commands have to be issued before the scene changes state
    // they depend on.
    if (!SDL_FlushRenderer(g->renderer)) return 0;
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (current == nullptr) {
        SDL_SetError("SDL renderer has no current GLES context");
        return 0;
    }
    // Names from another context mean nothing in this one, so they are forgotten before the entry
    // points are looked up. The first boundary after creation also lands here, because the stored
    // context is still null.
    if (g->lost || current != g->context) {
        drop_names(g);
        g->context = current;
        if (!resolve(g)) return 0;
    }
    save_state(g, &g->saved);
    if (!gl_complete(g, "capture compositor state")) {
        // save_state has already moved the active texture unit, so it is undone even though the
        // capture failed. The message is copied first because restore_state may overwrite it.
        if (!g->lost) {
            char reason[256];
            std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
            restore_state(g);
            SDL_SetError("%s", reason);
        }
        return 0;
    }
    return 1;
}

// Restores after a failure, keeping the failure's SDL error.
void restore_after_failure(orvane_render_gles* g) {
    // A lost context has no state to put back; the next boundary starts over.
    if (g->lost) return;
    // SDL_GetError returns SDL's own storage, which a failing restore would overwrite. The copy
    // lets callers run fail before or after this function and report the same cause.
    char reason[256];
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    restore_state(g);
    SDL_SetError("%s", reason);
}

// ----- resources -----

GLuint compile_shader(orvane_render_gles* g, GLenum stage, const orvane_scene_shader& source, const char* name) {
    const gl_functions& gl = g->gl;
    const GLuint shader = gl.glCreateShader(stage);
    if (shader == 0) {
        // gl_complete writes its own message if an error is pending. The general text is only for
        // a zero name without a GL error.
        if (gl_complete(g, "allocate shader")) SDL_SetError("shader allocation failed");
        return 0;
    }
    const GLchar* text = static_cast<const GLchar*>(source.code);
    // The length is passed explicitly, so the source need not end in a zero byte.
    const GLint length = static_cast<GLint>(source.size);
    gl.glShaderSource(shader, 1, &text, &length);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // At most 512 bytes are written, terminator included. The zeroed array stays a valid
        // string even if the driver writes nothing.
        char log[513] = {};
        gl.glGetShaderInfoLog(shader, 512, nullptr, log);
        SDL_SetError("%s shader: %s", name, log);
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Accepts a partly built set: zero names are skipped. If the context is not usable, the names are
// only cleared, since deleting them could hit objects of another context.
void delete_resources(orvane_render_gles* g) {
    const gl_functions& gl = g->gl;
    if (context_usable(g)) {
        if (g->white) gl.glDeleteTextures(1, &g->white);
        for (GLuint& s : g->samplers)
            if (s) gl.glDeleteSamplers(1, &s);
        if (g->transform_buffer) gl.glDeleteBuffers(1, &g->transform_buffer);
        if (g->material_buffer) gl.glDeleteBuffers(1, &g->material_buffer);
        if (g->vertex_array) gl.glDeleteVertexArrays(1, &g->vertex_array);
        if (g->program) gl.glDeleteProgram(g->program);
    }
    g->white = g->transform_buffer = g->material_buffer = g->vertex_array = g->program = 0;
    std::memset(g->samplers, 0, sizeof g->samplers);
    // This is a copy of g->white, so the two have to be cleared together.
    g->caches.white = 0;
    g->resources_ready = 0;
}

// Compares the block size of the linked program with the number of bytes draw_run uploads, then
// ties the block to its slot. A block that is not in the program keeps size 0, so an absent
// Material block reads "expected 144, got 0".
int check_block(orvane_render_gles* g, const char* name, GLint expected, GLuint binding) {
    const gl_functions& gl = g->gl;
    const GLuint index = gl.glGetUniformBlockIndex(g->program, name);
    GLint size = 0;
    if (index != GL_INVALID_INDEX) gl.glGetActiveUniformBlockiv(g->program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    if (index == GL_INVALID_INDEX || size != expected) {
        SDL_SetError("uniform block %s layout: expected %d, got %d", name, static_cast<int>(expected),
                     static_cast<int>(size));
        return 0;
    }
    gl.glUniformBlockBinding(g->program, index, binding);
    return 1;
}

// Stores each object in g as soon as it exists and returns 0 at the first failure without deleting
// them; create_resources does that through delete_resources. Only the shaders, which are local,
// are deleted here.
int make_resources(orvane_render_gles* g) {
    const gl_functions& gl = g->gl;
    const GLuint vertex = compile_shader(g, GL_VERTEX_SHADER, orvane_scene_vertex_glsl(), "vertex");
    if (vertex == 0) return 0;
    const GLuint fragment = compile_shader(g, GL_FRAGMENT_SHADER, orvane_scene_fragment_glsl(), "fragment");
    if (fragment == 0) {
        gl.glDeleteShader(vertex);
        return 0;
    }
    g->program = gl.glCreateProgram();
    if (g->program == 0) {
        if (gl_complete(g, "allocate shader program")) SDL_SetError("program allocation failed");
        gl.glDeleteShader(vertex);
        gl.glDeleteShader(fragment);
        return 0;
    }
    gl.glAttachShader(g->program, vertex);
    gl.glAttachShader(g->program, fragment);
    gl.glLinkProgram(g->program);
    // A shader attached to a program is only marked for deletion and goes with the program, so no
    // shader names need to be kept, whether the link works or not.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint linked = 0;
    gl.glGetProgramiv(g->program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[513] = {};
        gl.glGetProgramInfoLog(g->program, 512, nullptr, log);
        SDL_SetError("shader link: %s", log);
        return 0;
    }
    // glUniform1i writes to the program in use, so the program has to be current before the
    // sampler is set below.
    gl.glUseProgram(g->program);
    if (!check_block(g, "Transform", k_transform_bytes, 0) || !check_block(g, "Material", k_material_bytes, 1))
        return 0;
    const GLint sampler = gl.glGetUniformLocation(g->program, "scene_texture");
    if (sampler < 0) {
        SDL_SetError("scene sampler unavailable");
        return 0;
    }
    // The value is the texture unit: 0 matches the glActiveTexture and glBindSampler calls of the
    // draw path.
    gl.glUniform1i(sampler, 0);
    if (!gl_complete(g, "shader program")) return 0;
    gl.glGenVertexArrays(1, &g->vertex_array);
    gl.glGenBuffers(1, &g->transform_buffer);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, g->transform_buffer);
    // Null data reserves storage with undefined contents; draw_run fills it with glBufferSubData
    // before drawing from it.
    gl.glBufferData(GL_UNIFORM_BUFFER, k_transform_bytes, nullptr, GL_DYNAMIC_DRAW);
    gl.glGenBuffers(1, &g->material_buffer);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, g->material_buffer);
    gl.glBufferData(GL_UNIFORM_BUFFER, k_material_bytes, nullptr, GL_DYNAMIC_DRAW);
    gl.glGenSamplers(ORVANE_SCENE_SAMPLERS, g->samplers);
    for (uint32_t i = 0; i < ORVANE_SCENE_SAMPLERS; ++i) {
        // The index encodes the wrap mode: bit 0 repeats S and bit 1 repeats T, so 0 clamps both,
        // 1 repeats S, 2 repeats T and 3 repeats both. Index 4 is the linear one and clamps both,
        // because the wrap tests need i < 4. OrVane draw data selects by this index in draw_run.
        const GLint filter = i == 4 ? GL_LINEAR : GL_NEAREST;
        gl.glSamplerParameteri(g->samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        gl.glSamplerParameteri(g->samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        gl.glSamplerParameteri(g->samplers[i], GL_TEXTURE_WRAP_S, (i < 4 && (i & 1)) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        gl.glSamplerParameteri(g->samplers[i], GL_TEXTURE_WRAP_T, (i < 4 && (i & 2)) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    }
    // SDL may have left an unpack buffer bound or row settings in place. With a buffer bound, the
    // pixel pointer below would be taken as an offset into it.
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // One opaque white texel, bound by draw_run for a material that has no texture entry.
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    g->white = new_texture(g, 1, 1, white, "scene resources");
    if (g->white == 0) return 0;
    return gl_complete(g, "scene resources");
}

// Does nothing once the set exists. After a failure every name is back to 0, so the next draw
// tries again from the start.
int create_resources(orvane_render_gles* g) {
    if (g->resources_ready) return 1;
    if (!make_resources(g)) {
        delete_resources(g);
        return 0;
    }
    g->caches.white = g->white;
    g->resources_ready = 1;
    return 1;
}

// ----- target -----

void delete_target(orvane_render_gles* g, GLuint framebuffer, GLuint colour, GLuint depth) {
    const gl_functions& gl = g->gl;
    if (framebuffer) gl.glDeleteFramebuffers(1, &framebuffer);
    if (depth) gl.glDeleteRenderbuffers(1, &depth);
    if (colour) gl.glDeleteTextures(1, &colour);
}

// Builds the complete new target before touching the old one. On failure g keeps its previous
// target, texture and size.
int build_target(orvane_render_gles* g, size_t width, size_t height) {
    const gl_functions& gl = g->gl;
    GLint max_texture = 0, max_renderbuffer = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_renderbuffer);
    // Testing the longer side covers both dimensions: 1920 x 1080 is checked as 1920. Both limits
    // apply because colour is a texture and depth a renderbuffer of the same size.
    const size_t side = width > height ? width : height;
    if (max_texture <= 0 || max_renderbuffer <= 0 || side > static_cast<size_t>(max_texture) ||
        side > static_cast<size_t>(max_renderbuffer)) {
        SDL_SetError("target exceeds GLES device limits");
        return 0;
    }
    // The contents are undefined at first; draw_views clears the whole target before it draws.
    const GLuint colour = new_texture(g, width, height, nullptr, "target allocation");
    if (colour == 0) return 0;
    GLuint depth = 0, framebuffer = 0;
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    gl.glGenRenderbuffers(1, &depth);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, w, h);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    SDL_Texture* texture = nullptr;
    int ok = 1;
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        SDL_SetError("offscreen framebuffer incomplete");
        ok = 0;
    }
    // One check covers all the calls since the colour texture was made, including the renderbuffer
    // storage.
    if (ok) ok = gl_complete(g, "target allocation");
    if (ok) {
        // Wraps the existing GL texture in an SDL texture, so the compositor can draw it without a
        // copy. If the property set cannot be created, texture stays null and the failure path
        // below runs.
        const SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_OPENGLES2_TEXTURE_NUMBER, colour);
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_FORMAT_NUMBER, SDL_PIXELFORMAT_ABGR8888);
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_WIDTH_NUMBER, static_cast<Sint64>(width));
        SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_HEIGHT_NUMBER, static_cast<Sint64>(height));
        texture = props != 0 ? SDL_CreateTextureWithProperties(g->renderer, props) : nullptr;
        if (props != 0) SDL_DestroyProperties(props);
        // With no blending SDL copies the pixels as they are, ignoring alpha, and nearest scaling
        // does not mix neighbouring pixels.
        ok = texture != nullptr && SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE) &&
             SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
    }
    if (!ok) {
        // The SDL wrapper goes before the GL texture it names. After a context loss the GL names
        // are left alone.
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (!g->lost) delete_target(g, framebuffer, colour, depth);
        return 0;
    }
    // From here on nothing can fail, so the old target may go. On the first build the old names
    // are all 0 and this does nothing.
    if (g->target_texture != nullptr) SDL_DestroyTexture(g->target_texture);
    delete_target(g, g->framebuffer, g->colour_target, g->depth_target);
    // The compositor's saved binding must not name a deleted texture.
    if (g->colour_target != 0 && g->saved.texture == static_cast<GLint>(g->colour_target)) g->saved.texture = 0;
    g->framebuffer = framebuffer;
    g->colour_target = colour;
    g->depth_target = depth;
    g->target_texture = texture;
    g->width = width;
    g->height = height;
    return 1;
}

// ----- drawing -----

void set_capability(const gl_functions& gl, GLenum what, bool on) {
    if (on)
        gl.glEnable(what);
    else
        gl.glDisable(what);
}

// The callback for each run of the scene walk. It relies on the state draw_views has set and on
// earlier runs of the same instance, so the walk order matters. Returning 0 makes draw_views give
// up the frame.
int draw_run(void* context, const orvane_scene_run_draw* d) {
    auto* g = static_cast<orvane_render_gles*>(context);
    const gl_functions& gl = g->gl;
    // The draw path calls orvane_scene_make_resident first, so the mesh is expected to be in the
    // cache by now.
    const orvane_scene_mesh_entry* entry = orvane_scene_find_mesh(&g->caches, d->resolved->mesh);
    if (entry == nullptr) {
        SDL_SetError("mesh not resident");
        return 0;
    }
    // Scissor, buffers and vertex layout are set on an instance's first run only, and its later
    // runs reuse them.
    if (d->first_of_instance) {
        gl.glScissor(static_cast<GLint>(d->scissor.x), static_cast<GLint>(d->scissor.y),
                     static_cast<GLsizei>(d->scissor.width), static_cast<GLsizei>(d->scissor.height));
        // glVertexAttribPointer records the array buffer bound at that moment, so the bind has to
        // come before the pointers. The index buffer is recorded in the scene's vertex array.
        gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(entry->geometry->vertex_buffer));
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(entry->geometry->index_buffer));
        constexpr GLsizei stride = sizeof(orvane_scene_vertex);
        // The byte offsets follow orvane_scene_vertex: three floats at 0, two floats at 12, four
        // bytes at 20 that are scaled to 0..1, and three floats at 24. A change to that struct has
        // to be matched here.
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
        gl.glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(20));
        gl.glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(24));
    }
    if (d->matrix_changed) {
        // The draw data is const, so the flip works on a copy. Negating clip y reverses the
        // winding, which is why draw_views chooses GL_CCW as the front face.
        orvane_scene_camera_block matrix = d->matrix;
        orvane_scene_clip_matrix_flip_y(&matrix);
        gl.glBindBuffer(GL_UNIFORM_BUFFER, g->transform_buffer);
        gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, k_transform_bytes, matrix.mvp);
    }
    const uint32_t flags = d->material->flags;
    set_capability(gl, GL_CULL_FACE, d->state.cull_back != 0);
    set_capability(gl, GL_DEPTH_TEST, d->state.depth_test != 0);
    switch (d->state.blend) {
        // Each blend case uses zero and one for alpha, so the target keeps the alpha of 1 it was
        // cleared to. For colour, a source of 1.0 with alpha 0.25 over 0.4 gives 0.25 + 0.4 * 0.75
        // = 0.55.
        case ORVANE_SCENE_BLEND_ALPHA:
            gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            break;
        // Source times target: 0.5 over 0.8 gives 0.4.
        case ORVANE_SCENE_BLEND_MULTIPLY:
            gl.glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE);
            break;
        // Plain sum: 0.5 over 0.8 gives 1.3, which the 8-bit target stores as 1.0.
        case ORVANE_SCENE_BLEND_ADDITIVE:
            gl.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
            break;
        // Without blending the old factors may stay, because GL_BLEND is switched off below.
        default:
            break;
    }
    set_capability(gl, GL_BLEND, d->state.blend != ORVANE_SCENE_BLEND_NONE);
    // A sky material never writes depth, even if its state asks for it, so it cannot hide geometry
    // drawn later.
    gl.glDepthMask(d->state.depth_write && !(flags & ORVANE_RENDER_SKY) ? GL_TRUE : GL_FALSE);
    uintptr_t texture = 0;
    // An animated run looks up its own texture through the cache; other runs take the one stored
    // for their material in the mesh entry, or white if there is none.
    if (d->animated) {
        texture = orvane_scene_texture_entry_of(&g->caches, &d->texture, nullptr);
    } else {
        const orvane_scene_texture_entry* t = entry->material_textures[d->run->material];
        texture = t != nullptr ? t->texture : g->white;
    }
    if (texture == 0) return 0;
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    // A bound sampler object overrides the texture's own filter and wrap settings, so one texture
    // can serve runs with different modes.
    gl.glBindSampler(0, g->samplers[d->sampler]);
    orvane_scene_material_block block = d->block;
    block.padding[0] = 0;  // no billboard light grade here
    gl.glBindBuffer(GL_UNIFORM_BUFFER, g->material_buffer);
    gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, k_material_bytes, &block);
    // With an index buffer bound the last argument is a byte offset. Indices are 4 bytes each, so
    // first_index 300 becomes 1200.
    gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d->run->index_count), GL_UNSIGNED_INT,
                      reinterpret_cast<const void*>(uintptr_t{4} * d->run->first_index));
    return 1;
}

// Sets every state the scene depends on instead of assuming GL defaults, since SDL may have left
// other values. Returns 0 as soon as one view fails.
int draw_views(orvane_render_gles* g, const orvane_render_frame* frame) {
    const gl_functions& gl = g->gl;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, g->framebuffer);
    gl.glBindVertexArray(g->vertex_array);
    gl.glUseProgram(g->program);
    for (GLuint a = 0; a < 4; ++a) gl.glEnableVertexAttribArray(a);
    // The slots match those given to check_block: 0 for the transform, 1 for the material.
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, g->transform_buffer);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 1, g->material_buffer);
    // Scissor and rasterizer discard also affect glClear, so both have to be off for the clear of
    // the whole target.
    for (GLenum off : {GL_BLEND, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
                       GL_RASTERIZER_DISCARD, GL_DITHER, GL_SCISSOR_TEST})
        gl.glDisable(off);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(GL_TRUE);
    gl.glDepthRangef(0.0f, 1.0f);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE);
    gl.glCullFace(GL_BACK);
    // Clip y is negated, so the clockwise fronts run counter-clockwise in the framebuffer.
    gl.glFrontFace(GL_CCW);
    gl.glViewport(0, 0, static_cast<GLsizei>(g->width), static_cast<GLsizei>(g->height));
    // Opaque black remains wherever no view covers the target.
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClearDepthf(1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Switched on only after the full clear, so that each view's clear below stays within its own
    // rectangle.
    gl.glEnable(GL_SCISSOR_TEST);
    for (size_t v = 0; v < frame->view_count; ++v) {
        const orvane_render_view& view = frame->views[v];
        const auto x = static_cast<GLint>(view.x), y = static_cast<GLint>(view.y);
        const auto w = static_cast<GLsizei>(view.width), h = static_cast<GLsizei>(view.height);
        gl.glViewport(x, y, w, h);
        // draw_run narrows the scissor per instance, so it is set back to the full view before the
        // clear.
        gl.glScissor(x, y, w, h);
        // Takes red, green and blue from bits 16, 8 and 0 and ignores the top byte: 0x00336699
        // gives 0.2, 0.4, 0.6. Alpha is always 1.
        gl.glClearColor(static_cast<float>(view.sky_argb >> 16 & 0xFFu) / 255.0f,
                        static_cast<float>(view.sky_argb >> 8 & 0xFFu) / 255.0f,
                        static_cast<float>(view.sky_argb & 0xFFu) / 255.0f, 1.0f);
        // The last run of the previous view may have switched depth writes off, and glClear would
        // then leave the old depth in place.
        gl.glDepthMask(GL_TRUE);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!orvane_scene_walk_view(frame, v, 0, draw_run, g)) return 0;
    }
    return gl_complete(g, "draw frame");
}

}  // namespace

// Returns null on failure with the reason in text, leaving nothing allocated. On success the
// caller owns the result and ends it with orvane_render_gles_close. The renderer is only borrowed
// and has to outlive it.
orvane_render_gles* orvane_render_gles_create(SDL_Renderer* renderer, char* text, size_t text_size) {
    const char* name = renderer != nullptr ? SDL_GetRendererName(renderer) : nullptr;
    if (name == nullptr || std::strcmp(name, "opengles2") != 0) {
        SDL_SetError("opengles2 SDL renderer required");
        fail(text, text_size, "context");
        return nullptr;
    }
    auto* g = static_cast<orvane_render_gles*>(std::calloc(1, sizeof(orvane_render_gles)));
    if (g == nullptr) {
        SDL_SetError("owner allocation failed");
        fail(text, text_size, "allocation");
        return nullptr;
    }
    g->renderer = renderer;
    const orvane_scene_cache_device device{g,
                                           gles_upload_vertices,
                                           gles_update_vertices,
                                           gles_upload_indices,
                                           gles_upload_texture,
                                           gles_release_buffer,
                                           gles_release_texture};
    g->caches.signed_index_counts = 1;
    // The caches are set up first because the first boundary calls drop_names, which already works
    // on them. If either step fails no scene objects exist yet, so closing the caches and freeing
    // the memory is enough.
    if (!orvane_scene_caches_init(&g->caches, &device) || !begin_boundary(g)) {
        fail(text, text_size, "context");
        orvane_scene_caches_close(&g->caches);
        std::free(g);
        return nullptr;
    }
    g->caches.signed_index_counts = 1;
    if (!create_resources(g)) {
        // The text is written before the cleanup, whose own SDL calls could change the error.
        fail(text, text_size, "create resources");
        restore_after_failure(g);
        orvane_render_gles_close(g);
        return nullptr;
    }
    if (!restore_state(g)) {
        fail(text, text_size, "restore compositor");
        orvane_render_gles_close(g);
        return nullptr;
    }
    succeed(text, text_size);
    return g;
}

SDL_Texture* orvane_render_gles_draw(orvane_render_gles* g, const orvane_render_frame* frame, size_t width,
                                     size_t height, char* text, size_t text_size) {
    if (g == nullptr || !orvane_scene_target_fits(width, height)) {
        SDL_SetError("target capacity");
        fail(text, text_size, "target");
        return nullptr;
    }
    // A lost or replaced context answers "unknown": everything is checked and uploaded again.
    void* known = context_usable(g) ? &g->caches : nullptr;
    // Runs before the boundary, so a rejected frame touches no GL state. The known caches have to
    // be chosen first as well, because begin_boundary clears the lost mark.
    if (!orvane_render_frame_valid_geometry(frame, width, height, known ? orvane_scene_geometry_known_hook : nullptr,
                                            known, text, text_size))
        return nullptr;
    if (!begin_boundary(g)) {
        fail(text, text_size, "compositor boundary");
        return nullptr;
    }
    const gl_functions& gl = g->gl;
    GLint dims[2] = {0, 0};
    gl.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    bool ok = dims[0] > 0 && dims[1] > 0;
    // Each view is checked against the viewport limits, since GL would silently clamp a larger one
    // and distort the picture.
    for (size_t v = 0; v < frame->view_count && ok; ++v)
        ok = frame->views[v].width <= static_cast<size_t>(dims[0]) && frame->views[v].height <= static_cast<size_t>(dims[1]);
    if (!ok) SDL_SetError("viewport exceeds GLES device limits");
    // Normally returns at once; after a context change it rebuilds the program, buffers and
    // samplers that the steps below use.
    if (!ok || !create_resources(g)) {
        fail(text, text_size, "prepare frame");
        restore_after_failure(g);
        return nullptr;
    }
    // The cache uploads go through new_texture, which expects unit 0, no unpack buffer and tightly
    // packed rows.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Index buffers bind into the bound vertex array: ours, never the compositor's.
    gl.glBindVertexArray(g->vertex_array);
    // Uploads come first, and the target is rebuilt only if that worked. An unchanged size keeps
    // the target, while a context change has zeroed the size and so forces a new one.
    if (!orvane_scene_make_resident(&g->caches, frame) ||
        ((width != g->width || height != g->height || g->target_texture == nullptr) && !build_target(g, width, height))) {
        fail(text, text_size, "prepare frame");
        restore_after_failure(g);
        return nullptr;
    }
    if (!draw_views(g, frame)) {
        fail(text, text_size, "draw");
        restore_after_failure(g);
        return nullptr;
    }
    if (!restore_state(g)) {
        fail(text, text_size, "restore compositor");
        return nullptr;
    }
    succeed(text, text_size);
    // The texture still belongs to g. A later draw at another size, a context change or the close
    // destroys it, so callers should take the pointer from each draw anew.
    return g->target_texture;
}

// Copies the last drawn target into destination as 32-bit ARGB. The stride counts pixels, not
// bytes. Destination is written only after the read and the restore have both worked, so a failure
// leaves it untouched.
int orvane_render_gles_read_pixels(orvane_render_gles* g, uint32_t* destination, size_t stride, char* text,
                                   size_t text_size) {
    if (g == nullptr || destination == nullptr || g->target_texture == nullptr ||
        !orvane_scene_capture_stride_fits(g->width, g->height, stride)) {
        SDL_SetError("invalid capture destination");
        return fail(text, text_size, "capture");
    }
    if (!begin_boundary(g)) return fail(text, text_size, "capture boundary");
    // The boundary may just have dropped the target after a context change, which the check at the
    // top could not see.
    if (g->framebuffer == 0) {
        SDL_SetError("context reset requires a new frame before capture");
        restore_after_failure(g);
        return fail(text, text_size, "capture");
    }
    const size_t needed = g->width * g->height * 4;
    if (g->capture_capacity < needed) {
        // realloc leaves the old block alone when it fails, so buffer and capacity are updated
        // only after success and still agree.
        auto* grown = static_cast<uint8_t*>(std::realloc(g->capture_buffer, needed));
        if (grown == nullptr) {
            SDL_SetError("capture allocation failed");
            restore_after_failure(g);
            return fail(text, text_size, "capture");
        }
        g->capture_buffer = grown;
        g->capture_capacity = needed;
    }
    const gl_functions& gl = g->gl;
    // A bound pack buffer would turn the pointer into an offset, and SDL's row settings could
    // leave gaps. These settings give width * 4 bytes per row.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, g->framebuffer);
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    gl.glReadPixels(0, 0, static_cast<GLsizei>(g->width), static_cast<GLsizei>(g->height), GL_RGBA, GL_UNSIGNED_BYTE,
                    g->capture_buffer);
    if (!gl_complete(g, "capture pixels")) {
        restore_after_failure(g);
        return fail(text, text_size, "capture");
    }
    if (!restore_state(g)) return fail(text, text_size, "restore capture state");
    for (size_t y = 0; y < g->height; ++y)
        for (size_t x = 0; x < g->width; ++x) {
            // Bytes R, G, B, A become one ARGB word: 0x11, 0x22, 0x33, 0xFF gives 0xFF112233. Rows
            // keep the framebuffer's order, because drawing has already negated y.
            const uint8_t* p = &g->capture_buffer[(y * g->width + x) * 4];
            destination[y * stride + x] =
                uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]};
        }
    succeed(text, text_size);
    return 1;
}

// Blocks until the GPU has finished. The boundary flushes SDL's queue first, so the compositor's
// pending work is included.
int orvane_render_gles_wait_idle(orvane_render_gles* g, char* text, size_t text_size) {
    if (g == nullptr) {
        SDL_SetError("null GLES backend");
        return fail(text, text_size, "wait");
    }
    if (!begin_boundary(g)) return fail(text, text_size, "wait compositor boundary");
    g->gl.glFinish();
    if (!gl_complete(g, "wait for completed scene/compositor work")) {
        restore_after_failure(g);
        return fail(text, text_size, "wait");
    }
    // No drawing happened, but save_state moved the active texture unit, so the restore is still
    // needed.
    if (!restore_state(g)) return fail(text, text_size, "restore wait state");
    succeed(text, text_size);
    return 1;
}

// The number of geometry entries in the caches; 0 for null.
uint32_t orvane_render_gles_geometry_count(const orvane_render_gles* g) {
    return g != nullptr ? g->caches.geometry_count : 0;
}

// Inside a boundary the cached GL objects are released as well. If no boundary can be opened, the
// entries are only forgotten, because their names cannot be deleted without the right context.
void orvane_render_gles_forget_meshes(orvane_render_gles* g) {
    if (g == nullptr) return;
    if (begin_boundary(g)) {
        orvane_scene_caches_forget(&g->caches, context_usable(g) ? 1 : 0);
        restore_state(g);
    } else {
        orvane_scene_caches_forget(&g->caches, 0);
    }
}

void orvane_render_gles_invalidate(orvane_render_gles* g) {
    // Makes no GL call and deletes nothing. The next boundary drops the names and resolves again,
    // and the next draw uploads everything anew.
    if (g != nullptr) g->lost = 1;
}

// Accepts null and also a partly built object from a failed create. GL objects are deleted only if
// a boundary opens on a usable context; if not, just the SDL wrapper and plain memory are freed.
void orvane_render_gles_close(orvane_render_gles* g) {
    if (g == nullptr) return;
    if (g->context != nullptr && begin_boundary(g) && context_usable(g)) {
        // SDL may still have the target bound. Restoring that name after its deletion would bind a
        // texture that no longer exists.
        if (g->colour_target != 0 && g->saved.texture == static_cast<GLint>(g->colour_target)) g->saved.texture = 0;
        // The argument 1 releases the cached buffers and textures through the device callbacks, so
        // it has to happen while the context is usable and g still exists.
        orvane_scene_caches_forget(&g->caches, 1);
        if (g->target_texture != nullptr) SDL_DestroyTexture(g->target_texture);
        g->target_texture = nullptr;
        delete_target(g, g->framebuffer, g->colour_target, g->depth_target);
        delete_resources(g);
        restore_state(g);
    } else {
        orvane_scene_caches_forget(&g->caches, 0);
        if (g->target_texture != nullptr) SDL_DestroyTexture(g->target_texture);
    }
    // The caches hold g as their callback context, so they are closed before g is freed.
    orvane_scene_caches_close(&g->caches);
    std::free(g->capture_buffer);
    std::free(g);
}
