# Camera description files of the camera stand-ins: the Vimba settings file
# and the FlyCapture bus file, their readers compiled with the fuzzer's
# instrumentation (the rest of the Vimba layer, over Aravis, from the SDK).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_CAMERA_ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
keldo_add_fuzzer(camera_description_files SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/camera_description_files_fuzz.cpp"
  SDK ext/vimba/api/vimba_api.cpp ext/flir/flycapture/api/flycapture_api.cpp
  MAIN_LIBS)
target_link_libraries(fuzz_camera_description_files PRIVATE keldo_sdk_aravis PkgConfig::FUZZ_CAMERA_ARAVIS)
