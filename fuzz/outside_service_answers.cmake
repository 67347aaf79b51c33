set(docker "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/docker")
set(obscape "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/obscape")
keldo_add_fuzzer(outside_service_answers SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/outside_service_answers_fuzz.cpp"
  "${docker}/docker_requests.cpp" "${obscape}/obscape_service.cpp" "${obscape}/obscape_station_data.cpp"
  MAIN_LIBS)
target_include_directories(fuzz_outside_service_answers PRIVATE "${docker}" "${obscape}")
target_compile_definitions(fuzz_outside_service_answers PRIVATE BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_outside_service_answers PRIVATE boost_log boost_system pthread)
