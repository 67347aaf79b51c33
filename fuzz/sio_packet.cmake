keldo_add_fuzzer(sio_packet SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/sio_packet_fuzz.cpp"
  SDK ext/sio/sio_packet.cpp ext/sio/sio_message.cpp util/json_text.cpp util/json_depth.cpp exception.cpp message_text.cpp)
target_link_libraries(fuzz_sio_packet PRIVATE jansson)
