keldo_add_fuzzer(nice_frame SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/nice_frame_fuzz.cpp"
  SDK ext/nice/nice_frame.cpp)
