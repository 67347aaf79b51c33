set(httpvid "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/httpvid")
keldo_add_fuzzer(mjpeg_stream SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/mjpeg_stream_fuzz.cpp"
  "${httpvid}/http_grabber.cpp" "${httpvid}/mjpeg_method_handler.cpp"
  SDK http/client/streaming_connection.cpp http/client/multipart_reader.cpp MAIN_LIBS)
target_include_directories(fuzz_mjpeg_stream PRIVATE "${httpvid}")
target_compile_definitions(fuzz_mjpeg_stream PRIVATE BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_mjpeg_stream PRIVATE boost_regex boost_system pthread)
