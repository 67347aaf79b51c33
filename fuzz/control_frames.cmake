# Control frames and their JSON form: the transcoder of the control socket and
# the converter from JSON, compiled with the fuzzer's instrumentation.
keldo_add_fuzzer(control_frames SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/control_frames_fuzz.cpp"
  SDK ext/zmq/safe_transcoder.cpp pb/controlmessages/control_message.cpp ext/jsn/protobuf_json.cpp MAIN_LIBS)
target_link_libraries(fuzz_control_frames PRIVATE zmq jansson boost_thread)
