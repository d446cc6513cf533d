# The menu host presents through SDL's renderer.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
