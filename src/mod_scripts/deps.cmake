# Debian's Lua 5.4, the build compiled as C++: a script error unwinds as a C++ exception through
# the host's own frames instead of a longjmp.
find_path(TOVA_LUA_INCLUDE lua.hpp PATH_SUFFIXES lua5.4 REQUIRED)
find_library(TOVA_LUA_LIBRARY NAMES lua5.4-c++ REQUIRED)
target_include_directories(${TOVA_TARGET} PUBLIC ${TOVA_LUA_INCLUDE})
target_link_libraries(${TOVA_TARGET} PUBLIC ${TOVA_LUA_LIBRARY})
