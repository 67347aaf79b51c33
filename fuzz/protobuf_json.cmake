keldo_add_fuzzer(protobuf_json SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/protobuf_json_fuzz.cpp"
  SDK ext/jsn/protobuf_json.cpp MAIN_LIBS)
target_link_libraries(fuzz_protobuf_json PRIVATE jansson)
