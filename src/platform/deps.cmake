# Keyboards, gamepads, rumble, the performance counter, events and the touch overlay's texture
# come from SDL.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
