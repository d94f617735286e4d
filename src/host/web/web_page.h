// The program's side of the web page: the program's loop run from the
// browser's frames, and the entry points the page's script calls.
#pragma once

// Runs the program's loop from the browser's frames (never returns): each
// browser frame runs as many passes as the machine's pace asks for (by the
// sound queue, or by the clock while no sound plays), fast-forward as many
// as fit in about 12 ms, the menu one. When a pass returns false the loop
// stops, `finish` ends the run, and the program exits with its code.
// Nothing outside the browser.
[[noreturn]] void WebRunLoop(bool (*pass)(void*), int (*finish)(void*), void* loop);

struct HostSoundOps;
// The page's sound device: an AudioWorklet fed by the page's script.
extern const HostSoundOps WebSound;
