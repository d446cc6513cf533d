# The accelerated back ends draw through SDL's GPU device and the renderer's GL ES context.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
# The scene shaders, compiled, checked and embedded at build time.
include(${CMAKE_CURRENT_LIST_DIR}/scene_shaders.cmake)
