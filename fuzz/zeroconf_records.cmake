# mDNS answers of other systems: the decoder, the browser of the mDNS layer and
# the extension's browse service, compiled with the fuzzer's instrumentation
# (Qt's meta-object code made by moc).
find_package(Qt5 REQUIRED COMPONENTS Core Network)
set(qmdnsengine_extension "${CMAKE_CURRENT_SOURCE_DIR}/../extensions/qmdnsengine")
keldo_add_fuzzer(zeroconf_records SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/zeroconf_records_fuzz.cpp"
  "${qmdnsengine_extension}/qmdnsengine_service.cpp" "${qmdnsengine_extension}/qmdnsengine_service.h"
  "${KELDO_SDK_SRC}/keldo/ext/qmdnsengine/server.h"
  SDK ext/qmdnsengine/dns_message.cpp ext/qmdnsengine/server.cpp xtn/qmdnsengine/discovered_service_queue.cpp
  MAIN_LIBS)
set_target_properties(fuzz_zeroconf_records PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
target_include_directories(fuzz_zeroconf_records PRIVATE "${qmdnsengine_extension}")
target_compile_definitions(fuzz_zeroconf_records PRIVATE BOOST_LOG_DYN_LINK)
target_link_libraries(fuzz_zeroconf_records PRIVATE Qt5::Core Qt5::Network)
