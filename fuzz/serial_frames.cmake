# Frames of a serial control link: the HDLC decoder and the client layer's
# network client node, compiled with the fuzzer's instrumentation.
keldo_add_fuzzer(serial_frames SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/serial_frames_fuzz.cpp"
  SDK lyr/msg/sys/network_client_node.cpp ptc/kld/hdlc_transcoder.cpp MAIN_LIBS)
target_compile_definitions(fuzz_serial_frames PRIVATE BOOST_LOG_DYN_LINK BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_serial_frames PRIVATE boost_log boost_thread zmq)
