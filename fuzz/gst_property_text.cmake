find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_GSTREAMER_PROPERTIES REQUIRED IMPORTED_TARGET gstreamer-1.0)
keldo_add_fuzzer(gst_property_text SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/gst_property_text_fuzz.cpp"
  SDK ext/gst/core/properties/element_property.cpp ext/gst/core/properties/element_property_map.cpp
      ext/gst/core/properties/property_transform.cpp MAIN_LIBS)
target_link_libraries(fuzz_gst_property_text PRIVATE PkgConfig::FUZZ_GSTREAMER_PROPERTIES)
