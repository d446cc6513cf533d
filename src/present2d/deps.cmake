# Frames reach the window through SDL streaming textures.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
