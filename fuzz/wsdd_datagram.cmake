# Datagrams as the WS-Discovery target service receives them: envelope,
# addressing header and body read by the generated deserializers, checked and
# handed to the event handlers by gSOAP's WS-Discovery plugin, answered into
# memory.
set(gsoap_gen "${KELDO_MAIN_BUILD}/gen/gsoap")
set(wsdd_plugin "/usr/share/gsoap/plugin/wsddapi.c")
set(wsdd_gsoap_sources $<TARGET_OBJECTS:fuzz_gsoap_bindings> "${gsoap_gen}/soapwsddService.cpp"
  "/usr/share/gsoap/custom/struct_timeval.c" "/usr/share/gsoap/plugin/wsaapi.c" "/usr/share/gsoap/plugin/threads.c"
  "${wsdd_plugin}")
keldo_add_fuzzer(wsdd_datagram SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/wsdd_datagram_fuzz.cpp" ${wsdd_gsoap_sources}
  SDK ext/gsoap/util/duration_serializer.cpp ext/gsoap/util/input_bounds.cpp ext/gsoap/util/http_request_end.cpp
  ext/gsoap/util/input_scanner.cpp ext/gsoap/util/soap.cpp ext/gsoap/util/faults.cpp
  ext/gsoap/wsdd/wsdd_stubs.cpp ext/gsoap/wsdd/wsdd_event_callbacks.cpp
  ext/gsoap/wsdd/logging_wsdd_event_handler.cpp ext/gsoap/wsdd/target_service.cpp ext/gsoap/wsdd/delayed_answers.cpp
  ext/gsoap/disco/service/namespaces.cpp ext/gsoap/disco/service/impl/wsdd_service.cpp
  ext/gsoap/disco/conf/wsdd_event_handlers.cpp ext/gsoap/disco/data/soap_conversions.cpp
  ext/gsoap/disco/data/wsa.cpp ext/gsoap/disco/data/wsdd.cpp MAIN_LIBS)
target_include_directories(fuzz_wsdd_datagram PRIVATE "${gsoap_gen}" /usr/share/gsoap/plugin /usr/share/gsoap)
target_compile_definitions(fuzz_wsdd_datagram PRIVATE WITH_IPV6 WITH_OPENSSL WITH_GZIP WITH_DOM WITH_DEFAULT_VIRTUAL
  BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_wsdd_datagram PRIVATE gsoapssl++ boost_log ssl crypto)
set_source_files_properties("/usr/share/gsoap/plugin/wsaapi.c" "/usr/share/gsoap/plugin/threads.c"
  PROPERTIES LANGUAGE CXX)
set_source_files_properties("${wsdd_plugin}" PROPERTIES LANGUAGE CXX
  COMPILE_DEFINITIONS "SOAP_H_FILE=keldo_wsdd_soapH.h;SOAP_WSDD_APP_MAX_DELAY=1"
  INCLUDE_DIRECTORIES "${KELDO_SDK_SRC}/keldo/ext/gsoap/interface/c++")
