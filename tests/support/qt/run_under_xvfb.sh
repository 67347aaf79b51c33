#!/bin/sh
# Runs a Qt test on a virtual X display of its own (xcb, Mesa's software
# OpenGL), so that it shows real windows whose pictures it can take. The X
# server picks a free display itself (-displayfd), so tests may run side by
# side. Listing the tests needs no display.
for argument in "$@"; do
  case "$argument" in --gtest_list_tests) exec "$@" ;; esac
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/keldo-xvfb.XXXXXX") || exit 1
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r number <"$dir/display"
if [ -z "$number" ]; then
  echo "run_under_xvfb: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  rm -rf "$dir"
  exit 1
fi
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
unset QT_QUICK_BACKEND
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit $status
