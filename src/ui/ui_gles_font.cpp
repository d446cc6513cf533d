/*
 * Draws distance-field glyphs with raw GL ES calls inside the context SDL's renderer already uses.
 * A frame runs prepare, begin, a number of draws, then end: prepare uploads one vertex array,
 * begin fixes the mapping from frame to target, and the draws pick ranges of that array. The
 * handle carries what the stages share: the loaded functions, the program and buffer, the uploaded
 * vertex count and the captured GL state. Entry points, program and buffer belong to one context,
 * so a change of context makes prepare load and build again. Failure texts travel through SDL's
 * error string, which is why it is copied aside before cleanup calls.
 */
#include "ui/ui_gles_font.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <utility>

// Types, constants and entry-point signatures only: every entry point is looked up at run time.
#define SDL_USE_BUILTIN_OPENGL_DEFINITIONS 1
#define GL_GLES_PROTOTYPES 0
#include <SDL3/SDL_opengles2.h>

#include "ui/ui_gles_font_shaders.h"

#ifndef GL_SAMPLER_BINDING
// Sampler objects arrived with ES 3.0, so an ES 2 header may not define this query.
#define GL_SAMPLER_BINDING 0x8919
#endif

namespace {

// Declared by hand for the same reason: glBindSampler is an ES 3.0 call, looked up separately from
// the list below.
typedef void(GL_APIENTRYP bind_sampler_fn)(GLuint unit, GLuint sampler);

// The entry points in lookup order; a missing one fails the load with its name.
#define UI_GLES_FUNCTIONS(X)                                         \
    X(glGetString, PFNGLGETSTRINGPROC)                               \
    X(glGetError, PFNGLGETERRORPROC)                                 \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC)                           \
    X(glGetBooleanv, PFNGLGETBOOLEANVPROC)                           \
    X(glIsEnabled, PFNGLISENABLEDPROC)                               \
    X(glEnable, PFNGLENABLEPROC)                                     \
    X(glDisable, PFNGLDISABLEPROC)                                   \
    X(glViewport, PFNGLVIEWPORTPROC)                                 \
    X(glScissor, PFNGLSCISSORPROC)                                   \
    X(glColorMask, PFNGLCOLORMASKPROC)                               \
    X(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)               \
    X(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC)       \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                       \
    X(glBindTexture, PFNGLBINDTEXTUREPROC)                           \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                       \
    X(glGenBuffers, PFNGLGENBUFFERSPROC)                             \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                       \
    X(glBindBuffer, PFNGLBINDBUFFERPROC)                             \
    X(glBufferData, PFNGLBUFFERDATAPROC)                             \
    X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC)               \
    X(glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVPROC)   \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)   \
    X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)           \
    X(glCreateShader, PFNGLCREATESHADERPROC)                         \
    X(glShaderSource, PFNGLSHADERSOURCEPROC)                         \
    X(glCompileShader, PFNGLCOMPILESHADERPROC)                       \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC)                           \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                 \
    X(glGetShaderPrecisionFormat, PFNGLGETSHADERPRECISIONFORMATPROC) \
    X(glDeleteShader, PFNGLDELETESHADERPROC)                         \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                       \
    X(glAttachShader, PFNGLATTACHSHADERPROC)                         \
    X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC)             \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC)                           \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                         \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)               \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                       \
    X(glUseProgram, PFNGLUSEPROGRAMPROC)                             \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)             \
    X(glUniform1i, PFNGLUNIFORM1IPROC)                               \
    X(glUniform4f, PFNGLUNIFORM4FPROC)                               \
    X(glDrawArrays, PFNGLDRAWARRAYSPROC)

// One function pointer per list entry, named like the GL call. glBindSampler stands outside the
// list because an ES 2 context may lack it; it stays null there, and calls to it are guarded by
// es3.
struct gl_functions {
#define UI_GLES_FIELD(name, type) type name;
    UI_GLES_FUNCTIONS(UI_GLES_FIELD)
#undef UI_GLES_FIELD
    bind_sampler_fn glBindSampler;
};

