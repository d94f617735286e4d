// The program's side of the web page: the program's loop run from the
// browser's frames, and the entry points the page's script calls.
#pragma once

// Runs the program's loop from the browser's frames (never returns): each
// browser frame runs as many passes as the machine's pace asks for (by the
// sound queue, or by the clock while no sound plays), fast-forward as many
// as fit in about 12 ms, the menu one. When a pass returns false the loop
// stops, `finish` ends the run, and the program exits with its code.
// `saveSettings` writes the settings as the program's end would (the page is
// left without one). Nothing outside the browser.
[[noreturn]] void WebRunLoop(bool (*pass)(void*), int (*finish)(void*), bool (*saveSettings)(void*),
                             void* loop);

// The machine saved at the page's last visit, when it could not be resumed:
// the page is told, and the file is renamed so the next save does not write
// over it.
void WebSetAsideUnreadableSnapshot();

struct HostSoundOps;
// The page's sound device: an AudioWorklet fed by the page's script.
extern const HostSoundOps WebSound;
