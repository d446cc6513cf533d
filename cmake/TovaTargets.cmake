# Every source folder is one static library named after it (src/import/ferrow -> tova_import_ferrow).
# The libraries call one another freely, so executables link them all as one rescanned group.
add_library(tova_all INTERFACE)
set(TOVA_MODULES "" CACHE INTERNAL "")

function(tova_add_module dir)
  string(REPLACE "/" "_" name "${dir}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  # The program's entry point is not part of any library.
  list(FILTER sources EXCLUDE REGEX "/src/app/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(tova_${name} STATIC ${sources})
  target_link_libraries(tova_${name} PUBLIC tova_options)
  # A folder that needs an outside library says so in its own deps.cmake (target name: tova_${name}).
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
    set(TOVA_TARGET tova_${name})
    include(${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
  endif()
  set(TOVA_MODULES ${TOVA_MODULES} tova_${name} CACHE INTERNAL "")
endfunction()

function(tova_finish_modules)
  list(JOIN TOVA_MODULES "," group)
  target_link_libraries(tova_all INTERFACE "$<LINK_GROUP:RESCAN,${group}>" tova_options)
endfunction()
