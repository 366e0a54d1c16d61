#!/usr/bin/env bash
# Runs a test program on the current display, or on a private virtual one when there is none.
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
# -noreset: a display whose last client leaves resets and forgets the atoms a test made (the close
# protocol a window manager would have made), and a program started after that never learns of a close.
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$@"
