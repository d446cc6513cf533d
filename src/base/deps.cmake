# Files are opened, read and enumerated through SDL's streams and file-system services.
find_package(SDL3 REQUIRED CONFIG)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3)
