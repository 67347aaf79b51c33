# A camera's session description to the frame-rate readers of the RTSP
# Client, through GStreamer's own SDP parser and caps, as rtspsrc reads it;
# the rate each gives passes the one check of a frame rate.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_GSTREAMER_SDP REQUIRED IMPORTED_TARGET gstreamer-sdp-1.0 gstreamer-1.0)
keldo_add_fuzzer(sdp_attributes SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/sdp_attributes_fuzz.cpp"
  SDK ext/gst/rtsp/client/sdp_frame_rate.cpp ext/gst/pb/metadata_conversion.cpp MAIN_LIBS)
target_link_libraries(fuzz_sdp_attributes PRIVATE PkgConfig::FUZZ_GSTREAMER_SDP)
