# The RTSP Client's relay of a camera's answers (Answer_reader), compiled with
# the fuzzer's instrumentation; what it hands on is read by GStreamer's RTSP
# library from Debian.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_GST_RTSP REQUIRED IMPORTED_TARGET gstreamer-rtsp-1.0 gstreamer-1.0 gio-2.0)
keldo_add_fuzzer(rtsp_answer_reader SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/rtsp_answer_reader_fuzz.cpp"
  SDK ext/gst/rtsp/client/answer_relay.cpp MAIN_LIBS)
target_include_directories(fuzz_rtsp_answer_reader PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../tests")
target_compile_definitions(fuzz_rtsp_answer_reader PRIVATE BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_rtsp_answer_reader PRIVATE PkgConfig::FUZZ_GST_RTSP boost_system pthread)
