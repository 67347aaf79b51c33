set(tsf_extensions "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/tsf")
keldo_add_fuzzer(transformer_chain SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/transformer_chain_fuzz.cpp"
  "${tsf_extensions}/select_data/select_data_transformer.cpp" "${tsf_extensions}/rgba/rgba_transformer.cpp"
  "${tsf_extensions}/rgba/pixel_converter.cpp"
  SDK tsf/data_description.cpp MAIN_LIBS)
target_include_directories(fuzz_transformer_chain PRIVATE "${tsf_extensions}/select_data" "${tsf_extensions}/rgba")
target_compile_definitions(fuzz_transformer_chain PRIVATE BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_transformer_chain PRIVATE boost_log)
