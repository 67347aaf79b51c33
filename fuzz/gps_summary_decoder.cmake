set(nmea_library "${CMAKE_CURRENT_SOURCE_DIR}/../sdk/src/nmea")
set(nmea_parser_plugin "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/nmea/parser")
keldo_add_fuzzer(gps_summary_decoder SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/gps_summary_decoder_fuzz.cpp"
  "${nmea_library}/nmea_parser.cpp" "${nmea_library}/gps_fix.cpp"
  "${nmea_parser_plugin}/gps_summary_decoder.cpp" "${nmea_parser_plugin}/gps_summary_emitter.cpp"
  MAIN_LIBS)
target_include_directories(fuzz_gps_summary_decoder PRIVATE "${nmea_parser_plugin}")
target_compile_definitions(fuzz_gps_summary_decoder PRIVATE BOOST_LOG_DYN_LINK)
