keldo_add_fuzzer(hdlc_decoder SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/hdlc_decoder_fuzz.cpp"
  SDK ptc/kld/hdlc_transcoder.cpp catching_combiner.cpp exception.cpp message_text.cpp)
