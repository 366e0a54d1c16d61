#!/usr/bin/env bash
# The real program used from outside as a person uses it: on a private X server, with a private JACK
# server (dummy backend) as its audio device and a fresh home folder. Clicks and keys go through
# xdotool; every screen is photographed into PNGs and read back with OCR, so the test checks what a
# person would read and clicks words where a person would see them.
#
#   app_end_to_end_test.sh <vesk-rack-app> <folder of the test plug-ins> <output folder>
#
# Everything it starts, it stops. Screenshots stay in <output folder>/shots.
set -u

app=$1
plugins=$2
out=$3

rm -rf "$out"
mkdir -p "$out/shots" "$out/home" "$out/config" "$out/run"
chmod 700 "$out/run"
shots=$out/shots

xvfb_pid=""
jack_pid=""
app_pid=""
failures=0

stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop "$app_pid"
    stop "$jack_pid"
    stop "$xvfb_pid"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

# ---------------------------------------------------------------------------------------------
# The X server: a display number of its own, 1280 x 800. Not the first free one: JUCE programs
# without a DISPLAY (the headless tests running beside this one) talk to ":0".
display=""
for n in $(seq 150 250); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp 2>"$out/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
done
[ -n "$display" ] || { echo "Xvfb did not start"; cat "$out/xvfb.log"; exit 1; }
export DISPLAY=$display

export HOME=$out/home
export XDG_CONFIG_HOME=$out/config
export XDG_RUNTIME_DIR=$out/run
export VESK_REFRESH_VST3_PATH=$plugins

window=""
scale=3

# Starts the program, logging into $1, and waits for its window.
start_app() {
    "$app" >"$1" 2>&1 &
    app_pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dalvo Rack$' | head -n1)
    [ -n "$window" ] || { echo "no window appeared"; cat "$1"; exit 1; }
    # The pointer rests inside the window, as a person's hand would, so key presses go to it.
    xdotool mousemove --window "$window" 600 400
    sleep 1
}

# Ends the program as a system quit request does and checks that it ended well.
quit_app() {
    kill -INT "$app_pid"
    local code=""
    for _ in $(seq 100); do
        if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; code=$?; break; fi
        sleep 0.1
    done
    check "the program quits cleanly (exit code ${code:-none})" [ "$code" = 0 ]
    check "the program leaves no child process" [ -z "$(pgrep -P "$app_pid" 2>/dev/null)" ]
    app_pid=""
}

geometry() {
    xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'
}

# shot NAME: the window into shots/NAME.png, and its words (read by OCR) into shots/NAME.tsv.
shot() {
    sleep 0.6 # let a repaint that follows a click reach the screen
    import -window "$window" "$shots/$1.png"
    convert "$shots/$1.png" -resize $((scale * 100))% -colorspace Gray -negate "$out/ocr.png"
    # One thread: tesseract's OpenMP threads crawl on a busy machine (a minute a page instead of one second).
    OMP_THREAD_LIMIT=1 tesseract "$out/ocr.png" "$shots/$1" --psm 11 tsv >/dev/null 2>&1
    awk -F'\t' 'NR > 1 && $12 != "" { printf "%s ", $12 }' "$shots/$1.tsv" >"$shots/$1.txt"
}

# shows NAME "words": the screenshot's text holds these words in this order.
shows() {
    local words
    words=$(echo "$2" | sed 's/ /[^ ]* [^ ]*/g')
    grep -qi -- "$words" "$shots/$1.txt"
}

# click_word NAME WORD [NTH]: a click on the NTH (default first) place where the screenshot shows WORD,
# written exactly so.
click_word() {
    local spot
    spot=$(awk -F'\t' -v word="$2" -v nth="${3:-1}" -v scale=$scale '
        NR > 1 && $12 == word && ++seen == nth {
            printf "%d %d", ($7 + $9 / 2) / scale, ($8 + $10 / 2) / scale; exit }' "$shots/$1.tsv")
    [ -n "$spot" ] || { fail "no \"$2\" to click on $1"; return 1; }
    # shellcheck disable=SC2086
    xdotool mousemove --window "$window" $spot click 1
}

key() {
    xdotool key --window "$window" --clearmodifiers "$1"
    sleep 0.5
}

# wait_shows NAME "words" [SECONDS]: photographs the window as NAME until it shows the words (or the
# time is up), so a slow machine gets the time it needs and a quick one waits no longer than needed.
wait_shows() {
    local until=$((SECONDS + ${3:-20}))
    while :; do
        shot "$1"
        shows "$1" "$2" && return 0
        [ "$SECONDS" -lt "$until" ] || return 1
    done
}

# wait_for SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds or time is up.
wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.1
    done
}

