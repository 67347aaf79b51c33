# The JPEG layer's decoders and the container conventions the JPEG Decoder
# applies to an item, compiled with the fuzzer's instrumentation.
file(GLOB fuzz_jpeg_codec_sdk RELATIVE "${KELDO_SDK_SRC}/keldo" CONFIGURE_DEPENDS
  "${KELDO_SDK_SRC}/keldo/ext/jpeg/*.cpp" "${KELDO_SDK_SRC}/keldo/cmp/jpeg/*.cpp")
keldo_add_fuzzer(jpeg_codec SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/jpeg_codec_fuzz.cpp"
  SDK ${fuzz_jpeg_codec_sdk} MAIN_LIBS)
target_link_libraries(fuzz_jpeg_codec PRIVATE jpeg)
