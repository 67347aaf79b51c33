keldo_add_fuzzer(detections SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/detections_fuzz.cpp"
  SDK cmp/detection/detection.cpp
  MAIN_LIBS)
target_include_directories(fuzz_detections PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/..")
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
target_link_libraries(fuzz_detections PRIVATE opencv_core opencv_imgproc)
