keldo_add_fuzzer(jsonify_reader SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/jsonify_reader_fuzz.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/jsonify/recording_reader.cpp" MAIN_LIBS)
target_include_directories(fuzz_jsonify_reader PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/jsonify")
# The harness silences the logger: the reader logs every record that does not parse.
target_compile_definitions(fuzz_jsonify_reader PRIVATE BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_jsonify_reader PRIVATE boost_log)
