find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
keldo_add_fuzzer(genicam_walk SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/genicam_walk_fuzz.cpp"
  SDK ext/aravis/genicam_feature.cpp MAIN_LIBS)
target_link_libraries(fuzz_genicam_walk PRIVATE PkgConfig::FUZZ_ARAVIS)
