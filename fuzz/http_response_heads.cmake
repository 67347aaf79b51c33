# Answers of HTTP servers to the HTTP connection client (the Docker
# component's requests): the client and the Docker requests compiled with the
# fuzzer's instrumentation, over a real loopback connection.
keldo_add_fuzzer(http_response_heads SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/http_response_heads_fuzz.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/docker/docker_requests.cpp"
  SDK http/client/http_connection.cpp MAIN_LIBS)
target_include_directories(fuzz_http_response_heads PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/docker")
target_compile_definitions(fuzz_http_response_heads PRIVATE BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_http_response_heads PRIVATE boost_system ssl crypto pthread)
