keldo_add_fuzzer(discovery_cache SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/discovery_cache_fuzz.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/gstreamer/discovery_cache.cpp" MAIN_LIBS)
target_include_directories(fuzz_discovery_cache PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/gstreamer")
