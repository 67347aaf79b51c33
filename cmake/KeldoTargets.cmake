# Shared helpers for Keldo's own targets.

set(KELDO_WARNINGS -Wall -Wextra)
if(KELDO_WERROR)
  list(APPEND KELDO_WARNINGS -Werror)
endif()

# Warnings for a target of our own code.
function(keldo_target_warnings target)
  target_compile_options(${target} PRIVATE ${KELDO_WARNINGS})
endfunction()

# keldo_add_sdk_library(<name> DIRS <dir>... [FILES <file>...] [EXCLUDE <dir or file>...]
#                       [LINK <target>...] [FLOOR <floor>])
# A shared SDK library made of every .cpp below the given folders of
# sdk/src/keldo ("." alone: the files directly in keldo/) and of the given
# files (a header without a source file may be given, for the floor map),
# less the excluded folders (each a library of its own) and files.
# Every symbol that it uses comes from itself or from what it links: code
# that calls into a library above it fails to link.
# FLOOR names one of the SDK's floors, given lowest first. The library map
# (global property KELDO_SDK_LIBRARY_MAP, written out for tests/sdk/floors)
# records every SDK library, a floor or one beside the floors, with its
# folders, files and exclusions; keldo_sdk_write_library_map adds what each
# links, so that the floors test knows which headers each file may include.
function(keldo_add_sdk_library name)
  cmake_parse_arguments(ARG "" "FLOOR" "DIRS;FILES;LINK;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(dir STREQUAL ".")
      file(GLOB found CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/*.cpp")
    else()
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${KELDO_SDK_SRC}/keldo/${dir}/*.cpp")
    endif()
    list(APPEND sources ${found})
  endforeach()
  foreach(f IN LISTS ARG_FILES)
    list(APPEND sources "${KELDO_SDK_SRC}/keldo/${f}")
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    if(ex MATCHES "\\.(cpp|h)$")
      list(FILTER sources EXCLUDE REGEX "/keldo/${ex}$")
    else()
      list(FILTER sources EXCLUDE REGEX "/keldo/${ex}/")
    endif()
  endforeach()
  add_library(${name} SHARED ${sources})
  # Calls inside the library need not go through its symbol table: nobody
  # replaces its functions, and so the compiler may inline them.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>)
  # The linker does the same for calls between its files, and for the inline
  # and template functions that it holds a copy of: they call straight into
  # the library, not through its procedure linkage table. Only functions are
  # bound so; objects (a function's static, a singleton) stay one per process.
  target_link_options(${name} PRIVATE LINKER:--no-undefined LINKER:-Bsymbolic-functions)
  target_include_directories(${name} PUBLIC "${KELDO_SDK_SRC}")
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  keldo_target_warnings(${name})
  set(entries)
  if(ARG_FLOOR)
    get_property(rank GLOBAL PROPERTY KELDO_SDK_FLOOR_COUNT)
    if(NOT rank)
      set(rank 0)
    endif()
    math(EXPR next "${rank} + 1")
    set_property(GLOBAL PROPERTY KELDO_SDK_FLOOR_COUNT ${next})
    list(APPEND entries "floor ${name} ${rank} ${ARG_FLOOR}")
  endif()
  foreach(dir IN LISTS ARG_DIRS)
    if(dir STREQUAL ".")
      list(APPEND entries "root ${name} .")
    else()
      list(APPEND entries "dir ${name} ${dir}")
    endif()
  endforeach()
  foreach(f IN LISTS ARG_FILES)
    list(APPEND entries "file ${name} ${f}")
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    if(NOT ex MATCHES "\\.(cpp|h)$")
      list(APPEND entries "not ${name} ${ex}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KELDO_SDK_LIBRARY_MAP ${entries})
  set_property(GLOBAL APPEND PROPERTY KELDO_SDK_LIBRARIES ${name})
endfunction()

# _keldo_sdk_libraries_linked(<out> <item>...): the SDK libraries that the
# given link items name, through aliases and interface libraries.
function(_keldo_sdk_libraries_linked out)
  get_property(libraries GLOBAL PROPERTY KELDO_SDK_LIBRARIES)
  set(found)
  foreach(item IN LISTS ARGN)
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST libraries)
      list(APPEND found "${item}")
      continue()
    endif()
    get_target_property(type "${item}" TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(inner "${item}" INTERFACE_LINK_LIBRARIES)
      if(inner)
        _keldo_sdk_libraries_linked(more ${inner})
        list(APPEND found ${more})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# keldo_sdk_write_library_map(<file>): the library map, one entry a line, and
# a line "link <library> <library>" for each SDK library that one links
# directly, as the target finally links it (call it once every SDK library
# is defined).
function(keldo_sdk_write_library_map file)
  get_property(entries GLOBAL PROPERTY KELDO_SDK_LIBRARY_MAP)
  get_property(libraries GLOBAL PROPERTY KELDO_SDK_LIBRARIES)
  foreach(library IN LISTS libraries)
    get_target_property(links ${library} LINK_LIBRARIES)
    _keldo_sdk_libraries_linked(linked ${links})
    foreach(other IN LISTS linked)
      list(APPEND entries "link ${library} ${other}")
    endforeach()
  endforeach()
  list(JOIN entries "\n" text)
  file(CONFIGURE OUTPUT "${file}" CONTENT "${text}\n")
endfunction()

# keldo_add_component_plugin(<name> SOURCES <file>... [LINK <target>...]
#                            [OUTPUT_DIRECTORY <dir>]
#                            [BACKEND_SOURCES <file>... [BACKEND_LINK <target>...]])
# Builds keldo_plugins/keldo_cmp_plg_<name>.so with hidden visibility (test
# fixtures give another folder). With BACKEND_SOURCES, the component code and
# the large libraries it needs go into keldo_cmp_plg_<name>.backend beside it,
# which the plugin opens when its first component or discoverer is made
# (keldo/cmp/plg/plugin_backend_export.h).
function(keldo_add_component_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LINK;BACKEND_SOURCES;BACKEND_LINK" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${KELDO_PLUGIN_DIR}")
  endif()
  set(target keldo_cmp_plg_${name})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # GCC's unique symbols (function-local statics of headers that export
  # themselves, such as Boost.System's) would keep the library loaded for
  # good; the host unloads a plugin when its last object is gone.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_libraries(${target} PRIVATE keldo::sdk ${ARG_LINK})
  keldo_target_warnings(${target})
  if(ARG_BACKEND_SOURCES)
    # Opened once and kept until the process ends.
    set(backend ${target}_backend)
    add_library(${backend} MODULE ${ARG_BACKEND_SOURCES})
    set_target_properties(${backend} PROPERTIES
      PREFIX "" OUTPUT_NAME ${target} SUFFIX ".backend"
      LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}"
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${backend} PRIVATE keldo::sdk ${ARG_LINK} ${ARG_BACKEND_LINK})
    keldo_target_warnings(${backend})
    add_dependencies(${target} ${backend})
  endif()
endfunction()

# keldo_add_extension(<name> SOURCES <file>... [LINK <target>...])
# Builds extensions/<name>/keldo_xtn_<name>.so next to its settings file.
function(keldo_add_extension name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  set(target keldo_xtn_${name})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY "${KELDO_EXTENSION_DIR}/${name}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE keldo::sdk ${ARG_LINK})
  keldo_target_warnings(${target})
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/extension_settings.json")
    configure_file(extension_settings.json
      "${KELDO_EXTENSION_DIR}/${name}/extension_settings.json" COPYONLY)
  endif()
endfunction()

# keldo_reuse_precompiled_headers(<target>): the target's sources are compiled
# with the test programs' precompiled headers (tests/CMakeLists.txt), with the
# flags that these were made with.
set(KELDO_TEST_PRECOMPILED_HEADERS_FLAGS -fPIC -pthread)
function(keldo_reuse_precompiled_headers target)
  if(NOT KELDO_PRECOMPILE_TEST_HEADERS)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM keldo_test_precompiled_headers)
  target_compile_options(${target} PRIVATE ${KELDO_TEST_PRECOMPILED_HEADERS_FLAGS})
  # GCC 12 reports -Wmaybe-uninitialized inside the system headers that come
  # from a precompiled header (Boost.Function's copies inlined into a test),
  # which it does not when the same headers are parsed.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  if(KELDO_PCH_COMPILER_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${KELDO_PCH_COMPILER_LAUNCHER}")
  endif()
endfunction()

# keldo_add_test(<name> SOURCES <file>... [LINK <target>...] [LABELS <label>...]
#                [RESOURCE_LOCK <name>] [TIMEOUT <seconds>])
# A GoogleTest program registered with CTest, one CTest entry per test case
# (LABELS, such as "slow", go on every entry of the program; without them the
# program's name does). Entries of programs that share a RESOURCE_LOCK never
# run at the same time (programs that encode several live video streams each,
# which starve one another on a loaded machine). TIMEOUT gives the program's
# cases a time-out of their own, for cases that wait minutes by design.
# The GUI's tests use keldo_add_qt_test and keldo_add_qml_test (KeldoQt.cmake).
function(keldo_add_test name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${name} PRIVATE keldo::sdk keldo_test_support GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LINK})
  keldo_target_warnings(${name})
  keldo_reuse_precompiled_headers(${name})
  # One label only: the test discovery flattens a list into stray arguments.
  set(labels LABELS ${name})
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  set(properties)
  if(ARG_RESOURCE_LOCK)
    set(properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KELDO_TEST_BIN=${KELDO_OUTPUT_DIR}" ${labels} ${properties})
endfunction()
