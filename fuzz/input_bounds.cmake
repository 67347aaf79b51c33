keldo_add_fuzzer(input_bounds SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/input_bounds_fuzz.cpp"
  SDK ext/gsoap/util/input_bounds.cpp)
target_compile_definitions(fuzz_input_bounds PRIVATE WITH_IPV6 WITH_OPENSSL WITH_GZIP WITH_DOM)
target_link_libraries(fuzz_input_bounds PRIVATE gsoapssl++ ssl crypto z)
