# Writes the build information header from the source tree's version control:
#   cmake -DSOURCE_DIR=<tree> -DTEMPLATE=<build_values.h.in> -DOUTPUT=<header>
#         -DFALLBACK_SECONDS=<seconds since 1970> -P KeldoBuildInfoWrite.cmake
# Run at configure time and again at every build, so that the branch, commit
# id and commit time are those of the tree being built. The header is
# rewritten only when its text changes, so an unchanged tree rebuilds
# nothing. Without git the fallback time (the configure time) stands in, so
# that the SDK version is always valid.
find_package(Git QUIET)
set(KELDO_BUILD_BRANCH "unknown")
set(KELDO_BUILD_COMMIT_ID "0000000000000000000000000000000000000000")
set(KELDO_BUILD_COMMIT_SECONDS "${FALLBACK_SECONDS}")
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE id
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND id)
    set(KELDO_BUILD_COMMIT_ID "${id}")
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE t
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(t)
      set(KELDO_BUILD_COMMIT_SECONDS "${t}")
    endif()
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --abbrev-ref HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE b
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND b)
    set(KELDO_BUILD_BRANCH "${b}")
  endif()
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
