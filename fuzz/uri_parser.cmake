keldo_add_fuzzer(uri_parser SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/uri_parser_fuzz.cpp"
  SDK util/uri_parser.cpp util/uri_text.cpp util/resource_uri.cpp util/key_value.cpp exception.cpp message_text.cpp)
