# Files read back at start: the settings file, the credentials store's file
# and GUI documents, their readers compiled with the fuzzer's instrumentation.
keldo_add_fuzzer(settings_files SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/settings_files_fuzz.cpp"
  SDK lyr/prs/settings_manager.cpp lyr/prs/document.cpp auth/credentials_file.cpp auth/credentials_manager.cpp
  MAIN_LIBS)
target_compile_definitions(fuzz_settings_files PRIVATE BOOST_LOG_DYN_LINK BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_settings_files PRIVATE boost_log boost_thread crypto)