# rail LABEL: a click on the mode rail's button. The rail stands still at the window's left edge; its
# small labels are read badly by OCR over some screens, so the buttons are found by their place.
rail() {
    local row
    case $1 in
        Perform) row=0 ;; Browse) row=1 ;; Edit) row=2 ;; Setup) row=3 ;; Set) row=4 ;;
        *) fail "no rail button $1"; return 1 ;;
    esac
    xdotool mousemove --window "$window" 39 $((45 + row * 62)) click 1
}

# value_below NAME WORD: the number shown closest below the label WORD (a knob's value box).
value_below() {
    awk -F'\t' -v word="$2" '
        NR > 1 && $12 == word && !found { x = $7 + $9 / 2; y = $8 + $10; found = 1 }
        NR > 1 { cx[NR] = $7 + $9 / 2; cy[NR] = $8; text[NR] = $12 }
        END {
            if (!found) exit
            for (i in text)
                if (text[i] ~ /^[0-9]+\.[0-9]+$/ && cy[i] > y && (cx[i] - x) ^ 2 < 2500 && (best == "" || cy[i] < cy[best]))
                    best = i
            if (best != "") print text[best]
        }' "$shots/$1.tsv"
}

rebuilds() {
    grep -c "Vesk Rack: multi-track graph rebuilt" "$out/app.log"
}

