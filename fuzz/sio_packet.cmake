keldo_add_fuzzer(sio_packet SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/sio_packet_fuzz.cpp"
  SDK ext/sio/sio_packet.cpp ext/sio/sio_message.cpp exception.cpp message_text.cpp)
