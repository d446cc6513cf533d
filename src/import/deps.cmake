# The data directory and the remembered cartridge paths use SDL's file-system services.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
