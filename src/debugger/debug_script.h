// Scripted debugging for headless runs: debugger keys and commands by frame,
// with the register view and the disassembly printed at every stop.
#pragma once

#include <cstdio>
#include <string>

// Parses a script; returns 0, or the number of the first bad line.
// One command a line, after the frame from which it may run:
//   <frame> key <name>       a key of the page: F5-F8, G, M, T, Tab, Ctrl+Tab,
//                            Up, Down, Left, Right, PageUp, PageDown, Home,
//                            Delete, Back, 0-9, A-F; F12 held stops a run
//   <frame> answer <text>    OK in the open dialog with this text
//   <frame> cancel           Cancel in the open dialog
//   <frame> break <hex>      a breakpoint added or removed at the address
//   <frame> irq <box> on|off a "Break on Irq" box: VBL, HBL, Timer-A ... Timer-D, ACIA, FDC
//   <frame> print            the views now
//   <frame> quit             ends the run
// A command runs once the run has reached its frame, or at once while the
// machine stands in the debugger (nothing else would move it on). Lines
// starting with '#' are comments.
int DebugScriptLoad(const std::string& text);

// One iteration of the application loop with a script: runs what is due and
// prints each stop to `out`. Returns false when the script has ended.
bool DebugScriptStep(int frame, std::FILE* out);
