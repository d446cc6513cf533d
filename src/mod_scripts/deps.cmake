# The sandbox's Lua 5.4: Debian's source package with deps/lua5.4/sandbox.patch, built by
# scripts/setup.sh as C++ (a script error unwinds as a C++ exception through the host's own
# frames instead of a longjmp) into a static library whose folder names the version and the
# patch's digest, so that a tree always links the Lua its patch describes.
if(DEFINED ENV{TOVA_DEPS_PREFIX})
  set(tova_lua_deps "$ENV{TOVA_DEPS_PREFIX}")
else()
  set(tova_lua_deps "/opt/tova-deps")
endif()
file(READ ${CMAKE_SOURCE_DIR}/deps/lua5.4/version tova_lua_version)
string(STRIP "${tova_lua_version}" tova_lua_version)
file(SHA256 ${CMAKE_SOURCE_DIR}/deps/lua5.4/sandbox.patch tova_lua_digest)
string(SUBSTRING "${tova_lua_digest}" 0 12 tova_lua_digest)
set(tova_lua_prefix "${tova_lua_deps}/lua5.4-sandbox/${tova_lua_version}-${tova_lua_digest}")
if(NOT EXISTS "${tova_lua_prefix}/lib/liblua5.4-sandbox.a" OR NOT EXISTS "${tova_lua_prefix}/include/lua.hpp")
  message(FATAL_ERROR "The sandbox's Lua ${tova_lua_version}-${tova_lua_digest} is not built: run scripts/setup.sh")
endif()
# A changed patch changes the folder: the build runs CMake again to find the new one.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/deps/lua5.4/sandbox.patch
             ${CMAKE_SOURCE_DIR}/deps/lua5.4/version)
target_include_directories(${TOVA_TARGET} SYSTEM PUBLIC "${tova_lua_prefix}/include")
target_link_libraries(${TOVA_TARGET} PUBLIC "${tova_lua_prefix}/lib/liblua5.4-sandbox.a" m)
