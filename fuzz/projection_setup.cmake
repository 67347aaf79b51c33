keldo_add_fuzzer(projection_setup SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/projection_setup_fuzz.cpp"
  SDK prj/setup_file.cpp prj/setup_converter.cpp prj/setup_reader.cpp prj/setup_message_builder.cpp
      prj/util/pto/pto_actions.cpp prj/util/pto/pto_import.cpp MAIN_LIBS)
target_link_libraries(fuzz_projection_setup PRIVATE boost_filesystem)
