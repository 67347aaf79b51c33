# keldo_add_proto_library(<name> ROOT <dir> DIRS <subdir>...)
# Generates C++ for every .proto below ROOT/<subdir> (imports relative to ROOT)
# and builds one shared library from it, so that each descriptor exists once
# per process whatever loads it.
function(keldo_add_proto_library name)
  cmake_parse_arguments(ARG "" "ROOT" "DIRS" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/gen")
  set(protos)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${ARG_ROOT}/${dir}/*.proto")
    list(APPEND protos ${found})
  endforeach()
  list(SORT protos)
  set(sources)
  foreach(proto IN LISTS protos)
    file(RELATIVE_PATH rel "${ARG_ROOT}" "${proto}")
    string(REGEX REPLACE "\\.proto$" "" base "${rel}")
    set(cc "${out}/${base}.pb.cc")
    set(h "${out}/${base}.pb.h")
    add_custom_command(OUTPUT "${cc}" "${h}"
      COMMAND protobuf::protoc --cpp_out=${out} -I "${ARG_ROOT}" "${proto}"
      DEPENDS "${proto}" ${protos} protobuf::protoc
      COMMENT "protoc ${rel}" VERBATIM)
    list(APPEND sources "${cc}")
  endforeach()
  if(NOT sources)
    file(WRITE "${out}/${name}_empty.cc" "// no schemas yet\n")
    set(sources "${out}/${name}_empty.cc")
  endif()
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC "${out}")
  target_link_libraries(${name} PUBLIC protobuf::libprotobuf)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  # Generated code is not ours to warn about.
  target_compile_options(${name} PRIVATE -w)
  # Its schemas go into protobuf's process-wide pool, which keeps them for
  # good: once loaded, the library stays loaded, so that a plugin unloaded
  # and loaded again does not register them a second time (protobuf throws
  # then, out of the library's constructors and so out of the dynamic loader,
  # which stays locked and hangs every later load of the process).
  target_link_options(${name} PRIVATE "LINKER:-z,nodelete")
  set(${name}_PROTOS "${protos}" PARENT_SCOPE)
endfunction()
