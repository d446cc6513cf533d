# The scene shaders of the accelerated back ends: GLSL 450 made into SPIR-V and the GLSL ES 3.00
# pair, checked and embedded (cmake/TovaShaders.cmake). The fragment shader's body is shared by
# both forms: each form is its own first lines followed by the body, written into the build tree
# when CMake configures.
include(TovaShaders)
set(scene_dir "${CMAKE_CURRENT_LIST_DIR}")
set(scene_forms "${CMAKE_BINARY_DIR}/generated/scene_shaders")
file(READ "${scene_dir}/scene_fragment.glsl" scene_fragment_body)
foreach(form spirv es)
  file(READ "${scene_dir}/scene_fragment_${form}.glsl" scene_fragment_head)
  file(CONFIGURE OUTPUT "${scene_forms}/scene_fragment_${form}.frag"
       CONTENT "${scene_fragment_head}${scene_fragment_body}" @ONLY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${scene_dir}/scene_fragment.glsl"
             "${scene_dir}/scene_fragment_spirv.glsl" "${scene_dir}/scene_fragment_es.glsl")

tova_spirv_shader(${TOVA_TARGET} orvane_scene_vertex "${scene_dir}/scene_vertex.vert" render3d/scene_shaders.h)
tova_spirv_shader(${TOVA_TARGET} orvane_scene_fragment "${scene_forms}/scene_fragment_spirv.frag"
                  render3d/scene_shaders.h)
tova_spirv_shader(${TOVA_TARGET} orvane_hd2d_fragment "${scene_dir}/hd2d_fragment.frag" render3d/scene_shaders.h)
tova_text_shader(${TOVA_TARGET} scene_vertex_es "${scene_dir}/scene_vertex_es.vert" render3d/scene_shaders.h)
tova_text_shader(${TOVA_TARGET} scene_fragment_es "${scene_forms}/scene_fragment_es.frag" render3d/scene_shaders.h)
