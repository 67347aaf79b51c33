# The branch, commit id and commit time of the build, written into a header
# at configure time and brought up to date at every build by the target
# keldo_build_info (see KeldoBuildInfoWrite.cmake), which the SDK library
# depends on.
set(KELDO_GEN_DIR "${CMAKE_BINARY_DIR}/gen")
string(TIMESTAMP keldo_configure_seconds "%s" UTC)
set(keldo_build_info_arguments
  "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "-DTEMPLATE=${CMAKE_SOURCE_DIR}/cmake/build_values.h.in"
  "-DOUTPUT=${KELDO_GEN_DIR}/keldo/build_values.h"
  "-DFALLBACK_SECONDS=${keldo_configure_seconds}"
  -P "${CMAKE_CURRENT_LIST_DIR}/KeldoBuildInfoWrite.cmake")
execute_process(COMMAND "${CMAKE_COMMAND}" ${keldo_build_info_arguments})
add_custom_target(keldo_build_info
  COMMAND "${CMAKE_COMMAND}" ${keldo_build_info_arguments}
  BYPRODUCTS "${KELDO_GEN_DIR}/keldo/build_values.h"
  COMMENT "Build information"
  VERBATIM)
