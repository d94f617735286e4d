# Shared steps of the window tests, sourced by them and by their sessions.

# start_tavro TAVRO LOG [NAME=VALUE...] [-- OPTION...]: starts the program in
# the session's display with software OpenGL, no sound device and printed
# message boxes; sets pid and window (its X window, empty when none showed up).
start_tavro() {
    local tavro=$1 log=$2
    shift 2
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        vars+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    # The X server of a loaded machine now and then refuses the first OpenGL
    # window ("Graphics Error" at once): one more start, told in the log.
    : >"$log"
    for attempt in 1 2; do
        env "${vars[@]}" LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy TAVRO_BATCH_MESSAGES=1 \
            ASAN_OPTIONS=detect_leaks=0 "$tavro" "$@" >>"$log" 2>&1 &
        pid=$!
        window=""
        for _ in $(seq 1 100); do
            window=$(xdotool search --name "Tavro v1.32" 2>/dev/null | head -1)
            [ -n "$window" ] && break
            kill -0 $pid 2>/dev/null || break
            sleep 0.1
        done
        if [ -n "$window" ] || kill -0 $pid 2>/dev/null || [ $attempt = 2 ]; then break; fi
        echo "start $attempt ended without a window; starting again" >>"$log"
        sleep 1
    done
    sleep 2
}

# window_test_begin TAVRO TOOL...: ends the test as skipped (77) when a tool is
# missing; otherwise makes a temporary folder (kept when TAVRO_KEEP_WORK is
# set, else removed at exit), sets `work` and goes there, with the built-in
# boot ROM as TavroDefault.ROM and a Tavro.ini that asks nothing at the start
# or at Quit.
window_test_begin() {
    local tavro=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 77; }
    done
    work=$(mktemp -d)
    if [ -n "${TAVRO_KEEP_WORK:-}" ]; then
        echo "work folder: $work"
    else
        trap 'rm -rf "$work"' EXIT
    fi
    cd "$work" || exit 1
    "$tavro" --write-boot-rom TavroDefault.ROM
    printf '[Graphics]\nbAskFullscreen=0\nbConfirmQuit=0\n' >Tavro.ini
}

# wait_tavro FILE [TENTHS]: waits up to TENTHS tenths of a second (10 s by
# default) for the program to end and writes "exit CODE" into FILE.
wait_tavro() {
    for _ in $(seq 1 "${2:-100}"); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    wait $pid
    echo "exit $?" >"$1"
}

# check NAME COMMAND... and finish_checks.
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
