keldo_add_fuzzer(jpeg_header SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/jpeg_header_fuzz.cpp"
  SDK ext/jpeg/jpeg_decoder.cpp MAIN_LIBS)
target_link_libraries(fuzz_jpeg_header PRIVATE jpeg)
