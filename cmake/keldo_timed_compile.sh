#!/bin/sh
# Compiler launcher that adds each compile's wall time in milliseconds to a
# file (the first argument), so that a target can report how long its sources
# took to compile.
log=$1
shift
start=$(date +%s%N)
"$@"
status=$?
echo $(( ($(date +%s%N) - start) / 1000000 )) >>"$log"
exit $status
