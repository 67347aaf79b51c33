keldo_add_fuzzer(gpu_image_converter SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/gpu_image_converter_fuzz.cpp"
  SDK cmp/cuda/gpu_image_converter.cpp ext/cuda/gpu/device_memory.cpp ext/cuda/gpu/image_primitives.cpp
      ext/gpujpeg/gpujpeg.cpp ext/nvpipe/nvpipe.cpp
  MAIN_LIBS)
target_link_libraries(fuzz_gpu_image_converter PRIVATE keldo_sdk_jpeg avcodec swscale avutil)
