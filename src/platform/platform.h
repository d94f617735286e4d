// What the program needs from the operating system beyond the C++ library,
// one implementation per system (posix.cpp, windows.cpp). Paths are UTF-8
// strings on every system.
#pragma once

#include <string>

// Called first thing in main. On Windows: the arguments again, in UTF-8
// (the C runtime gives them in the ANSI code page), and files opened in
// binary mode by default. Elsewhere nothing.
void PlatformStart(int& argc, char**& argv);

// The running program's own file; empty when it cannot be told.
std::string PlatformProgramPath();

// The folder that holds the home folders of per-user programs: Windows'
// %APPDATA%; empty elsewhere and when it is not set.
std::string PlatformAppDataFolder();

// From now on a request to end the program (SIGTERM, SIGHUP: the session
// ending, a service manager, kill) is only noted, so the program can quit
// through its usual shutdown: settings, snapshot and files saved. A second
// request ends it at once. Nothing on Windows.
void PlatformCatchTermination();

// Whether such a request came.
bool PlatformTerminationRequested();
