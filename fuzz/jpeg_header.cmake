file(GLOB fuzz_jpeg_sdk RELATIVE "${KELDO_SDK_SRC}/keldo" CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/ext/jpeg/*.cpp")
keldo_add_fuzzer(jpeg_header SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/jpeg_header_fuzz.cpp"
  SDK ${fuzz_jpeg_sdk} MAIN_LIBS)
target_link_libraries(fuzz_jpeg_header PRIVATE jpeg)
