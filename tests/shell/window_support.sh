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

# check NAME COMMAND...: counts passes and failures.
failures=0
passes=0
check() {
    local name=$1
    shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