// One vertex attribute's full setup. With a buffer bound, pointer holds a byte offset into that
// buffer rather than an address.
struct attribute_state {
    GLint enabled, size, type, normalized, stride, buffer;
    void* pointer;
};

// The GL state that this pass changes and SDL's own drawing may depend on. A new GL call in begin
// or draw that touches other state needs a field here and a line in both save() and restore().
struct saved_state {
    GLint program, array_buffer, active_texture, texture, sampler;
    GLint viewport[4], scissor[4];
    GLint blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha, equation_rgb, equation_alpha;
    GLboolean color_mask[4];
    GLboolean blend, scissor_test, depth_test, cull_face, stencil_test;
    attribute_state attributes[2];
};

// Indexes both UNIFORM_NAMES and the handle's uniforms array, so the order here must match the
// names below.
enum uniform_slot { U_PROJECTION,
                    U_PLACEMENT,
                    U_TEXTURE_SIZE,
                    U_STYLE,
                    U_COLOR,
                    U_SDF,
                    U_COUNT };
constexpr const char* UNIFORM_NAMES[U_COUNT] = {"projection", "placement", "texture_size", "style", "color", "sdf"};

// At 32 bytes per SDL_Vertex this bounds one upload to 8 MiB, and it keeps vertex indices well
// inside GLint when draw casts them.
constexpr uint64_t MAX_VERTICES = 262144;

}  // namespace

// Allocated zeroed, so a null context means nothing is loaded yet and a zero program means nothing
// is built. The renderer is borrowed. The scale, offset and output size are set by begin and read
// by each draw of that run; saved is meaningful while in_pass is set.
struct ui_gles_font {
    SDL_Renderer* renderer;
    SDL_GLContext context;
    gl_functions gl;
    GLuint program, buffer;
    GLint uniforms[U_COUNT];
    uint64_t uploaded_count;
    int32_t in_pass, render_target, swap_red_blue, es3;
    int32_t output_width, output_height;
    float scale_x, scale_y, offset_x, offset_y;
    saved_state saved;
};

namespace {

// Returns 0 so that callers can write "return fail(...)". The reason comes from SDL's error
// string, which must therefore be set before the call; a null or zero-sized buffer skips the text.
int fail(char* error, size_t error_size, const char* stage) {
    if (error && error_size) std::snprintf(error, error_size, "GLES UI font: %s: %s", stage, SDL_GetError());
    return 0;
}

// Sets SDL's error to "<what> GL error 0x.." when GL has one pending; false then.
bool gl_clean(const gl_functions& gl, const char* what) {
    const GLenum code = gl.glGetError();
    if (code == GL_NO_ERROR) return true;
    // GL can hold several error flags at once. Draining them keeps an old error from being blamed
    // on the next step; the first one is the one reported.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    SDL_SetError("%s GL error 0x%x", what, unsigned(code));
    return false;
}

// Reads the state into s and leaves texture unit 0 active, which the callers' later work and
// restore() both account for. SDL must have been flushed before, or its queued commands would run
// later against state that was never captured.
void save(ui_gles_font* f, saved_state* s) {
    const gl_functions& gl = f->gl;
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s->array_buffer);
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &s->active_texture);
    // The active unit is read first, since the texture and sampler queries below answer for
    // whichever unit is active.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->texture);
    s->sampler = 0;
    if (f->es3) gl.glGetIntegerv(GL_SAMPLER_BINDING, &s->sampler);
    gl.glGetIntegerv(GL_VIEWPORT, s->viewport);
    gl.glGetIntegerv(GL_SCISSOR_BOX, s->scissor);
    gl.glGetIntegerv(GL_BLEND_SRC_RGB, &s->blend_src_rgb);
    gl.glGetIntegerv(GL_BLEND_DST_RGB, &s->blend_dst_rgb);
    gl.glGetIntegerv(GL_BLEND_SRC_ALPHA, &s->blend_src_alpha);
    gl.glGetIntegerv(GL_BLEND_DST_ALPHA, &s->blend_dst_alpha);
    gl.glGetIntegerv(GL_BLEND_EQUATION_RGB, &s->equation_rgb);
    gl.glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s->equation_alpha);
    gl.glGetBooleanv(GL_COLOR_WRITEMASK, s->color_mask);
    s->blend = gl.glIsEnabled(GL_BLEND);
    s->scissor_test = gl.glIsEnabled(GL_SCISSOR_TEST);
    s->depth_test = gl.glIsEnabled(GL_DEPTH_TEST);
    s->cull_face = gl.glIsEnabled(GL_CULL_FACE);
    s->stencil_test = gl.glIsEnabled(GL_STENCIL_TEST);
    // Locations 0 and 1 are the two that build_program binds, so they are the two that begin
    // overwrites.
    for (GLuint i = 0; i < 2; ++i) {
        attribute_state& a = s->attributes[i];
        gl.glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
        gl.glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
        gl.glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
        gl.glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
        gl.glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
        gl.glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
        a.pointer = nullptr;
        gl.glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &a.pointer);
    }
}

