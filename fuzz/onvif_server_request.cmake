# One request of an ONVIF client, read from memory by the service host's
# serving pass with the five services configured and the client check on.
set(gsoap_gen "${KELDO_MAIN_BUILD}/gen/gsoap")
file(GLOB_RECURSE onvif_server_sources CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/ext/gsoap/*.cpp")
# The client side needs the generated proxies, which a server has no use for.
list(FILTER onvif_server_sources EXCLUDE REGEX "/ext/gsoap/onvif/client/")
# WS-Discovery (its service, client and plugin) is a fuzzer of its own.
list(FILTER onvif_server_sources EXCLUDE REGEX "/ext/gsoap/(disco|wsdd)/")
file(GLOB onvif_generated_services CONFIGURE_DEPENDS "${gsoap_gen}/soap*Service.cpp")
list(FILTER onvif_generated_services EXCLUDE REGEX "/soapwsddService\\.cpp$")
keldo_add_fuzzer(onvif_server_request SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/onvif_server_request_fuzz.cpp"
  ${onvif_server_sources} ${onvif_generated_services} ${fuzz_onvif_gsoap_plugins}
  $<TARGET_OBJECTS:fuzz_gsoap_bindings> MAIN_LIBS)
target_include_directories(fuzz_onvif_server_request PRIVATE "${gsoap_gen}" /usr/share/gsoap /usr/share/gsoap/plugin)
target_compile_definitions(fuzz_onvif_server_request PRIVATE WITH_IPV6 WITH_OPENSSL WITH_GZIP WITH_DOM
  WITH_DEFAULT_VIRTUAL BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_onvif_server_request PRIVATE gsoapssl++ boost_log boost_thread ssl crypto z)