# drag_down NAME WORD PIXELS: presses below the label WORD (on its knob) and drags down by PIXELS.
drag_down() {
    local spot x y
    spot=$(awk -F'\t' -v word="$2" -v scale=$scale '
        NR > 1 && $12 == word { printf "%d %d", ($7 + $9 / 2) / scale, ($8 + $10) / scale + 30; exit }' "$shots/$1.tsv")
    [ -n "$spot" ] || { fail "no \"$2\" knob on $1"; return 1; }
    read -r x y <<<"$spot"
    xdotool mousemove --window "$window" "$x" "$y" mousedown 1
    for step in $(seq 1 "$3"); do
        xdotool mousemove --window "$window" "$x" $((y + step))
    done
    xdotool mouseup 1
    sleep 0.3
}

# ---------------------------------------------------------------------------------------------
echo "== without any audio or MIDI device"
# An ALSA without cards and a JACK server name that nobody runs: the machine has no audio device.
: >"$out/empty-alsa.conf"
ALSA_CONFIG_PATH=$out/empty-alsa.conf JACK_DEFAULT_SERVER=vesk-nobody-$$ start_app "$out/no-devices.log"
shot no-devices-setup
check "the window opens without devices" [ -n "$window" ]
check "the log says there is no audio device" grep -q "Vesk Rack: no audio output device is open" "$out/no-devices.log"
check "the log says there is no MIDI input" grep -q "Vesk Rack: no MIDI input devices found" "$out/no-devices.log"
check "the setup screen names the missing outputs" shows no-devices-setup "No audio outputs found"
quit_app

# ---------------------------------------------------------------------------------------------
echo "== with a JACK server"
jack_name=vesk-e2e-$$
jackd -n "$jack_name" --no-realtime -d dummy -r 44100 -p 512 >"$out/jackd.log" 2>&1 &
jack_pid=$!
export JACK_DEFAULT_SERVER=$jack_name
timeout 20 jack_wait -s "$jack_name" -w >/dev/null 2>&1 || { echo "jackd did not start"; cat "$out/jackd.log"; exit 1; }

start_app "$out/app.log"
check "the window is 1100 x 680" [ "$(geometry)" = "1100x680" ]
check "the window is titled Dalvo Rack" [ "$(xdotool getwindowname "$window")" = "Dalvo Rack" ]
check "an audio device is open" bash -c "! grep -q 'no audio output device' '$out/app.log'"

shot setup-first-start
check "a fresh home opens on Setup" shows setup-first-start "Setup"
check "the first refresh is offered" shows setup-first-start "Run First Refresh"
check "the library is said to be unbuilt" shows setup-first-start "Library not built yet"

# The keys work from the start, before any click.
key F11
check "F11 fills the screen" [ "$(geometry)" = "1280x800" ]
shot full-screen
key F11
check "F11 again returns to the window" [ "$(geometry)" = "1100x680" ]
key Escape
check "Escape (a panic) keeps the program running" kill -0 "$app_pid"
key ctrl+shift+s
check "Ctrl+Shift+S does nothing" bash -c "! xdotool search --onlyvisible --name '^Save set as\$' >/dev/null"
key ctrl+s
save_as=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save set as$' | head -n1)
check "Ctrl+S before any save opens the save-as chooser" [ -n "$save_as" ]
if [ -n "$save_as" ]; then
    import -window "$save_as" "$shots/save-as-chooser.png"
    xdotool key --window "$save_as" Escape
    sleep 0.5
fi
check "Escape cancels the chooser" bash -c "! xdotool search --onlyvisible --name '^Save set as\$' >/dev/null"
check "a cancelled save writes no set" bash -c "[ -z \"\$(ls -A '$HOME/VeskLibrary/sets' 2>/dev/null)\" ]"

echo "-- the first refresh"
click_word setup-first-start "Run"
ready=""
for _ in $(seq 600); do
    if [ -f "$HOME/VeskLibrary/index/browser-index.json" ] && [ -z "$(pgrep -P "$app_pid")" ]; then
        ready=yes
        break
    fi
    sleep 0.1
done
check "the refresh tool ran and ended" [ -n "$ready" ]
shot setup-ready
check "the library is Ready" shows setup-ready "Status: Ready"
check "the first-refresh button became Full Refresh" shows setup-ready "Full Refresh"
check "the tool's output is shown" shows setup-ready "plugin"
check "the plug-in index holds Test Synth" grep -q '"Test Synth"' "$HOME/VeskLibrary/index/plugin-index.json"
check "the plug-in index holds Test Fx" grep -q '"Test Fx"' "$HOME/VeskLibrary/index/plugin-index.json"

echo "-- browse"
click_word setup-ready "Browse"
shot browse-presets
check "Browse opens on the presets" shows browse-presets "Presets"
click_word browse-presets "Plugins"
shot browse-plugins
check "the plug-in browser shows Test Synth" shows browse-plugins "Test Synth"
check "the plug-in browser shows Test Fx" shows browse-plugins "Test Fx"
click_word browse-plugins "Synth"
for _ in $(seq 50); do grep -q "Vesk Rack: multi-track graph rebuilt" "$out/app.log" && break; sleep 0.1; done
check "a tap on a plug-in card loads it" grep -q "Vesk Rack: multi-track graph rebuilt" "$out/app.log"

echo "-- perform"
shot perform
check "the load opens Perform with Test Synth as the voice" shows perform "Test Synth"
key F11
check "keys still work after clicks" [ "$(geometry)" = "1280x800" ]
key F11

echo "-- Test Fx into the chain"
rail Browse
wait_shows browse-again "Plugins"
click_word browse-again "Plugins"
wait_shows browse-fx "Test Fx"
before=$(rebuilds)
click_word browse-fx "Fx"
wait_for 20 bash -c "[ \$(grep -c 'Vesk Rack: multi-track graph rebuilt' '$out/app.log') -gt $before ]"
check "a tap on the Test Fx card loads it" [ "$(rebuilds)" -gt "$before" ]
check "the rack shows Test Synth and Test Fx" wait_shows rack "Test Fx"
check "Test Synth is still the voice" shows rack "Test Synth"

echo "-- the test note"
xdotool mousemove --window "$window" 39 505 click 1
sleep 2.5 # the note and its release after two seconds

echo "-- a knob turned on the edit screen"
rail Edit
check "the edit screen shows Test Fx's knobs" wait_shows edit "Gain"
drag_down edit "Gain" 60
shot edit-turned
gain_shown=$(value_below edit-turned Gain)
check "the turned Gain knob shows a value below 1 (${gain_shown:-none})" \
    python3 -c "import sys; sys.exit(not float('${gain_shown:-9}') < 0.99)"

quit_app

echo "screenshots: $shots"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the program's log:"
    cat "$out/app.log"
    exit 1
fi
echo "all checks passed"