void set_enabled(const gl_functions& gl, GLenum cap, GLboolean on) {
    if (on)
        gl.glEnable(cap);
    else
        gl.glDisable(cap);
}

// Puts the state back and flushes SDL; 0 with the reason in SDL's error.
int restore(ui_gles_font* f, const saved_state& s) {
    const gl_functions& gl = f->gl;
    for (GLuint i = 0; i < 2; ++i) {
        const attribute_state& a = s.attributes[i];
        // glVertexAttribPointer records the buffer bound at the time of the call, so each
        // attribute needs its own buffer bound first. The general array buffer binding goes back
        // after the loop for that reason.
        gl.glBindBuffer(GL_ARRAY_BUFFER, GLuint(a.buffer));
        gl.glVertexAttribPointer(i, a.size, GLenum(a.type), GLboolean(a.normalized), a.stride, a.pointer);
        if (a.enabled)
            gl.glEnableVertexAttribArray(i);
        else
            gl.glDisableVertexAttribArray(i);
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, GLuint(s.array_buffer));
    gl.glUseProgram(GLuint(s.program));
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, GLuint(s.texture));
    if (f->es3) gl.glBindSampler(0, GLuint(s.sampler));
    // The active unit is put back after the texture and sampler of unit 0; earlier, those two
    // would land on the wrong unit.
    gl.glActiveTexture(GLenum(s.active_texture));
    gl.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    gl.glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    gl.glBlendFuncSeparate(GLenum(s.blend_src_rgb), GLenum(s.blend_dst_rgb), GLenum(s.blend_src_alpha),
                           GLenum(s.blend_dst_alpha));
    gl.glBlendEquationSeparate(GLenum(s.equation_rgb), GLenum(s.equation_alpha));
    gl.glColorMask(s.color_mask[0], s.color_mask[1], s.color_mask[2], s.color_mask[3]);
    set_enabled(gl, GL_BLEND, s.blend);
    set_enabled(gl, GL_SCISSOR_TEST, s.scissor_test);
    set_enabled(gl, GL_DEPTH_TEST, s.depth_test);
    set_enabled(gl, GL_CULL_FACE, s.cull_face);
    set_enabled(gl, GL_STENCIL_TEST, s.stencil_test);
    const bool clean = gl_clean(gl, "restore SDL state");
    // The flush below may replace SDL's error text, so the GL reason is copied out and set again
    // if the GL check failed. The flush runs in either case.
    char reason[256];
    SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
    const bool flushed = SDL_FlushRenderer(f->renderer);
    if (!clean) SDL_SetError("%s", reason);
    return clean && flushed;
}

