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
    # Time to end on its own: a JACK server killed outright leaves its entry in the machine's table.
    for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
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
display_is_ours() {
    [ -e "/tmp/.X11-unix/X$1" ] && [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$xvfb_pid" ]
}

display=""
for n in $(seq 150 250); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp 2>"$out/xvfb.log" &
    xvfb_pid=$!
    # The display is ours once its lock file names our server: a run starting at the same moment may
    # have taken the number, and then its socket is there while our server is on its way out.
    for _ in $(seq 100); do
        display_is_ours "$n" && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && display_is_ours "$n"; then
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

# The whole run stays well inside CTest's time limit: a step that would wait past the budget fails
# the test at once instead of letting it run into the limit.
budget=480

out_of_time() {
    [ "$SECONDS" -ge "$budget" ] || return 1
    echo "FAIL: out of time ($budget s) in: $*"
    exit 1
}

# The program's mapped main window, once the same one is found twice a second apart: a window that
# goes again right after it appeared is not taken. Empty when none appears within 30 s or the
# program has ended.
find_window() {
    local first second
    for _ in $(seq 30); do
        first=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Dalvo Rack$' 2>/dev/null | head -n1)
        sleep 1
        if [ -n "$first" ]; then
            second=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Dalvo Rack$' 2>/dev/null | head -n1)
            if [ "$first" = "$second" ] && xdotool getwindowgeometry "$first" >/dev/null 2>&1; then
                echo "$first"
                return 0
            fi
        fi
        kill -0 "$app_pid" 2>/dev/null || return 1
    done
    return 1
}

# Starts the program, logging into $1, and waits for its window.
start_app() {
    "$app" >"$1" 2>&1 &
    app_pid=$!
    window=$(find_window)
    [ -n "$window" ] || { echo "FAIL: no window appeared"; cat "$1"; exit 1; }
    # The pointer rests inside the window, as a person's hand would.
    xdotool mousemove --window "$window" 600 400
    sleep 1
}

# The window is still there; one that the program replaced is found again (and said so), and a
# program without a window ends the test.
window_still_there() {
    xdotool getwindowname "$window" >/dev/null 2>&1 && return 0
    echo "the window $window is gone; looking for the program's window again"
    window=$(find_window)
    [ -n "$window" ] || { echo "FAIL: the program has no window any more"; exit 1; }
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

# shot NAME [WINDOW]: the main window (or another) into shots/NAME.png, and its words (read by OCR)
# into shots/NAME.tsv.
shot() {
    sleep 0.6 # let a repaint that follows a click reach the screen
    [ -n "${2:-}" ] || window_still_there
    # A time limit on every photograph: import holds the whole display while it reads a window.
    timeout 30 import -window "${2:-$window}" "$shots/$1.png"
    read_words "$1" new -negate
}

# read_words NAME new|more FILTER...: OCR of shots/NAME.png after the filters (on a grey, enlarged
# copy): the words and their places go into shots/NAME.tsv and .txt, in place of the old ones (new)
# or after them (more).
read_words() {
    local name=$1 mode=$2
    shift 2
    convert "$shots/$name.png" -resize $((scale * 100))% -colorspace Gray "$@" "$out/ocr.png"
    # One thread: tesseract's OpenMP threads crawl on a busy machine (a minute a page instead of one second).
    OMP_THREAD_LIMIT=1 tesseract "$out/ocr.png" "$out/ocr" --psm 11 tsv >/dev/null 2>&1
    if [ "$mode" = new ]; then
        cp "$out/ocr.tsv" "$shots/$name.tsv"
    else
        tail -n +2 "$out/ocr.tsv" >>"$shots/$name.tsv"
    fi
    awk -F'\t' 'NR > 1 && $12 != "" { printf "%s ", $12 }' "$shots/$name.tsv" >"$shots/$name.txt"
}

# shows NAME "words": the screenshot's text holds these words in this order.
shows() {
    local words
    words=$(echo "$2" | sed 's/ /[^ ]* [^ ]*/g')
    grep -qi -- "$words" "$shots/$1.txt"
}

# click_word NAME WORD [NTH] [WINDOW]: a click on the NTH (default first) place where the screenshot
# shows WORD, written exactly so.
click_word() {
    local spot
    spot=$(awk -F'\t' -v word="$2" -v nth="${3:-1}" -v scale=$scale '
        NR > 1 && $12 == word && ++seen == nth {
            printf "%d %d", ($7 + $9 / 2) / scale, ($8 + $10 / 2) / scale; exit }' "$shots/$1.tsv")
    [ -n "$spot" ] || { fail "no \"$2\" to click on $1"; return 1; }
    # shellcheck disable=SC2086
    xdotool mousemove --window "${4:-$window}" $spot click 1
}

# has_focus WINDOW: the window holds the keyboard focus of the display.
has_focus() {
    [ "$(timeout 5 xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# key KEYS [WINDOW]: keys pressed on the keyboard while the main window (or another) has the focus.
# Always through the display's keyboard: xdotool sends to a window without the focus by a message
# the server does not count as a key press, so a key whose press and release fell on either side of
# a dialog opening stayed down for the server, and every later press of it went nowhere.
key() {
    local target=${2:-$window}
    if ! wait_for 3 has_focus "$target"; then
        # The display has no window manager, which gives the focus back to the main window when a
        # dialog closes; here the test does it.
        echo "giving the keyboard focus to window $target, as a window manager would"
        timeout 5 xdotool windowfocus --sync "$target"
    fi
    has_focus "$target" || fail "the window $target does not have the keyboard focus for $1"
    xdotool key --clearmodifiers "$1"
    sleep 0.5
}

# wait_shows NAME "words" [SECONDS] [WINDOW]: photographs the main window (or another) as NAME until
# it shows the words (or the time is up), so a slow machine gets the time it needs and a quick one
# waits no longer than needed.
wait_shows() {
    local until=$((SECONDS + ${3:-20}))
    while :; do
        shot "$1" "${4:-}"
        shows "$1" "$2" && return 0
        # Light text on the darker cards is read better from a black-and-white copy.
        read_words "$1" more -threshold 35% -negate
        shows "$1" "$2" && return 0
        # Small dim text (a status line) is read better once its contrast is stretched; which copy
        # reads it depends on the other words on the screen, a path among them.
        read_words "$1" more -level 10%,60% -negate
        shows "$1" "$2" && return 0
        [ "$SECONDS" -lt "$until" ] || return 1
        out_of_time "waiting for \"$2\" on $1"
    done
}

# wait_for SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds or time is up.
wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$until" ] || return 1
        out_of_time "waiting for $*"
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

# saved SETFOLDER EXPRESSION: a Python expression over the set's project.json (as `doc`) and its
# first track (as `t`), printed; empty when the file or the value is missing.
saved() {
    python3 -c 'import json, sys
doc = json.load(open(sys.argv[1] + "/project.json"))
t = doc["tracks"][0]
print(eval(sys.argv[2]))' "$1" "$2" 2>/dev/null
}

# synth_state_saved: the set's project.json names Test Synth's state file and that file is there (as
# $synth_file).
synth_state_saved() {
    synth_file=$set_dir/plugin-states/$(saved "$set_dir" 't["voice"]["state_ref"]')
    [ -f "$synth_file" ] && [ -s "$synth_file" ]
}

# synth_state FILE ATTRIBUTE: an attribute of Test Synth's own state inside a saved VST3 state file.
# The host's state is XML whose IComponent part holds the plug-in's bytes in JUCE's base64 ("size."
# then six bits a character, lowest bits first, in JUCE's own alphabet).
synth_state() {
    python3 - "$1" "$2" <<'PY' 2>/dev/null
import re, sys
data = open(sys.argv[1], "rb").read()
part = re.search(rb"<IComponent>([0-9]+)\.([^<]*)</IComponent>", data)
size, text = int(part.group(1)), part.group(2).decode()
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
plugin = bytearray(size)
bit = 0
for ch in text:
    value = alphabet.index(ch)
    for i in range(6):
        if value >> i & 1 and bit // 8 < size:
            plugin[bit // 8] |= 1 << bit % 8
        bit += 1
found = re.search(rb"<TestSynthState[^>]* " + sys.argv[2].encode() + rb'="([^"]*)"', bytes(plugin))
print(found.group(1).decode())
PY
}

# ---------------------------------------------------------------------------------------------
echo "== without any audio or MIDI device"
# An ALSA without cards and a JACK server name that nobody runs: the machine has no audio device.
: >"$out/empty-alsa.conf"
ALSA_CONFIG_PATH=$out/empty-alsa.conf JACK_DEFAULT_SERVER=vesk-nobody-$$ start_app "$out/no-devices.log"
check "the window opens without devices" [ -n "$window" ]
check "the log says there is no audio device" grep -q "Vesk Rack: no audio output device is open" "$out/no-devices.log"
check "the log says there is no MIDI input" grep -q "Vesk Rack: no MIDI input devices found" "$out/no-devices.log"
# The first paint can take long on a busy machine.
check "the setup screen names the missing outputs" wait_shows no-devices-setup "No audio outputs found" 60
quit_app

# ---------------------------------------------------------------------------------------------
echo "== with a JACK server"
# start_jackd NAME LOG: a JACK server of that name on the dummy driver, as $jack_pid; fails when it
# does not answer or ends at once.
start_jackd() {
    jackd -n "$1" --no-realtime -d dummy -r 44100 -p 512 >"$2" 2>&1 &
    jack_pid=$!
    timeout 20 jack_wait -s "$1" -w >/dev/null 2>&1 && sleep 1 && kill -0 "$jack_pid" 2>/dev/null
}

# The server takes one of a few fixed names. JACK lists the servers in a table of eight entries
# shared by the whole machine, and an entry that a killed server left behind is freed only for a new
# server of the same name: a name new in every run would fill the table for good. A name that a
# server of another run holds is passed over (our server then ends at once).
jack_name=""
for n in 1 2 3 4; do
    if start_jackd "vesk-e2e-$n" "$out/jackd.log"; then
        jack_name=vesk-e2e-$n
        break
    fi
    stop "$jack_pid"
    jack_pid=""
done
[ -n "$jack_name" ] || { echo "FAIL: jackd did not start"; cat "$out/jackd.log"; exit 1; }
export JACK_DEFAULT_SERVER=$jack_name

# ALSA has a device here as well (one that plays into nothing): the program is to take JACK all the same.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"

# The program's JACK client is "Vesk Rack"; its first output feeds the first playback channel.
app_port="Vesk Rack:out_1"

# connected FROM TO: jack_lsp lists the port TO among FROM's connections.
connected() {
    jack_lsp -c 2>/dev/null | awk -v from="$1" -v to="$2" '
        /^[^ \t]/ { port = $0; next }
        port == from { sub(/^[ \t]+/, ""); if ($0 == to) found = 1 }
        END { exit !found }'
}

outputs_feed_playback() {
    connected "Vesk Rack:out_1" system:playback_1 && connected "Vesk Rack:out_2" system:playback_2
}

server_ended() {
    ! kill -0 "$jack_pid" 2>/dev/null
}

echo "-- a first start whose JACK server stops the moment the program's ports appear"
# A sound card that fails right after jackd started, or a restart from a control panel twice in a row:
# the program is starting on Setup (a new user's first start, a home of its own), its ports have just
# appeared, and the server goes. It lives, says so, and plays again by itself once a server answers.
port_appeared() {
    jack_lsp 2>/dev/null | grep -qxF "$app_port"
}
mkdir -p "$out/home-instant" "$out/config-instant"
cp "$HOME/.asoundrc" "$out/home-instant/"
HOME=$out/home-instant XDG_CONFIG_HOME=$out/config-instant "$app" >"$out/app-instant.log" 2>&1 &
app_pid=$!
for _ in $(seq 3000); do
    port_appeared && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.01
done
check "the program's port $app_port appears" port_appeared
kill -TERM "$jack_pid"
wait_for 15 server_ended
stop "$jack_pid"
jack_pid=""
window=$(find_window)
check "the program lives on and opens its window" [ -n "$window" ]
check "the log says the server went away" wait_for 10 grep -q "Vesk Rack: the JACK server went away" "$out/app-instant.log"
if [ -n "$window" ]; then
    check "Setup is on screen and says the audio device stopped" wait_shows setup-instant-stop "Audio device stopped"
    check "a JACK server named $jack_name starts again" start_jackd "$jack_name" "$out/jackd-instant.log"
    check "the program's outputs come back by themselves, connected to the playback ports" wait_for 15 outputs_feed_playback
    check "the log says the program plays on JACK again" \
        wait_for 10 grep -q "Vesk Rack: the JACK server is back" "$out/app-instant.log"
    check "Setup names the JACK output again" wait_shows setup-instant-back "JACK: system"
    check "Setup's message has cleared" bash -c "! grep -qi 'Audio device stopped' '$shots/setup-instant-back.txt'"
    quit_app
else
    cat "$out/app-instant.log"
    exit 1
fi

# list_opened: a combo box's list is on screen, as $list_window: a visible window narrower than the main
# one (the display's own windows span the screen).
list_opened() {
    local id width
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        [ "$id" != "$window" ] || continue
        width=$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
        if [ -n "$width" ] && [ "$width" -lt 1000 ]; then
            list_window=$id
            return 0
        fi
    done
    return 1
}

echo "-- Setup on screen offers a JACK server that starts while the program plays on ALSA"
# The server is down when the program starts, so it plays on ALSA. A server started while Setup stays on
# screen is offered in the output list, and choosing it plays there.
kill -TERM "$jack_pid"
wait_for 15 server_ended
stop "$jack_pid"
jack_pid=""
mkdir -p "$out/home-alsa" "$out/config-alsa"
cp "$HOME/.asoundrc" "$out/home-alsa/"
HOME=$out/home-alsa XDG_CONFIG_HOME=$out/config-alsa start_app "$out/app-alsa.log"
check "the program opens its window on ALSA" [ -n "$window" ]
if [ -n "$window" ]; then
    check "Setup is on screen, playing on ALSA" wait_shows setup-alsa "ALSA: default" 60
    check "a JACK server named $jack_name starts" start_jackd "$jack_name" "$out/jackd-alsa.log"
    sleep 3 # Setup looks for a server about once a second
    # The output box, below the input box that names the same device; its list opens in a window of its
    # own, which is photographed alone.
    click_word setup-alsa "ALSA:" 2
    list_window=""
    wait_for 5 list_opened
    check "the output list opens" [ -n "$list_window" ]
    if [ -n "$list_window" ]; then
        check "Setup's output list offers the JACK server" \
            wait_shows setup-alsa-offers-jack "JACK: system" 10 "$list_window"
        click_word setup-alsa-offers-jack "JACK:" 1 "$list_window"
        check "choosing it plays on JACK: the outputs feed the playback ports" wait_for 15 outputs_feed_playback
        check "Setup names the JACK output" wait_shows setup-alsa-chose-jack "JACK: system"
    fi
    quit_app
fi

start_app "$out/app.log"
check "the window is 1100 x 680" [ "$(geometry)" = "1100x680" ]
check "the window is titled Dalvo Rack" [ "$(xdotool getwindowname "$window")" = "Dalvo Rack" ]
check "an audio device is open" bash -c "! grep -q 'no audio output device' '$out/app.log'"
check "the program plays on JACK although ALSA has a device: its outputs feed the playback ports" \
    wait_for 10 outputs_feed_playback

wait_shows setup-first-start "Run First Refresh" 60
check "a fresh home opens on Setup" shows setup-first-start "Setup"
check "the first refresh is offered" shows setup-first-start "Run First Refresh"
check "the library is said to be unbuilt" shows setup-first-start "Library not built yet"
check "Setup names the JACK output" shows setup-first-start "JACK: system"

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
    timeout 30 import -window "$save_as" "$shots/save-as-chooser.png"
    key Escape "$save_as"
fi
check "Escape cancels the chooser" bash -c "! xdotool search --onlyvisible --name '^Save set as\$' >/dev/null"
check "a cancelled save writes no set" bash -c "[ -z \"\$(ls -A '$HOME/VeskLibrary/sets' 2>/dev/null)\" ]"
key F11
check "keys work again once the chooser is gone" [ "$(geometry)" = "1280x800" ]
key F11

echo "-- the first refresh"
click_word setup-first-start "Run"
# On a busy machine a click right after the chooser closed can come before the program is ready
# for it; a person clicks again when nothing starts.
refresh_started() {
    pgrep -P "$app_pid" >/dev/null || [ -f "$HOME/VeskLibrary/index/browser-index.json" ]
}
if ! wait_for 10 refresh_started; then
    echo "the refresh did not start; clicking Run again"
    click_word setup-first-start "Run"
fi
ready=""
for _ in $(seq 600); do
    if [ -f "$HOME/VeskLibrary/index/browser-index.json" ] && [ -z "$(pgrep -P "$app_pid")" ]; then
        ready=yes
        break
    fi
    sleep 0.1
done
check "the refresh tool ran and ended" [ -n "$ready" ]
wait_shows setup-ready "Status: Ready"
check "the library is Ready" shows setup-ready "Status: Ready"
check "the first-refresh button became Full Refresh" shows setup-ready "Full Refresh"
check "the tool's output is shown" shows setup-ready "plugin"
check "the plug-in index holds Test Synth" grep -q '"Test Synth"' "$HOME/VeskLibrary/index/plugin-index.json"
check "the plug-in index holds Test Fx" grep -q '"Test Fx"' "$HOME/VeskLibrary/index/plugin-index.json"

echo "-- browse"
click_word setup-ready "Browse"
check "Browse opens on the presets" wait_shows browse-presets "Presets"
click_word browse-presets "Plugins"
check "the plug-in browser shows Test Fx" wait_shows browse-plugins "Test Fx"
check "the plug-in browser shows Test Synth" shows browse-plugins "Test Synth"
click_word browse-plugins "Synth"
wait_for 20 grep -q "Vesk Rack: multi-track graph rebuilt" "$out/app.log"
check "a tap on a plug-in card loads it" grep -q "Vesk Rack: multi-track graph rebuilt" "$out/app.log"

echo "-- perform"
check "the load opens Perform with Test Synth as the voice" wait_shows perform "Test Synth"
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

echo "-- the set saved with Ctrl+S under a typed name"
set_name=Nightset
set_dir=$HOME/VeskLibrary/sets/$set_name.veskrack
key ctrl+s
save_as=$(timeout 20 xdotool search --sync --onlyvisible --name '^Save set as$' | head -n1)
check "Ctrl+S after the knob turn asks for the new set's name" [ -n "$save_as" ]
if [ -n "$save_as" ]; then
    # The name goes into the dialog's file name box, as a person types it there.
    wait_shows save-as-dialog "Untitled" 20 "$save_as"
    click_word save-as-dialog "Untitled" 1 "$save_as"
    key ctrl+a "$save_as"
    xdotool type --delay 50 "$set_name"
    sleep 0.5
    timeout 30 import -window "$save_as" "$shots/save-as-typed.png"
    key Return "$save_as"
fi
wait_for 20 test -f "$set_dir/project.json"
check "the set folder $set_name.veskrack holds project.json" test -f "$set_dir/project.json"
check "the set folder holds plugin-states" test -d "$set_dir/plugin-states"
check "Test Synth's state file is in plugin-states" synth_state_saved
check "Test Synth's saved state counts the test note ($(synth_state "$synth_file" noteOns))" \
    [ "$(synth_state "$synth_file" noteOns)" = 1 ]
chain_saved=$(saved "$set_dir" '" | ".join([t["voice"]["name"]] + [s["name"] for s in t["fx"]])')
check "project.json holds the chain Test Synth | Test Fx ($chain_saved)" [ "$chain_saved" = "Test Synth | Test Fx" ]
# Gain is Test Fx's first parameter.
gain_saved=$(saved "$set_dir" '"%.2f" % t["fx"][0]["parameters"]["p0"]')
check "project.json holds the turned Gain (${gain_saved:-none}, shown ${gain_shown:-none})" \
    [ "${gain_saved:-none}" = "${gain_shown:-unknown}" ]

quit_app

echo "== again, with the same home: the set loaded from the set panel"
start_app "$out/app-again.log"
check "the program starts again on Perform" wait_shows again-start "Perform"
check "before the load the rack holds no Test Fx" bash -c "! grep -qi 'Test Fx' '$shots/again-start.txt'"
rail Set
check "the set panel lists the saved set" wait_shows set-panel "$set_name"
before=$(grep -c "Vesk Rack: multi-track graph rebuilt" "$out/app-again.log")
click_word set-panel "$set_name"
wait_for 30 bash -c "[ \$(grep -c 'Vesk Rack: multi-track graph rebuilt' '$out/app-again.log') -gt $before ]"
check "the loaded rack shows Test Fx in the chain" wait_shows rack-loaded "Test Fx"
check "the loaded rack's voice is Test Synth" shows rack-loaded "Test Synth"
check "the loaded rack keeps the set's own name, not the folder's" shows rack-loaded "Untitled set"
rail Edit
if ! wait_shows edit-loaded "Gain" 10; then
    # The set remembers the selected slot; if that is the voice, the Test Fx chip selects the effect.
    rail Perform
    wait_shows rack-chips "Fx"
    click_word rack-chips "Fx"
    rail Edit
fi
check "the edit screen shows Test Fx's knobs again" wait_shows edit-loaded "Gain"
check "the Gain knob shows the saved value ${gain_shown:-none}" [ "$(value_below edit-loaded Gain)" = "${gain_shown:-none}" ]

echo "-- Test Synth's state came back into the plug-in: the set saved again from it"
rm -f "$set_dir"/plugin-states/*
key ctrl+s
wait_for 20 synth_state_saved
check "Ctrl+S saves into the loaded set without asking" test -s "$synth_file"
check "no save-as chooser opened" bash -c "! xdotool search --onlyvisible --name '^Save set as\$' >/dev/null"
check "the reloaded Test Synth still counts the test note ($(synth_state "$synth_file" noteOns))" \
    [ "$(synth_state "$synth_file" noteOns)" = 1 ]

echo "-- the output port disconnected and connected again while the program plays"
# JACK's device stops and starts itself whenever its connections change; the rack plays on by itself.
synth_counts() {
    [ "$(synth_state "$synth_file" noteOns)" = "$1" ]
}
check "the program's output $app_port feeds the playback port" connected "$app_port" system:playback_1
jack_disconnect "$app_port" system:playback_1
sleep 1
jack_connect "$app_port" system:playback_1
sleep 1
xdotool mousemove --window "$window" 39 505 click 1
sleep 2.5 # the note and its release after two seconds
key ctrl+s
wait_for 20 synth_counts 2
check "Test Synth heard the test note after the reconnection (saved count $(synth_state "$synth_file" noteOns))" synth_counts 2

echo "-- the JACK server stopped and started again while the program plays"
# The rack outlives its server: it says the device stopped, and once a server of the same name answers
# it opens the same output again, connects it as it was and plays, with no visit to Setup.
jack_ended() {
    ! kill -0 "$jack_pid" 2>/dev/null
}
kill -TERM "$jack_pid"
wait_for 15 jack_ended
check "the JACK server ends on SIGTERM" jack_ended
stop "$jack_pid"
jack_pid=""
wait_for 10 grep -q "Vesk Rack: the JACK server went away" "$out/app-again.log"
check "the log gives the server's reason" \
    grep -qF "Vesk Rack: the JACK server went away (JACK server has been closed)" "$out/app-again.log"
check "the program runs on without its server" kill -0 "$app_pid"
check "its window is still there" [ "$(timeout 5 xdotool getwindowname "$window")" = "Dalvo Rack" ]
rail Perform
check "the perform screen's status bar says the audio device stopped" \
    wait_shows perform-server-gone "Audio device stopped"
check "the status bar gives the reason" shows perform-server-gone "JACK server has been closed"
rail Setup
check "Setup says the audio device stopped" wait_shows setup-server-gone "Audio device stopped"
rail Perform

check "a JACK server named $jack_name starts again" start_jackd "$jack_name" "$out/jackd-again.log"
check "the program's outputs come back, connected to the playback ports" wait_for 15 outputs_feed_playback
check "the log says the program plays on JACK again" \
    wait_for 10 grep -q "Vesk Rack: the JACK server is back" "$out/app-again.log"
# Read twice, as wait_shows reads, so a message that one reading misses still counts as shown.
stopped_message_gone() {
    shot perform-server-back
    read_words perform-server-back more -threshold 35% -negate
    shows perform-server-back "Perform" && ! shows perform-server-back "Audio device stopped"
}
check "the status bar's message clears" wait_for 10 stopped_message_gone
notes_before=$(synth_state "$synth_file" noteOns)
xdotool mousemove --window "$window" 39 505 click 1
sleep 2.5 # the note and its release after two seconds
key ctrl+s
wait_for 20 synth_counts $((${notes_before:-0} + 1))
check "Test Synth heard the test note on the server started again (saved count $(synth_state "$synth_file" noteOns), ${notes_before:-none} before)" \
    synth_counts $((${notes_before:-0} + 1))
check "the program is still running" kill -0 "$app_pid"
rail Setup
check "Setup names the JACK output again" wait_shows setup-server-back "JACK: system"
check "Setup's message has cleared" bash -c "! grep -qi 'Audio device stopped' '$shots/setup-server-back.txt'"
rail Edit
wait_shows edit-server-back "Gain"

echo "-- a save that cannot write its states says so over the screen in use"
mv "$set_dir/plugin-states" "$out/plugin-states-kept"
echo "in the way" >"$set_dir/plugin-states"
key ctrl+s
check "the set panel comes up saying the set could not be saved" wait_shows save-failed "save the set"
check "the log says it too" grep -q "Vesk Rack save failed: " "$out/app-again.log"
rm "$set_dir/plugin-states"
mv "$out/plugin-states-kept" "$set_dir/plugin-states"
click_word save-failed "cancel"
check "a tap outside closes the panel on the edit screen" wait_shows edit-after-failure "Gain"

echo "-- the plug-in editor window"
click_word edit-loaded "editor"
editor=$(timeout 20 xdotool search --sync --onlyvisible --name '^Test Fx$' | head -n1)
check "the editor button opens Test Fx's editor window" [ -n "$editor" ]
if [ -n "$editor" ]; then
    check "the editor window shows Test Fx's knobs" wait_shows editor-window "Gain" 20 "$editor"
fi

quit_app

echo "screenshots: $shots (the run took ${SECONDS} s)"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the program's logs:"
    cat "$out/app.log" "$out/app-again.log" 2>/dev/null
    exit 1
fi
echo "all checks passed"
