# The GPU UI shaders are GLSL 450, compiled to SPIR-V, checked and embedded as byte arrays; the
# GL ES glyph pass's shaders (GLSL ES 1.00) are checked and embedded as text.
include(TovaShaders)
tova_spirv_shader(${TOVA_TARGET} ui_gpu_fragment "${CMAKE_CURRENT_LIST_DIR}/ui_gpu_fragment.frag" ui/ui_gpu_shaders.h)
tova_spirv_shader(${TOVA_TARGET} ui_gpu_vertex "${CMAKE_CURRENT_LIST_DIR}/ui_gpu_vertex.vert" ui/ui_gpu_shaders.h)
tova_text_shader(${TOVA_TARGET} ui_gles_font_vert "${CMAKE_CURRENT_LIST_DIR}/ui_gles_font.vert" ui/ui_gles_font_shaders.h)
tova_text_shader(${TOVA_TARGET} ui_gles_font_frag "${CMAKE_CURRENT_LIST_DIR}/ui_gles_font.frag" ui/ui_gles_font_shaders.h)
