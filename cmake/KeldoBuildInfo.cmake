# Fixes the branch, commit id and commit time of the build at configure time.
# Without git the build date stands in, so that the SDK version is always valid.
find_package(Git QUIET)
set(KELDO_BUILD_BRANCH "unknown")
set(KELDO_BUILD_COMMIT_ID "0000000000000000000000000000000000000000")
string(TIMESTAMP KELDO_BUILD_COMMIT_SECONDS "%s" UTC)
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE id
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND id)
    set(KELDO_BUILD_COMMIT_ID "${id}")
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE t
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(t)
      set(KELDO_BUILD_COMMIT_SECONDS "${t}")
    endif()
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --abbrev-ref HEAD
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE b
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND b)
    set(KELDO_BUILD_BRANCH "${b}")
  endif()
endif()
set(KELDO_GEN_DIR "${CMAKE_BINARY_DIR}/gen")
configure_file("${CMAKE_SOURCE_DIR}/cmake/build_values.h.in"
  "${KELDO_GEN_DIR}/keldo/build_values.h" @ONLY)
