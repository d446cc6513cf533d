# The GPU UI shaders are GLSL 450, compiled to SPIR-V by glslangValidator, checked by spirv-val and
# embedded as byte arrays (Debian's glslang-tools and spirv-tools, from scripts/setup.sh).
find_program(TOVA_GLSLANG glslangValidator)
find_program(TOVA_SPIRV_VAL spirv-val)
if(NOT TOVA_GLSLANG OR NOT TOVA_SPIRV_VAL)
  message(FATAL_ERROR "glslangValidator or spirv-val missing: run scripts/setup.sh")
endif()
set(tova_shader_out "${CMAKE_BINARY_DIR}/generated/shaders")
file(MAKE_DIRECTORY "${tova_shader_out}")
# name | source file (in src/ui) | header that declares the array
set(tova_ui_shaders
  "ui_gpu_fragment|ui_gpu_fragment.frag|ui/ui_gpu_shaders.h"
  "ui_gpu_vertex|ui_gpu_vertex.vert|ui/ui_gpu_shaders.h")
foreach(entry ${tova_ui_shaders})
  string(REPLACE "|" ";" shader "${entry}")
  list(GET shader 0 name)
  list(GET shader 1 source)
  list(GET shader 2 header)
  set(spv "${tova_shader_out}/${name}.spv")
  add_custom_command(
    OUTPUT "${tova_shader_out}/${name}_spirv.cpp"
    COMMAND ${TOVA_GLSLANG} -V --target-env vulkan1.0 -o "${spv}" "${CMAKE_CURRENT_LIST_DIR}/${source}"
    COMMAND ${TOVA_SPIRV_VAL} --target-env vulkan1.0 "${spv}"
    COMMAND ${CMAKE_COMMAND} -DSPV=${spv} -DNAME=${name} -DHEADER=${header}
            -DOUT=${tova_shader_out}/${name}_spirv.cpp -P ${CMAKE_SOURCE_DIR}/cmake/EmbedSpirv.cmake
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/${source}" ${CMAKE_SOURCE_DIR}/cmake/EmbedSpirv.cmake
    COMMENT "Compiling and checking the shader ${source}"
    VERBATIM)
  target_sources(${TOVA_TARGET} PRIVATE "${tova_shader_out}/${name}_spirv.cpp")
endforeach()

# The GL ES glyph pass's shaders (GLSL ES 1.00) are checked by glslangValidator and embedded as text.
foreach(name ui_gles_font_vert ui_gles_font_frag)
  string(REGEX REPLACE "_(vert|frag)$" ".\\1" source "${name}")
  add_custom_command(
    OUTPUT "${tova_shader_out}/${name}_text.cpp"
    COMMAND ${TOVA_GLSLANG} "${CMAKE_CURRENT_LIST_DIR}/${source}"
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_LIST_DIR}/${source} -DNAME=${name} -DHEADER=ui/ui_gles_font_shaders.h
            -DOUT=${tova_shader_out}/${name}_text.cpp -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/${source}" ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Checking and embedding the shader ${source}"
    VERBATIM)
  target_sources(${TOVA_TARGET} PRIVATE "${tova_shader_out}/${name}_text.cpp")
endforeach()
