set(ptz_handler "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/ptz/handler")
keldo_add_fuzzer(ptz_decoder SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/ptz_decoder_fuzz.cpp"
  "${ptz_handler}/ptz_handler.cpp" "${ptz_handler}/ptz_protocol.cpp"
  "${ptz_handler}/protocol/ascii/ascii.cpp" "${ptz_handler}/protocol/pelcod/pelco_d.cpp"
  "${ptz_handler}/protocol/hpetvc/hpetvc.cpp" "${ptz_handler}/protocol/visca/visca.cpp"
  SDK ptc/ptz/visca.cpp ptc/ptz/device_address.cpp
  MAIN_LIBS)
target_include_directories(fuzz_ptz_decoder PRIVATE "${ptz_handler}")
target_compile_definitions(fuzz_ptz_decoder PRIVATE BOOST_LOG_DYN_LINK)
