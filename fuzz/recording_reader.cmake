keldo_add_fuzzer(recording_reader SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/recording_reader_fuzz.cpp"
  SDK util/rec/recording_file_info.cpp util/rec/recording_file_collection.cpp
      util/rec/recording_location_reader.cpp util/rec/recording_file_names.cpp
  MAIN_LIBS)
# The harness silences the logger: the reader logs every odd record it meets.
target_compile_definitions(fuzz_recording_reader PRIVATE BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_recording_reader PRIVATE boost_log)
