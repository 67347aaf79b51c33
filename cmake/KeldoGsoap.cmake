# gSOAP bindings: Debian's soapcpp2 turns an interface header of our own into
# serializers, service classes and client proxies at build time.

find_program(KELDO_SOAPCPP2 soapcpp2 REQUIRED)
pkg_check_modules(KELDO_GSOAP REQUIRED IMPORTED_TARGET gsoapssl++)
set(KELDO_GSOAP_SHARE "/usr/share/gsoap" CACHE PATH "gSOAP's share folder (imports, custom serializers, plugins)")

# keldo_gsoap_generate(<out_var> HEADER <file> OUTPUT_DIR <dir>
#                      SERVICES <name>... [NAMESPACE <c++ namespace>])
# Runs soapcpp2 on HEADER (reran when any interface header beside it
# changes) and sets <out_var> to the generated sources: the serializers, one
# service and one proxy class per SERVICES entry, and the namespace table of
# the run (written once, from the first service's table). A second run for
# other bindings uses its own NAMESPACE and OUTPUT_DIR, so that no gSOAP
# symbol exists twice in a process.
function(keldo_gsoap_generate out_var)
  cmake_parse_arguments(ARG "" "HEADER;OUTPUT_DIR;NAMESPACE" "SERVICES" ${ARGN})
  get_filename_component(interface_dir "${ARG_HEADER}" DIRECTORY)
  file(GLOB interface_headers CONFIGURE_DEPENDS "${interface_dir}/*.h")
  set(prefix soap)
  set(ns_option)
  if(ARG_NAMESPACE)
    set(prefix ${ARG_NAMESPACE})
    set(ns_option -q${ARG_NAMESPACE})
  endif()
  set(sources "${ARG_OUTPUT_DIR}/${prefix}C.cpp")
  set(outputs ${sources} "${ARG_OUTPUT_DIR}/${prefix}H.h" "${ARG_OUTPUT_DIR}/${prefix}Stub.h")
  foreach(s IN LISTS ARG_SERVICES)
    foreach(kind Service Proxy)
      list(APPEND sources "${ARG_OUTPUT_DIR}/${prefix}${s}${kind}.cpp")
      list(APPEND outputs "${ARG_OUTPUT_DIR}/${prefix}${s}${kind}.cpp" "${ARG_OUTPUT_DIR}/${prefix}${s}${kind}.h")
    endforeach()
  endforeach()
  list(GET ARG_SERVICES 0 first)
  set(table "${ARG_OUTPUT_DIR}/${prefix}_namespaces.cpp")
  list(APPEND sources "${table}")
  list(APPEND outputs "${table}")
  # -j: service and proxy classes sharing one context; -2: SOAP 1.2;
  # -x, -w: no sample messages, WSDL or schema files; -L: no client/server
  # libraries.
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_OUTPUT_DIR}"
    COMMAND sh -c "\"$0\" \"$@\" >\"${ARG_OUTPUT_DIR}/soapcpp2.log\" 2>&1 || { cat \"${ARG_OUTPUT_DIR}/soapcpp2.log\"; exit 1; }"
            ${KELDO_SOAPCPP2} -j -2 -x -w -L ${ns_option} -d "${ARG_OUTPUT_DIR}"
            "-I${interface_dir}:${KELDO_GSOAP_SHARE}/import:${KELDO_GSOAP_SHARE}" "${ARG_HEADER}"
    COMMAND ${CMAKE_COMMAND} -E copy "${ARG_OUTPUT_DIR}/${first}.nsmap" "${table}"
    DEPENDS ${interface_headers}
    COMMENT "soapcpp2 ${ARG_HEADER}" VERBATIM)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# npm peers of the tests (scripts/install-deps installs them there, pinned).
if(DEFINED ENV{KELDO_NPM_PEERS_DIR})
  set(keldo_default_npm_peers_dir "$ENV{KELDO_NPM_PEERS_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(keldo_default_npm_peers_dir "$ENV{XDG_CACHE_HOME}/keldo/npm-peers")
else()
  set(keldo_default_npm_peers_dir "$ENV{HOME}/.cache/keldo/npm-peers")
endif()
set(KELDO_NPM_PEERS_DIR "${keldo_default_npm_peers_dir}" CACHE PATH
  "Folder with the node_modules of the tests' npm peers (scripts/install-deps)")
