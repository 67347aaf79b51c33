keldo_add_fuzzer(mdns_message SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/mdns_message_fuzz.cpp"
  SDK ext/qmdnsengine/dns_message.cpp)