// Drops the object names and the vertex count. GL names mean something only within their context,
// so deletion is limited to the moment when f->context is current; elsewhere the same numbers
// could name other objects. With program at 0, begin refuses until prepare has built again.
void forget_objects(ui_gles_font* f, bool delete_them) {
    if (delete_them && f->context && SDL_GL_GetCurrentContext() == f->context) {
        if (f->buffer) f->gl.glDeleteBuffers(1, &f->buffer);
        if (f->program) f->gl.glDeleteProgram(f->program);
        while (f->gl.glGetError() != GL_NO_ERROR) {
        }
    }
    f->program = 0;
    f->buffer = 0;
    f->uploaded_count = 0;
}

// Fills the function table for the current context. The old names are dropped without deleting,
// because they belong to the earlier context.
int load(ui_gles_font* f) {
    forget_objects(f, false);
    // Cleared up front and set by prepare after success, so a failed load is tried again on the
    // next prepare.
    f->context = nullptr;
    // Collected in a local table and copied to the handle at the end, so a failure halfway leaves
    // no mixed table behind.
    gl_functions gl{};
#define UI_GLES_LOAD(name, type)                                    \
    gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    if (!gl.name) return SDL_SetError("missing GLES2 " #name), 0;
    UI_GLES_FUNCTIONS(UI_GLES_LOAD)
#undef UI_GLES_LOAD
    const auto* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    const char* es = version ? std::strstr(version, "OpenGL ES ") : nullptr;
    // The searched text is 10 characters long, so es[10] is the first digit of the version:
    // "OpenGL ES 3.2" gives '3' and sets es3. At worst it is the string's terminator, which fails
    // the range test.
    f->es3 = es && es[10] >= '3' && es[10] <= '9';
    if (f->es3) {
        gl.glBindSampler = reinterpret_cast<bind_sampler_fn>(SDL_GL_GetProcAddress("glBindSampler"));
        if (!gl.glBindSampler) return SDL_SetError("missing ES3 glBindSampler"), 0;
    }
    GLint range[2] = {0, 0}, precision = 0;
    gl.glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
    // A 32-bit float reports 23 bits here, while a fragment stage without highp support reports 0
    // and is refused.
    if (precision <= 15) return SDL_SetError("highp fragment precision required for SDF coverage"), 0;
    if (!gl_clean(gl, "load functions")) return 0;
    f->gl = gl;
    return 1;
}

// Driver logs run over several lines; a failure text stays one line.
void one_line(char* log) {
    for (char* c = log; *c; ++c)
        if (*c == '\n' || *c == '\r' || *c == '\t') *c = ' ';
    // Trims the blanks that trailing line breaks have just become, so "bad token\n" ends up as
    // "bad token".
    for (size_t n = std::strlen(log); n > 0 && log[n - 1] == ' '; --n) log[n - 1] = 0;
}

// Returns a shader object the caller must delete, or 0 with the reason in SDL's error. The length
// is passed explicitly, so the source needs no terminator.
GLuint compile(const gl_functions& gl, GLenum stage, const char* source, unsigned int length) {
    const GLuint shader = gl.glCreateShader(stage);
    if (!shader) {
        SDL_SetError("SDF shader compile: cannot create a shader object");
        return 0;
    }
    const GLchar* text = source;
    const GLint size = GLint(length);
    gl.glShaderSource(shader, 1, &text, &size);
    gl.glCompileShader(shader);
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        // Zeroed so that the text is terminated even if the driver writes no log.
        char log[512] = {};
        gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        one_line(log);
        SDL_SetError("SDF shader compile: %s", log);
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Builds into locals and stores them in the handle after the last check. A nonzero f->program
// therefore implies a valid buffer and a full set of uniform locations, and each failure path
// deletes what was made so far.
int build_program(ui_gles_font* f) {
    const gl_functions& gl = f->gl;
    const GLuint vertex = compile(gl, GL_VERTEX_SHADER, orvane_embed_ui_gles_font_vert, orvane_embed_ui_gles_font_vert_size);
    if (!vertex) return 0;
    const GLuint fragment =
        compile(gl, GL_FRAGMENT_SHADER, orvane_embed_ui_gles_font_frag, orvane_embed_ui_gles_font_frag_size);
    if (!fragment) {
        gl.glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = gl.glCreateProgram();
    if (!program) {
        gl.glDeleteShader(vertex);
        gl.glDeleteShader(fragment);
        SDL_SetError("SDF shader link: cannot create a program object");
        return 0;
    }
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    // Locations take effect at link time, so they are bound before glLinkProgram. Begin and save()
    // rely on the numbers 0 and 1.
    gl.glBindAttribLocation(program, 0, "position");
    gl.glBindAttribLocation(program, 1, "field");
    gl.glLinkProgram(program);
    // Deleting an attached shader just marks it; it lives until the program goes. Doing it here
    // covers both the failed and the successful link.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint status = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (!status) {
        char log[512] = {};
        gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
        one_line(log);
        SDL_SetError("SDF shader link: %s", log);
        gl.glDeleteProgram(program);
        return 0;
    }
    GLint uniforms[U_COUNT];
    for (int u = 0; u < U_COUNT; ++u) {
        uniforms[u] = gl.glGetUniformLocation(program, UNIFORM_NAMES[u]);
        // A location is -1 when the name is absent or the compiler dropped the uniform because the
        // shader does not use it. Either way the load fails here instead of drawing with a value
        // that GL would silently ignore.
        if (uniforms[u] < 0) {
            gl.glDeleteProgram(program);
            SDL_SetError("SDF shader missing uniform %s", UNIFORM_NAMES[u]);
            return 0;
        }
    }
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    if (!gl_clean(gl, "create SDF resources")) {
        if (buffer) gl.glDeleteBuffers(1, &buffer);
        gl.glDeleteProgram(program);
        return 0;
    }
    f->program = program;
    f->buffer = buffer;
    std::memcpy(f->uniforms, uniforms, sizeof uniforms);
    return 1;
}

}  // namespace

ui_gles_font* ui_gles_font_create(SDL_Renderer* renderer) {
    const char* name = renderer ? SDL_GetRendererName(renderer) : nullptr;
    if (!name || std::strcmp(name, "opengles2") != 0) return nullptr;
    // Zeroed memory is the valid starting state: no context, no program, no open run. GL work
    // waits for the first prepare.
    auto* f = static_cast<ui_gles_font*>(std::calloc(1, sizeof(ui_gles_font)));
    if (f) f->renderer = renderer;
    return f;
}

int ui_gles_font_prepare(ui_gles_font* f, const SDL_Vertex* vertices, uint64_t vertex_count, char* error,
                         size_t error_size) {
    if (!f || vertex_count > MAX_VERTICES || (vertex_count && !vertices)) {
        SDL_SetError("invalid glyph vertices");
        return fail(error, error_size, "prepare");
    }
    // Until this upload succeeds the handle counts zero vertices, so after a failed prepare draw
    // rejects any range that is not empty.
    f->uploaded_count = 0;
    // Runs SDL's queued commands now, so that they come before this GL work and the state captured
    // below is what SDL really left.
    if (!SDL_FlushRenderer(f->renderer)) return fail(error, error_size, "flush");
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    if (!context) {
        SDL_SetError("missing SDL GLES context");
        return fail(error, error_size, "prepare");
    }
    // First use and a changed context take the same path. Load has also dropped the program by
    // then, so the build step below runs again.
    if (context != f->context) {
        if (!load(f)) return fail(error, error_size, "load");
        f->context = context;
    }
    const gl_functions& gl = f->gl;
    saved_state saved{};
    save(f, &saved);
    bool ok = gl_clean(gl, "capture state");
    if (ok && !f->program) ok = build_program(f);
    if (ok) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, f->buffer);
        // The whole data store is replaced on each prepare. With no vertices this makes an empty
        // store, and a null pointer is accepted.
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertex_count * sizeof(SDL_Vertex)), vertices, GL_STREAM_DRAW);
        ok = gl_clean(gl, "prepare glyph vertices");
    }
    // Restore also writes SDL's error, so the reason of the failed step is kept and set again
    // afterwards.
    char reason[256];
    SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
    const int restored = restore(f, saved);
    if (!ok) SDL_SetError("%s", reason);
    if (!ok || !restored) return fail(error, error_size, "prepare resources");
    f->uploaded_count = vertex_count;
    return 1;
}

