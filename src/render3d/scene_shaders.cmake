# The scene shaders of the accelerated back ends. GLSL 450 becomes SPIR-V (glslangValidator, then
# spirv-val) and is embedded as bytes; the GLSL ES 3.00 texts are checked by glslangValidator and
# embedded as text. The fragment shader's body is shared by both forms: each form is its own first
# lines followed by the body, written into the build tree when CMake configures.
find_program(TOVA_GLSLANG glslangValidator)
find_program(TOVA_SPIRV_VAL spirv-val)
if(NOT TOVA_GLSLANG OR NOT TOVA_SPIRV_VAL)
  message(FATAL_ERROR "glslangValidator or spirv-val missing: run scripts/setup.sh")
endif()
set(scene_shader_out "${CMAKE_BINARY_DIR}/generated/scene_shaders")
file(MAKE_DIRECTORY "${scene_shader_out}")
set(scene_dir "${CMAKE_CURRENT_LIST_DIR}")
file(READ "${scene_dir}/scene_fragment.glsl" scene_fragment_body)
foreach(form spirv es)
  file(READ "${scene_dir}/scene_fragment_${form}.glsl" scene_fragment_head)
  file(CONFIGURE OUTPUT "${scene_shader_out}/scene_fragment_${form}.frag"
       CONTENT "${scene_fragment_head}${scene_fragment_body}" @ONLY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${scene_dir}/scene_fragment.glsl"
             "${scene_dir}/scene_fragment_spirv.glsl" "${scene_dir}/scene_fragment_es.glsl")

# name | source
set(scene_spirv_shaders
  "orvane_scene_vertex|${scene_dir}/scene_vertex.vert"
  "orvane_scene_fragment|${scene_shader_out}/scene_fragment_spirv.frag"
  "orvane_hd2d_fragment|${scene_dir}/hd2d_fragment.frag")
foreach(entry ${scene_spirv_shaders})
  string(REPLACE "|" ";" shader "${entry}")
  list(GET shader 0 name)
  list(GET shader 1 source)
  set(spv "${scene_shader_out}/${name}.spv")
  add_custom_command(
    OUTPUT "${scene_shader_out}/${name}_spirv.cpp"
    COMMAND ${TOVA_GLSLANG} -V --target-env vulkan1.0 -o "${spv}" "${source}"
    COMMAND ${TOVA_SPIRV_VAL} --target-env vulkan1.0 "${spv}"
    COMMAND ${CMAKE_COMMAND} -DSPV=${spv} -DNAME=${name} -DHEADER=render3d/scene_shaders.h
            -DOUT=${scene_shader_out}/${name}_spirv.cpp -P ${CMAKE_SOURCE_DIR}/cmake/EmbedSpirv.cmake
    DEPENDS "${source}" ${CMAKE_SOURCE_DIR}/cmake/EmbedSpirv.cmake
    COMMENT "Compiling and checking the shader ${name}"
    VERBATIM)
  target_sources(${TOVA_TARGET} PRIVATE "${scene_shader_out}/${name}_spirv.cpp")
endforeach()

# name | source
set(scene_es_shaders
  "scene_vertex_es|${scene_dir}/scene_vertex_es.vert"
  "scene_fragment_es|${scene_shader_out}/scene_fragment_es.frag")
foreach(entry ${scene_es_shaders})
  string(REPLACE "|" ";" shader "${entry}")
  list(GET shader 0 name)
  list(GET shader 1 source)
  add_custom_command(
    OUTPUT "${scene_shader_out}/${name}_text.cpp"
    COMMAND ${TOVA_GLSLANG} "${source}"
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DNAME=${name} -DHEADER=render3d/scene_shaders.h
            -DOUT=${scene_shader_out}/${name}_text.cpp -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS "${source}" ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Checking and embedding the shader ${name}"
    VERBATIM)
  target_sources(${TOVA_TARGET} PRIVATE "${scene_shader_out}/${name}_text.cpp")
endforeach()
# The tests check the built forms again.
set(TOVA_SCENE_SHADER_DIR "${scene_shader_out}" CACHE INTERNAL "")
