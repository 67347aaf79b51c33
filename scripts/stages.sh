# Sourced by scripts/test and scripts/soak: the build folders, the test
# programs of the ThreadSanitizer stage, and the helpers that time a step,
# build a stage and run a suite under the sanitizers.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
build=${KELDO_BUILD_DIR:-$root/build}
asan_build=${KELDO_ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${KELDO_TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${KELDO_JOBS:-$(nproc)}
export KELDO_JOBS=$jobs

# The test programs that run under ThreadSanitizer: the threaded core.
tsan_tests=(
  keldo_test_sdk_sch keldo_test_sdk_sch_base            # scheduler engine, executor engine
  keldo_test_sdk_util_bus                               # message bus and its schedulers
  keldo_test_sdk_util_exec                              # task queue
  keldo_test_sdk_ext_bst_asio                           # thread pool (I/O service contexts)
  keldo_test_sdk_ext_bst_serial                         # serial port under the serial service
  keldo_test_sdk_run                                    # runnables
  keldo_test_sdk_net_services                           # TCP and UDP servers, written to from any thread
  keldo_test_sdk_lyr keldo_test_sdk_lyr_msg_sys         # message layer
  keldo_test_sdk_lyr_msg_system_v2 keldo_test_sdk_lyr_msg_system_v2_device_discovery
  keldo_test_sdk_lyr_msg_network_interfaces
)

timed() { # timed <label> <command...>: runs it and prints how long it took.
  local label=$1 start status=0
  shift
  start=$(date +%s)
  "$@" || status=$?
  local took=$(( $(date +%s) - start ))
  printf 'time: %-12s %3d min %02d s%s\n' "$label" $((took / 60)) $((took % 60)) \
    "$([ "$status" -eq 0 ] || echo " (failed)")"
  return "$status"
}

# seed_test_costs <folder>: a folder that has not run its tests yet gets the
# times that the cases of a second or more took (test-costs.txt, "name runs
# seconds" as CTest keeps them), so that CTest starts the long cases first
# instead of in the order of their numbers, where the last long case of a
# shared resource lock would start near the end and make the suite wait for
# it. CTest goes on from its own measures once the folder has run.
seed_test_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/scripts/test-costs.txt" "$costs"
  fi
}

# run_suite <folder> <timeout> <ctest arguments...>: runs the tests; the tests
# that failed are run once more, with half the jobs,
# and the suite fails only if one fails again. Every test that failed the
# first time is listed either way, with its output (KELDO_TEST_RETRY=0 turns
# the second run off).
run_suite() {
  local dir=$1 limit=$2
  shift 2
  seed_test_costs "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout "$limit" "$@" && return 0
  local failed=$dir/Testing/Temporary/LastTestsFailed.log
  if [ "${KELDO_TEST_RETRY:-1}" = 0 ] || [ ! -s "$failed" ]; then
    return 1
  fi
  echo "== failed on the first run ($(wc -l < "$failed") tests):"
  sed 's/^[0-9]*:/  /' "$failed"
  echo "== those tests once more"
  if ctest --test-dir "$dir" --output-on-failure -j "$(( (jobs + 1) / 2 ))" --timeout "$limit" \
      --rerun-failed "$@"; then
    echo "== every test that failed on the first run passed on the second (listed above)"
    return 0
  fi
  return 1
}

# sanitized_suite <folder> <ctest arguments...>: runs the tests and then fails
# on any report the sanitizers wrote, also from programs the tests started.
sanitized_suite() {
  local dir=$1 status=0
  shift
  rm -rf "$dir/sanitizer-reports"
  mkdir -p "$dir/sanitizer-reports"
  run_suite "$dir" 600 "$@" || status=1
  local reports=("$dir"/sanitizer-reports/*)
  if [ -e "${reports[0]}" ]; then
    for r in "${reports[@]}"; do
      echo "== sanitizer report $(basename "$r")"
      head -n 120 "$r"
    done
    echo "sanitizers: ${#reports[@]} reports in $dir/sanitizer-reports"
    status=1
  fi
  return "$status"
}

sanitize_options=(-DCMAKE_BUILD_TYPE=Sanitize -DKELDO_BUILD_BENCH=OFF)

# The ctest arguments that pick the ThreadSanitizer stage's tests. The engine
# lets deliveries nest 100 deep before it cuts a cycle, each under a read
# lock; ThreadSanitizer's deadlock detector follows at most 64 locks held by
# one thread and stops the program there.
tsan_selection=(-L "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
  -E '^Engine_test\.a_cycle_of_synchronous_connections_ends_with_a_warning$')

# The AddressSanitizer stage covers what reads outside bytes, the engine and
# the recordings: every program and test of the build but the GUI's (Qt
# widgets, QML and the scene graph) and, of the GUI's, the programs named in
# asan_gui_tests. asan_targets lists the CMake targets it builds.
asan_left_out='_gui|mwb|_qt|_qan|_qngraph|_qwt|_qtav|ext0_qt|_autogen|screenshots'
# The GUI's programs that the stage builds and runs: the GUI's handling of
# what a service sends it (the program against real services, its
# connections, the models of component lists, device rows and discovered
# systems, the events client, the icons' reader) and its stream players
# (the FFmpeg player, its media I/O, the video item over a presentation
# layer). They run offscreen, as in the main stage; their cases on a virtual
# display (the programs' xvfb entries) run in the main stage only.
asan_gui_tests=(
  keldo_test_apps_mwb_program keldo_test_apps_mwb_smg   # the program and its service connections
  keldo_test_sdk_gui_mdl keldo_test_sdk_gui_qml_events  # component lists, device rows, events
  keldo_test_sdk_gui_util                               # icons
  keldo_test_sdk_gui_icon_drawing_at_exit               # a program ending while an icon draws
  keldo_test_sdk_ext_qtav keldo_test_sdk_ext_qt_media keldo_test_sdk_gui_qml_video # players
)
asan_targets() { # asan_targets <folder>: the targets of a configured folder that the stage builds.
  { ninja -C "$1" -t targets all | sed -n 's/^\(keldo_[A-Za-z0-9_]*\): phony$/\1/p' |
      grep -vE "$asan_left_out"; printf '%s\n' "${asan_gui_tests[@]}"; } | sort -u | tr '\n' ' '
}

# Cases that time real streams and peers for a minute or more: they measure
# timing, not memory, and run once, in the main stage. The folder of 500
# recordings is a bound on the control node's answer time (2 s), which the
# sanitizers' slowdown of the scan alone exceeds.
asan_timed_cases=(
  'Rtsp_streamer_service\.a_viewer_after_stalled_viewers_gets_the_source_frames_in_stream_time'
  'Rtsp_streamer_service\.clients_that_stop_are_closed_after_the_stated_time_outs'
  'Rtsp_streamer_service\.viewers_that_never_read_leave_the_others_the_source_rate'
  'Mjpeg_streamer_service\.slow_readers_keep_their_streams_and_a_client_that_never_reads_is_closed'
  'Mjpeg_streamer_service\.clients_that_never_read_give_their_descriptors_back_after_the_write_time_out'
  'Mdns_peer\.forged_systems_that_resolved_are_forgotten_after_their_ttl'
  'Camera_example\.stop_start_and_set_pipeline_cycles_with_an_rtsp_viewer_keep_the_resident_size_level'
  'Discovery_layer\.announces_at_start_not_while_paused_and_again_after_resume'
  'Wsdd_target_service\.costly_datagrams_leave_probes_answered'
  'Scanned_folder_streams_many\.a_folder_of_500_recordings_leaves_the_control_node_answering'
)
# The ctest arguments that pick the AddressSanitizer stage's tests: the
# labelled cases, which are the cases of the programs it built (the entries
# that run a program under a virtual display or a QML test runner carry no
# label), less the timed cases.
asan_selection=(-L '.' -E "^($(IFS='|'; echo "${asan_timed_cases[*]}"))(/.*)?\$")

# build_stage <main|asan|tsan>: builds the stage's folder.
build_stage() {
  case $1 in
    main) "$root/scripts/build" ;;
    asan) env KELDO_BUILD_DIR="$asan_build" KELDO_CONFIGURE_ONLY=1 "$root/scripts/build" \
            "${sanitize_options[@]}" -DKELDO_SANITIZE=address,undefined &&
          env KELDO_BUILD_DIR="$asan_build" KELDO_BUILD_TARGETS="$(asan_targets "$asan_build")" \
            "$root/scripts/build" ;;
    tsan) env KELDO_BUILD_DIR="$tsan_build" KELDO_BUILD_TARGETS="${tsan_tests[*]}" "$root/scripts/build" \
            "${sanitize_options[@]}" -DKELDO_SANITIZE=thread ;;
    *) echo "unknown stage '$1' (main, asan, tsan)"; return 2 ;;
  esac
}
