// The program's side of the web page: the loop's turns given back to the
// browser, and the entry points the page's script calls.
#pragma once

// After each pass of the program's loop while the machine runs: holds the
// machine at its pace (by the sound queue, or by the clock while no sound
// plays) by sleeping, which lets the browser draw, take input and play.
// Fast-forward only gives the browser a turn now and then. Nothing outside
// the browser.
// (noexcept: a suspending call must be a plain call, not one that may throw.)
void WebLoopTurn() noexcept;
