keldo_add_fuzzer(envelope_reader SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/envelope_reader_fuzz.cpp"
  SDK ext/openssl/crypto/evp_decryptor.cpp ext/openssl/crypto/evp_open_session.cpp
      ext/openssl/crypto/evp_session_support.cpp
  MAIN_LIBS)
target_link_libraries(fuzz_envelope_reader PRIVATE crypto)
