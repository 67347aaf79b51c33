# Session descriptions of a Nice gateway peer: the gateway's ICE context
# compiled with the fuzzer's instrumentation, libnice from Debian.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_NICE REQUIRED IMPORTED_TARGET nice glib-2.0)
keldo_add_fuzzer(ice_description SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/ice_description_fuzz.cpp"
  SDK ext/nice/nice_context.cpp ext/nice/nice_frame.cpp ext/nice/glib_call.cpp MAIN_LIBS)
target_compile_definitions(fuzz_ice_description PRIVATE BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_ice_description PRIVATE PkgConfig::FUZZ_NICE boost_log)
