# The Time Trial host owns or borrows its window, renderer, textures and gamepad through SDL.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
