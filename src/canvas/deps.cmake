# stb_truetype parses the embedded faces and makes their distance-field glyphs (Debian's libstb).
find_library(TOVA_STB_LIBRARY NAMES stb REQUIRED)
find_path(TOVA_STB_INCLUDE stb_truetype.h PATH_SUFFIXES stb REQUIRED)
target_include_directories(${TOVA_TARGET} PUBLIC ${TOVA_STB_INCLUDE})
target_link_libraries(${TOVA_TARGET} PUBLIC ${TOVA_STB_LIBRARY})

# The three Nunito faces are cut to the UI's characters at build time and embedded as arrays.
# The fonts come from scripts/setup.sh; they are never part of the sources.
if(DEFINED ENV{TOVA_DEPS_PREFIX})
  set(tova_fonts_default "$ENV{TOVA_DEPS_PREFIX}/fonts")
else()
  set(tova_fonts_default "/opt/tova-deps/fonts")
endif()
set(TOVA_FONTS_DIR "${tova_fonts_default}" CACHE PATH "Where scripts/setup.sh put the Nunito fonts")
set(tova_nunito "${TOVA_FONTS_DIR}/node_modules/@expo-google-fonts/nunito")
set(tova_nunito_sources
  "${tova_nunito}/900Black/Nunito_900Black.ttf"
  "${tova_nunito}/800ExtraBold/Nunito_800ExtraBold.ttf"
  "${tova_nunito}/900Black_Italic/Nunito_900Black_Italic.ttf")
find_program(TOVA_PYFTSUBSET pyftsubset)
foreach(font ${tova_nunito_sources} "${tova_nunito}/LICENSE_FONT")
  if(NOT EXISTS "${font}")
    set(TOVA_PYFTSUBSET TOVA_PYFTSUBSET-NOTFOUND)
  endif()
endforeach()
if(NOT TOVA_PYFTSUBSET)
  message(FATAL_ERROR "Nunito fonts missing: run scripts/setup.sh")
endif()

set(tova_font_out "${CMAKE_BINARY_DIR}/generated/fonts")
add_custom_command(
  OUTPUT "${tova_font_out}/ui_font_data.cpp"
  COMMAND ${CMAKE_COMMAND} -DPYFTSUBSET=${TOVA_PYFTSUBSET} -DNUNITO=${tova_nunito} -DOUT=${tova_font_out}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFonts.cmake
  DEPENDS ${tova_nunito_sources} ${CMAKE_SOURCE_DIR}/cmake/EmbedFonts.cmake
  COMMENT "Cutting and embedding the Nunito subsets"
  VERBATIM)
target_sources(${TOVA_TARGET} PRIVATE "${tova_font_out}/ui_font_data.cpp")

# The faces' licence (SIL Open Font License) ships beside the program.
configure_file("${tova_nunito}/LICENSE_FONT" "${CMAKE_BINARY_DIR}/LICENSE-Nunito-OFL.txt" COPYONLY)
install(FILES "${CMAKE_BINARY_DIR}/LICENSE-Nunito-OFL.txt" DESTINATION share/doc/tova)
