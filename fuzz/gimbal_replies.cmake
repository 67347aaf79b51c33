set(stabilizerpro "${CMAKE_CURRENT_SOURCE_DIR}/../plugins/stabilizerpro")
keldo_add_fuzzer(gimbal_replies SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/gimbal_replies_fuzz.cpp"
  "${stabilizerpro}/stabilizerpro_replies.cpp")
target_include_directories(fuzz_gimbal_replies PRIVATE "${stabilizerpro}")
