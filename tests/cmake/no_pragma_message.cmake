# Compiles SOURCE (syntax only) with COMPILER and the DEFINITIONS (a list of
# -D options); fails when the compiler prints a pragma message or an error.
execute_process(COMMAND "${COMPILER}" -std=c++17 -fsyntax-only ${DEFINITIONS} "${SOURCE}"
  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the compiler failed:\n${errors}")
endif()
if("${errors}${output}" MATCHES "pragma message")
  message(FATAL_ERROR "the compiler printed a pragma message:\n${errors}")
endif()
