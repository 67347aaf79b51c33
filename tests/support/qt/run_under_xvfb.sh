#!/bin/sh
# Runs a Qt test on a virtual X display (xcb, Mesa's software OpenGL), so that
# it shows real windows whose pictures it can take; listing the tests needs no
# display.
for argument in "$@"; do
  case "$argument" in --gtest_list_tests) exec "$@" ;; esac
done
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
unset QT_QUICK_BACKEND
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$@"
