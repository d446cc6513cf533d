// The GL ES glyph pass's shader sources (GLSL ES 1.00), checked by glslangValidator at build time.
#pragma once

extern const char orvane_embed_ui_gles_font_vert[];
extern const unsigned int orvane_embed_ui_gles_font_vert_size;
extern const char orvane_embed_ui_gles_font_frag[];
extern const unsigned int orvane_embed_ui_gles_font_frag_size;
