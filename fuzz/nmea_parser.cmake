set(nmea_library "${CMAKE_CURRENT_SOURCE_DIR}/../sdk/src/nmea")
keldo_add_fuzzer(nmea_parser SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/nmea_parser_fuzz.cpp"
  "${nmea_library}/nmea_parser.cpp" "${nmea_library}/gps_fix.cpp" "${nmea_library}/gps_service.cpp")
