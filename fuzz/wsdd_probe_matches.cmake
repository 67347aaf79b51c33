# Answers to the WS-Discovery client's Probe: the generated WS-Discovery proxy
# and deserializers, the input bounds and the client with its converters.
set(gsoap_gen "${KELDO_MAIN_BUILD}/gen/gsoap")
set(wsdd_probe_gsoap_sources $<TARGET_OBJECTS:fuzz_gsoap_bindings>
  "${gsoap_gen}/soapwsddProxy.cpp" "/usr/share/gsoap/custom/struct_timeval.c" "/usr/share/gsoap/plugin/wsaapi.c"
  "/usr/share/gsoap/plugin/threads.c")
keldo_add_fuzzer(wsdd_probe_matches SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/wsdd_probe_matches_fuzz.cpp"
  ${wsdd_probe_gsoap_sources}
  SDK ext/gsoap/disco/client/wsdd_client.cpp ext/gsoap/disco/service/namespaces.cpp
      ext/gsoap/disco/data/soap_conversions.cpp ext/gsoap/disco/data/wsa.cpp ext/gsoap/disco/data/wsdd.cpp
      ext/gsoap/util/soap.cpp ext/gsoap/util/faults.cpp ext/gsoap/util/input_bounds.cpp
      ext/gsoap/util/http_request_end.cpp ext/gsoap/util/input_scanner.cpp ext/gsoap/util/duration_serializer.cpp
      ext/gsoap/wsdd/wsdd_stubs.cpp ext/gsoap/wsdd/target_service.cpp
  MAIN_LIBS)
target_include_directories(fuzz_wsdd_probe_matches PRIVATE "${gsoap_gen}" /usr/share/gsoap/plugin /usr/share/gsoap)
target_compile_definitions(fuzz_wsdd_probe_matches PRIVATE WITH_IPV6 WITH_OPENSSL WITH_GZIP WITH_DOM
  WITH_DEFAULT_VIRTUAL BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_wsdd_probe_matches PRIVATE gsoapssl++ boost_log ssl crypto z)
set_source_files_properties("/usr/share/gsoap/plugin/wsaapi.c" "/usr/share/gsoap/plugin/threads.c"
  PROPERTIES LANGUAGE CXX)
