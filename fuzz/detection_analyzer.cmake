keldo_add_fuzzer(detection_analyzer SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/detection_analyzer_fuzz.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/detector/analyzer/detection_analysis.cpp"
  SDK cmp/detection/detection.cpp cmp/detection/length_measurement.cpp
      cmp/detection/drawing/detection_drawing.cpp
  MAIN_LIBS)
target_include_directories(fuzz_detection_analyzer PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/..")
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
target_include_directories(fuzz_detection_analyzer PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(fuzz_detection_analyzer PRIVATE opencv_core opencv_imgproc boost_filesystem)
