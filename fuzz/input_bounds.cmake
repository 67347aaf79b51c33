keldo_add_fuzzer(input_bounds SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/input_bounds_fuzz.cpp"
  SDK ext/gsoap/util/input_scanner.cpp)
