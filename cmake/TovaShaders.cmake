# Shaders built with the program (Debian's glslang-tools and spirv-tools, from scripts/setup.sh):
# GLSL 450 compiled to SPIR-V by glslangValidator, checked by spirv-val and embedded as the byte
# array NAME_spirv; GLSL ES texts checked by glslangValidator and embedded as orvane_embed_NAME.
# HEADER is the header (below src/) that declares the array.
find_program(TOVA_GLSLANG glslangValidator)
find_program(TOVA_SPIRV_VAL spirv-val)
if(NOT TOVA_GLSLANG OR NOT TOVA_SPIRV_VAL)
  message(FATAL_ERROR "glslangValidator or spirv-val missing: run scripts/setup.sh")
endif()
set(TOVA_SHADER_OUT "${CMAKE_BINARY_DIR}/generated/shaders")
file(MAKE_DIRECTORY "${TOVA_SHADER_OUT}")

function(tova_spirv_shader target name source header)
  set(spv "${TOVA_SHADER_OUT}/${name}.spv")
  add_custom_command(
    OUTPUT "${TOVA_SHADER_OUT}/${name}_spirv.cpp"
    COMMAND ${TOVA_GLSLANG} -V --target-env vulkan1.0 -o "${spv}" "${source}"
    COMMAND ${TOVA_SPIRV_VAL} --target-env vulkan1.0 "${spv}"
    COMMAND ${CMAKE_COMMAND} -DSPV=${spv} -DNAME=${name} -DHEADER=${header}
            -DOUT=${TOVA_SHADER_OUT}/${name}_spirv.cpp -P ${CMAKE_SOURCE_DIR}/cmake/EmbedSpirv.cmake
    DEPENDS "${source}" ${CMAKE_SOURCE_DIR}/cmake/EmbedSpirv.cmake
    COMMENT "Compiling and checking the shader ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${TOVA_SHADER_OUT}/${name}_spirv.cpp")
endfunction()

function(tova_text_shader target name source header)
  add_custom_command(
    OUTPUT "${TOVA_SHADER_OUT}/${name}_text.cpp"
    COMMAND ${TOVA_GLSLANG} "${source}"
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DNAME=${name} -DHEADER=${header}
            -DOUT=${TOVA_SHADER_OUT}/${name}_text.cpp -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS "${source}" ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Checking and embedding the shader ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${TOVA_SHADER_OUT}/${name}_text.cpp")
endfunction()
