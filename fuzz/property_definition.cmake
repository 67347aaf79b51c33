keldo_add_fuzzer(property_definition SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/property_definition_fuzz.cpp"
  SDK cmp/pb/property_definition.cpp cmp/property_value_text.cpp MAIN_LIBS)
