set(snsr_parser "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/snsr/parser")
keldo_add_fuzzer(sensor_decoder SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/sensor_decoder_fuzz.cpp"
  "${snsr_parser}/protocol/ascii/ascii.cpp" "${snsr_parser}/protocol/kldjson/kld_json.cpp"
  MAIN_LIBS)
target_include_directories(fuzz_sensor_decoder PRIVATE "${snsr_parser}")
target_compile_definitions(fuzz_sensor_decoder PRIVATE BOOST_LOG_DYN_LINK)
