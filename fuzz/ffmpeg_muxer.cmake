# The Media Multiplexer's write path and the filter-graph guard, compiled
# from their sources with the fuzzer's instrumentation, FFmpeg from Debian.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_MUXER_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libavfilter
  libavdevice libswscale libswresample)
file(GLOB fuzz_muxer_sdk RELATIVE "${KELDO_SDK_SRC}/keldo" CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/ext/ffmpeg/*.cpp")
keldo_add_fuzzer(ffmpeg_muxer SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/ffmpeg_muxer_fuzz.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/ffmpeg/ffmpeg_muxer_component.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/ffmpeg/ffmpeg_component_icon.cpp"
  SDK ${fuzz_muxer_sdk} MAIN_LIBS)
target_include_directories(fuzz_ffmpeg_muxer PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/ffmpeg"
  "${CMAKE_CURRENT_SOURCE_DIR}/../tests")
target_compile_definitions(fuzz_ffmpeg_muxer PRIVATE BOOST_LOG_DYN_LINK BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_ffmpeg_muxer PRIVATE PkgConfig::FUZZ_MUXER_FFMPEG boost_log boost_thread)
