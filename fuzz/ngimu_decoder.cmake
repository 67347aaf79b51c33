set(imu_reader "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/imu/reader")
keldo_add_fuzzer(ngimu_decoder SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/ngimu_decoder_fuzz.cpp"
  "${imu_reader}/osc_decoder.cpp" "${imu_reader}/ngimu_handler.cpp"
  MAIN_LIBS)
target_include_directories(fuzz_ngimu_decoder PRIVATE "${imu_reader}")
target_compile_definitions(fuzz_ngimu_decoder PRIVATE BOOST_LOG_DYN_LINK)