int ui_gles_font_begin(ui_gles_font* f, const float* target, int32_t frame_width, int32_t frame_height, char* error,
                       size_t error_size) {
    // Needs a finished prepare in the context that is current now, and no run already open: a
    // nested begin would overwrite f->saved with this pass's own state.
    if (!f || f->in_pass || !target || frame_width <= 0 || frame_height <= 0 || !f->program || !f->context ||
        SDL_GL_GetCurrentContext() != f->context) {
        SDL_SetError("unprepared glyph context");
        return fail(error, error_size, "begin");
    }
    int w = 0, h = 0;
    if (!SDL_FlushRenderer(f->renderer) || !SDL_GetCurrentRenderOutputSize(f->renderer, &w, &h))
        return fail(error, error_size, "flush target");
    f->output_width = w;
    f->output_height = h;
    // Captured after the flush and before the first change. From here on in_pass is set, and end,
    // forget or the failure path below must restore.
    save(f, &f->saved);
    f->in_pass = 1;
    SDL_Texture* render_target = SDL_GetRenderTarget(f->renderer);
    f->render_target = render_target != nullptr;
    f->swap_red_blue = 0;
    if (render_target) {
        const auto format = SDL_PixelFormat(
            SDL_GetNumberProperty(SDL_GetTextureProperties(render_target), SDL_PROP_TEXTURE_FORMAT_NUMBER, 0));
        // Makes draw exchange red and blue for targets of these two formats. A missing property
        // reads as 0, matches neither and leaves the order alone.
        f->swap_red_blue = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_XRGB8888;
    }
    // Frame pixels map to target pixels by scale and offset. A target of {10, 20, 400, 300} for an
    // 800 x 600 frame gives scale 0.5, 0.5 and offset 10, 20.
    f->scale_x = target[2] / float(frame_width);
    f->scale_y = target[3] / float(frame_height);
    f->offset_x = target[0];
    f->offset_y = target[1];
    const gl_functions& gl = f->gl;
    gl.glViewport(0, 0, w, h);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glEnable(GL_BLEND);
    gl.glEnable(GL_SCISSOR_TEST);
    // Source colour is added unscaled, so this blending expects colour already multiplied by its
    // coverage.
    gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glUseProgram(f->program);
    // Read as scale then offset, the window case takes y = 0 to 1 and y = h to -1, putting row 0
    // at the top. A render target keeps the opposite direction, and draw makes the same
    // distinction for its scissor.
    if (f->render_target)
        gl.glUniform4f(f->uniforms[U_PROJECTION], 2.0f / float(w), 2.0f / float(h), -1.0f, -1.0f);
    else
        gl.glUniform4f(f->uniforms[U_PROJECTION], 2.0f / float(w), -2.0f / float(h), -1.0f, 1.0f);
    gl.glUniform4f(f->uniforms[U_PLACEMENT], f->offset_x, f->offset_y, f->scale_x, f->scale_y);
    gl.glUniform1i(f->uniforms[U_SDF], 0);
    gl.glActiveTexture(GL_TEXTURE0);
    // A bound sampler object overrides the texture's own filter settings, which draw sets per
    // texture, so unit 0 must have none.
    if (f->es3) gl.glBindSampler(0, 0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, f->buffer);
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    // The pointers are byte offsets into f->buffer, which must be bound at this moment. Position
    // comes first in SDL_Vertex; the vertex colour is skipped, since the colour arrives as a
    // uniform.
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(SDL_Vertex), reinterpret_cast<const void*>(0));
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(SDL_Vertex),
                             reinterpret_cast<const void*>(offsetof(SDL_Vertex, tex_coord)));
    if (!gl_clean(gl, "begin glyph pass")) {
        char reason[256];
        SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
        restore(f, f->saved);
        f->in_pass = 0;
        SDL_SetError("%s", reason);
        return fail(error, error_size, "begin");
    }
    return 1;
}

