# The title logo is drawn at build time by tools/title_logo_main.cpp with the canvas and the
# embedded faces and stored as one raw DEFLATE stream (Debian's zlib, for that tool only).
find_package(ZLIB REQUIRED)
add_executable(title_logo ${CMAKE_SOURCE_DIR}/tools/title_logo_main.cpp)
target_link_libraries(title_logo PRIVATE tova_canvas ZLIB::ZLIB)
set(tova_logo_out "${CMAKE_BINARY_DIR}/generated/title_logo/title_logo_data.cpp")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated/title_logo")
add_custom_command(
  OUTPUT "${tova_logo_out}"
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:title_logo> "${tova_logo_out}"
  DEPENDS title_logo
  COMMENT "Drawing and storing the title logo"
  VERBATIM)
target_sources(${TOVA_TARGET} PRIVATE "${tova_logo_out}")
