keldo_add_fuzzer(credentials_record SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/credentials_record_fuzz.cpp"
  SDK auth/credentials_manager.cpp MAIN_LIBS)
