# Answers of ONVIF devices to the program's ONVIF clients: gSOAP's HTTP client
# and the generated deserializers of the client bindings, and the client
# layer's proxies and value types, all with the fuzzer's instrumentation.
set(gsoap_gen "${KELDO_MAIN_BUILD}/gen/gsoap")
file(GLOB onvif_client_sources CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/ext/gsoap/onvif/client/*.cpp"
  "${KELDO_SDK_SRC}/keldo/ext/gsoap/onvif/data/*.cpp" "${KELDO_SDK_SRC}/keldo/ext/gsoap/onvif/data/*/*.cpp")
file(GLOB onvif_generated_proxies CONFIGURE_DEPENDS "${gsoap_gen}/soap*Proxy.cpp")
list(FILTER onvif_generated_proxies EXCLUDE REGEX "/soapwsddProxy\\.cpp$")
keldo_add_fuzzer(onvif_client_answers SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/onvif_client_answers_fuzz.cpp"
  ${onvif_client_sources} ${onvif_generated_proxies} ${fuzz_onvif_gsoap_plugins}
  $<TARGET_OBJECTS:fuzz_gsoap_bindings>
  SDK ext/gsoap/data/required_element_missing.cpp ext/gsoap/util/duration_serializer.cpp ext/gsoap/util/soap.cpp
      ext/gsoap/util/faults.cpp ext/gsoap/util/input_bounds.cpp ext/gsoap/util/http_request_end.cpp
      ext/gsoap/util/input_scanner.cpp
  MAIN_LIBS)
target_include_directories(fuzz_onvif_client_answers PRIVATE "${gsoap_gen}" /usr/share/gsoap /usr/share/gsoap/plugin)
target_compile_definitions(fuzz_onvif_client_answers PRIVATE WITH_IPV6 WITH_OPENSSL WITH_GZIP WITH_DOM
  WITH_DEFAULT_VIRTUAL BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_onvif_client_answers PRIVATE gsoapssl++ boost_log boost_thread ssl crypto z)
