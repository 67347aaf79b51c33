# The factory default credentials of components (device log-ins, the
# Socket.IO channel, the legacy database): one build setting, compiled into
# one generated header that only keldo::auth::default_credentials reads.
# They are initial property values that users overwrite, never logged.
set(KELDO_DEFAULT_DEVICE_USER "admin" CACHE STRING "Default user name of device components")
set(KELDO_DEFAULT_DEVICE_PASSWORD "7390" CACHE STRING "Default password of device components")
set(KELDO_DEFAULT_SOCKETIO_CHANNEL "vorel63" CACHE STRING "Default Socket.IO channel")
set(KELDO_DEFAULT_DATABASE_USER "postgres" CACHE STRING "Default user name of the legacy database")
set(KELDO_DEFAULT_DATABASE_PASSWORD "tamiz482" CACHE STRING "Default password of the legacy database")

# Writes the header to <output>; the values become raw string literals.
function(keldo_write_default_credentials output)
  foreach(name DEVICE_USER DEVICE_PASSWORD SOCKETIO_CHANNEL DATABASE_USER DATABASE_PASSWORD)
    string(FIND "${KELDO_DEFAULT_${name}}" ")keldo\"" end)
    if(NOT end EQUAL -1)
      message(FATAL_ERROR "KELDO_DEFAULT_${name} must not contain )keldo\"")
    endif()
  endforeach()
  configure_file("${KELDO_DEFAULT_CREDENTIALS_TEMPLATE}" "${output}" @ONLY)
endfunction()
set(KELDO_DEFAULT_CREDENTIALS_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/default_credentials_values.h.in")
