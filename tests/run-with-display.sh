#!/usr/bin/env bash
# Runs a test program on the current display, or on a private virtual one when there is none.
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
