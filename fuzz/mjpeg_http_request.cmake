set(mjpeg_streamer "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/streamer/mjpeg")
keldo_add_fuzzer(mjpeg_http_request SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/mjpeg_http_request_fuzz.cpp"
  SDK http/server/request.cpp http/server/response.cpp)
target_include_directories(fuzz_mjpeg_http_request PRIVATE "${mjpeg_streamer}")
