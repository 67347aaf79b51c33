# Device answers (capabilities, a profile, encoder options) parsed by the
# generated ONVIF deserializers and converted into the client's value types.
set(gsoap_gen "${KELDO_MAIN_BUILD}/gen/gsoap")
file(GLOB onvif_data_sources CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/ext/gsoap/onvif/data/*.cpp"
  "${KELDO_SDK_SRC}/keldo/ext/gsoap/onvif/data/*/*.cpp")
keldo_add_fuzzer(onvif_answers SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/onvif_answers_fuzz.cpp" ${onvif_data_sources}
  $<TARGET_OBJECTS:fuzz_gsoap_bindings> "/usr/share/gsoap/custom/struct_timeval.c"
  SDK ext/gsoap/data/required_element_missing.cpp ext/gsoap/util/duration_serializer.cpp MAIN_LIBS)
target_include_directories(fuzz_onvif_answers PRIVATE "${gsoap_gen}" /usr/share/gsoap)
target_compile_definitions(fuzz_onvif_answers PRIVATE WITH_IPV6 WITH_OPENSSL WITH_GZIP WITH_DOM WITH_DEFAULT_VIRTUAL
  BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_onvif_answers PRIVATE gsoapssl++ boost_log)
set_source_files_properties("/usr/share/gsoap/custom/struct_timeval.c" PROPERTIES LANGUAGE CXX)
