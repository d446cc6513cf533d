# The store's jobs run on SDL threads; its HTTPS transfers go through libcurl's easy interface.
find_package(SDL3 REQUIRED CONFIG)
find_package(CURL REQUIRED)
target_link_libraries(${TOVA_TARGET} PUBLIC SDL3::SDL3 CURL::libcurl)
