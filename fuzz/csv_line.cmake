keldo_add_fuzzer(csv_line SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/csv_line_fuzz.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/csv/serial/csv_fields.cpp")
target_include_directories(fuzz_csv_line PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/csv/serial")
