# The FFmpeg media model and the Media Decoder, compiled from their sources
# with the fuzzer's instrumentation, FFmpeg from Debian.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libavfilter libavdevice
  libswscale libswresample)
file(GLOB fuzz_ffmpeg_sdk RELATIVE "${KELDO_SDK_SRC}/keldo" CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/ext/ffmpeg/*.cpp")
keldo_add_fuzzer(ffmpeg_media SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/ffmpeg_media_fuzz.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/ffmpeg/ffmpeg_decoder_component.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/ffmpeg/ffmpeg_component_icon.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/ffmpeg/ffmpeg_media_component.cpp"
  SDK ${fuzz_ffmpeg_sdk} MAIN_LIBS)
target_include_directories(fuzz_ffmpeg_media PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/ffmpeg")
target_compile_definitions(fuzz_ffmpeg_media PRIVATE BOOST_LOG_DYN_LINK BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_ffmpeg_media PRIVATE PkgConfig::FUZZ_FFMPEG boost_log boost_thread)
