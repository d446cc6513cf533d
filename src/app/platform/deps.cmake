# Threads, atomics, events, dialogs and timers come from SDL.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
