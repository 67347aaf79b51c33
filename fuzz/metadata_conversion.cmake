find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0)
keldo_add_fuzzer(metadata_conversion SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/metadata_conversion_fuzz.cpp"
  SDK ext/gst/pb/metadata_conversion.cpp MAIN_LIBS)
target_link_libraries(fuzz_metadata_conversion PRIVATE PkgConfig::FUZZ_GSTREAMER)
