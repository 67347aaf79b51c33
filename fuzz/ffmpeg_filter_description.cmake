# The Media Filter's description reading and preset resolution up to the
# filter-graph guard, and the media readers with the frame-rate estimator,
# compiled from their sources (the FFmpeg media model among them) with the
# fuzzer's instrumentation, FFmpeg from Debian.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_FILTER_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libavfilter
  libavdevice libswscale libswresample)
file(GLOB fuzz_filter_ffmpeg_sdk RELATIVE "${KELDO_SDK_SRC}/keldo" CONFIGURE_DEPENDS
  "${KELDO_SDK_SRC}/keldo/ext/ffmpeg/*.cpp")
keldo_add_fuzzer(ffmpeg_filter_description SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/ffmpeg_filter_description_fuzz.cpp"
  SDK ${fuzz_filter_ffmpeg_sdk} pb/container/media_message_builder.cpp lyr/frame_rate_estimator.cpp MAIN_LIBS)
target_compile_definitions(fuzz_ffmpeg_filter_description PRIVATE BOOST_LOG_DYN_LINK BOOST_ALL_DYN_LINK)
target_link_libraries(fuzz_ffmpeg_filter_description PRIVATE PkgConfig::FUZZ_FILTER_FFMPEG boost_log boost_thread)