int ui_gles_font_draw(ui_gles_font* f, SDL_Texture* texture, uint64_t first_vertex, uint64_t vertex_count,
                      const int32_t* clip, uint32_t sdf_width, float scale, float dilation, float softness,
                      float opacity, uint32_t sdf_height, uint32_t color) {
    // The count is compared with what remains after first_vertex, so a huge count cannot wrap
    // around as first + count could. With 600 uploaded, first 594 allows at most 6.
    if (!f || !f->in_pass || !clip || first_vertex > f->uploaded_count ||
        vertex_count > f->uploaded_count - first_vertex)
        return 0;
    const auto name = GLuint(
        texture ? SDL_GetNumberProperty(SDL_GetTextureProperties(texture), SDL_PROP_TEXTURE_OPENGLES2_TEXTURE_NUMBER, 0)
                : 0);
    if (!name) {
        SDL_SetError("missing GLES SDF texture");
        return 0;
    }
    const gl_functions& gl = f->gl;
    // Edges are rounded outwards so that partly covered pixels stay inside. With scale 0.5 and
    // offset 10, 20, a clip of {100, 50, 40, 30} becomes x 60 to 80 and y 45 to 60.
    const int32_t x0 = int32_t(std::floor(float(clip[0]) * f->scale_x + f->offset_x));
    const int32_t x1 = int32_t(std::ceil(float(clip[0] + clip[2]) * f->scale_x + f->offset_x));
    const int32_t y0 = int32_t(std::floor(float(clip[1]) * f->scale_y + f->offset_y));
    const int32_t y1 = int32_t(std::ceil(float(clip[1] + clip[3]) * f->scale_y + f->offset_y));
    // GL measures the scissor from the bottom row. In a window 600 high, y 45 to 60 starts at 600
    // - 60 = 540 with height 15; a render target takes y0 as it is.
    gl.glScissor(x0, f->render_target ? y0 : f->output_height - y1, x1 - x0, y1 - y0);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glUniform4f(f->uniforms[U_TEXTURE_SIZE], float(sdf_width + 2), float(sdf_height + 2), float(sdf_width),
                   float(sdf_height));
    gl.glUniform4f(f->uniforms[U_STYLE], scale, dilation, softness, 0.0f);
    float r = float((color >> 16) & 255u), b = float(color & 255u);
    if (f->swap_red_blue) std::swap(r, b);
    // Clamps to 0..1. The comparison is false for a NaN, which therefore becomes 0 and draws
    // nothing visible.
    const float o = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
    // Channels go over as 0 to 255, with opacity folded into alpha: 0x80FF4020 at opacity 0.5
    // passes 255, 64, 32 and 128 * 0.5 = 64.
    gl.glUniform4f(f->uniforms[U_COLOR], r, float((color >> 8) & 255u), b, o * float(color >> 24));
    gl.glDrawArrays(GL_TRIANGLES, GLint(first_vertex), GLsizei(vertex_count));
    return gl_clean(gl, "draw glyph") ? 1 : 0;
}

int ui_gles_font_end(ui_gles_font* f) {
    if (!f || !f->in_pass) return 1;
    // Cleared before the restore, so the run counts as closed even if restoring reports a failure.
    f->in_pass = 0;
    return restore(f, f->saved);
}

void ui_gles_font_forget(ui_gles_font* f) {
    if (!f) return;
    // An open run is closed first, since its restore uses the loaded functions and its program is
    // about to go.
    if (f->in_pass) ui_gles_font_end(f);
    forget_objects(f, true);
}

uint32_t ui_gles_font_live_objects(const ui_gles_font* font) {
    return font ? uint32_t(font->program != 0) + uint32_t(font->buffer != 0) : 0;
}

void ui_gles_font_close(ui_gles_font* f) {
    if (!f) return;
    ui_gles_font_forget(f);
    std::free(f);
}
