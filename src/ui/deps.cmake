# The menu host presents through SDL's renderer.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
# The GPU UI back end's shaders, compiled and embedded at build time.
include(${CMAKE_CURRENT_LIST_DIR}/gpu_shaders.cmake)
# The title logo, drawn and stored at build time.
include(${CMAKE_CURRENT_LIST_DIR}/title_logo.cmake)
