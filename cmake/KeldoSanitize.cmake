# Sanitizer builds: -DKELDO_SANITIZE=address,undefined or -DKELDO_SANITIZE=thread
# instruments every target of the build. Use a build folder of its own and the
# Sanitize build type (-O1, line tables only: reports name files and lines
# without the debug-info bulk of RelWithDebInfo).
#
# Every executable runs through `env` with the sanitizers' options (also when
# CTest lists a test program's cases at build time), and the programs a test
# starts inherit them. Reports are written to <build>/sanitizer-reports/
# (<tool>.<program>.<pid>) rather than to the terminal, so that a fault in a
# service started by a test is not lost with the test's temporary folder;
# scripts/test prints them and fails when there is one.

set(KELDO_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, address,undefined or thread")
set_property(CACHE KELDO_SANITIZE PROPERTY STRINGS "" "address,undefined" "address" "undefined" "thread")

# project() leaves an empty cache entry for a build type it does not know;
# an entry someone filled in is kept.
foreach(lang C CXX)
  if(NOT CMAKE_${lang}_FLAGS_SANITIZE)
    set(CMAKE_${lang}_FLAGS_SANITIZE "-O1 -g1 -DNDEBUG" CACHE STRING "${lang} flags of the Sanitize build type" FORCE)
  endif()
endforeach()
mark_as_advanced(CMAKE_C_FLAGS_SANITIZE CMAKE_CXX_FLAGS_SANITIZE)

if(KELDO_SANITIZE)
  string(REPLACE "," ";" keldo_sanitizers "${KELDO_SANITIZE}")
  foreach(s IN LISTS keldo_sanitizers)
    if(NOT s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "KELDO_SANITIZE: unknown sanitizer '${s}' (address, undefined or thread)")
    endif()
  endforeach()
  if("thread" IN_LIST keldo_sanitizers AND "address" IN_LIST keldo_sanitizers)
    message(FATAL_ERROR "KELDO_SANITIZE: thread and address cannot be combined")
  endif()

  set(keldo_sanitize_flags -fsanitize=${KELDO_SANITIZE} -fno-omit-frame-pointer)
  if("undefined" IN_LIST keldo_sanitizers)
    # Undefined behaviour ends the program like any other finding.
    list(APPEND keldo_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  if("address" IN_LIST keldo_sanitizers AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's address instrumentation makes its flow analysis see std::regex's
    # automaton states (libstdc++) as maybe uninitialized; the normal build
    # keeps the warning.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  if("thread" IN_LIST keldo_sanitizers)
    # Boost.Asio's handler calls put a fence around the handler; GCC warns that
    # ThreadSanitizer does not model fences. The ordering that matters there is
    # given by the scheduler's mutex, which it does see.
    add_compile_options(-Wno-tsan)
  endif()
  add_compile_options(${keldo_sanitize_flags})
  add_link_options(${keldo_sanitize_flags})

  set(KELDO_SANITIZER_REPORTS "${CMAKE_BINARY_DIR}/sanitizer-reports")
  file(MAKE_DIRECTORY "${KELDO_SANITIZER_REPORTS}")
  set(supp "${CMAKE_SOURCE_DIR}/cmake/sanitizer")
  set(reports "${KELDO_SANITIZER_REPORTS}")
  # intercept_tls_get_addr=0: the run-time's __tls_get_addr hook (GCC 12's
  # and clang 14's) guesses where a module's dynamic TLS block starts and how
  # big it is; a block that glibc's malloc places 16 bytes into a page is
  # taken for glibc 2.19's layout, and the 16 bytes before it (the
  # allocator's own chunk header) are read as its start and size. The leak
  # check then scans that range and its tracer dies ("Tracer caught signal
  # 11"), so no leak report can be had. Any program that loads a module with
  # thread-local variables after it started (a plugin) can hit it.
  # Without the hook the blocks are still scanned: glibc allocates them with
  # malloc and they are reached through each thread's vector of them.
  set(KELDO_ASAN_OPTIONS
    "log_path=${reports}/asan:log_exe_name=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0")
  # Debian's programs that load our instrumented GStreamer plugins (GStreamer's
  # plugin scanner, gst-launch-1.0 started by a test) need the sanitizers'
  # run-time libraries loaded before anything else: the scanner runs through a
  # wrapper that preloads them, and tests find them in KELDO_SANITIZER_PRELOAD.
  # Leaks in those programs are Debian's, so their leak check is off.
  set(keldo_runtimes)
  foreach(s IN LISTS keldo_sanitizers)
    set(runtime "lib${s}.so")
    string(REPLACE "address" "asan" runtime "${runtime}")
    string(REPLACE "undefined" "ubsan" runtime "${runtime}")
    string(REPLACE "thread" "tsan" runtime "${runtime}")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND keldo_runtimes "${runtime_path}")
  endforeach()
  string(REPLACE ";" ":" KELDO_SANITIZER_PRELOAD "${keldo_runtimes}")
  execute_process(COMMAND pkg-config --variable=pluginscannerdir gstreamer-1.0
                  OUTPUT_VARIABLE scanner_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(scanner "${CMAKE_BINARY_DIR}/gst-plugin-scanner")
  file(WRITE "${scanner}" "#!/bin/sh\n"
    "LD_PRELOAD='${KELDO_SANITIZER_PRELOAD}' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
    "exec '${scanner_dir}/gst-plugin-scanner' \"$@\"\n")
  file(CHMOD "${scanner}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(keldo_sanitizer_env
    "GST_PLUGIN_SCANNER=${scanner}"
    "KELDO_SANITIZER_PRELOAD=${KELDO_SANITIZER_PRELOAD}"
    "ASAN_OPTIONS=${KELDO_ASAN_OPTIONS}"
    "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=log_path=${reports}/ubsan:log_exe_name=1:print_stacktrace=1:suppressions=${supp}/ubsan.supp"
    "TSAN_OPTIONS=log_path=${reports}/tsan:log_exe_name=1:second_deadlock_stack=1:suppressions=${supp}/tsan.supp:print_suppressions=0")
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${keldo_sanitizer_env})
  message(STATUS "Sanitizers: ${KELDO_SANITIZE}; reports in ${KELDO_SANITIZER_REPORTS}")
endif()
