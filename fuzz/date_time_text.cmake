keldo_add_fuzzer(date_time_text SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/date_time_text_fuzz.cpp"
  SDK leg/db/date_time_text.cpp)
