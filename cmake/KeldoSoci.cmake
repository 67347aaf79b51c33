# SOCI 4.0 with its SQLite 3 and PostgreSQL back-ends, and libpq: Debian
# ships no CMake package for SOCI, so the libraries are found by name. The
# back-ends are linked (their factories named in code), never loaded by name.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIBRARY soci_core REQUIRED)
find_library(SOCI_SQLITE3_LIBRARY soci_sqlite3 REQUIRED)
find_library(SOCI_POSTGRESQL_LIBRARY soci_postgresql REQUIRED)
find_package(PostgreSQL REQUIRED)
find_package(SQLite3 REQUIRED)

add_library(keldo_soci INTERFACE)
# System headers: their warnings are not ours.
target_include_directories(keldo_soci SYSTEM INTERFACE "${SOCI_INCLUDE_DIR}" ${PostgreSQL_INCLUDE_DIRS})
target_link_libraries(keldo_soci INTERFACE "${SOCI_SQLITE3_LIBRARY}" "${SOCI_POSTGRESQL_LIBRARY}"
  "${SOCI_CORE_LIBRARY}" PostgreSQL::PostgreSQL SQLite::SQLite3)
if(KELDO_SANITIZE MATCHES "undefined")
  # Debian's SOCI libraries keep the type information of their classes to
  # themselves; UBSan's vptr check in code that uses them would refer to it.
  target_compile_options(keldo_soci INTERFACE -fno-sanitize=vptr)
endif()
