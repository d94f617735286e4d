// The host drive: a folder of the host shown to TOS as drive C:. GEMDOS
// calls that name C:, a path on it or one of its handles are carried out on
// the folder at the TRAP #1 entry; every other call goes to TOS untouched.
#pragma once

#include <cstdint>
#include <string>

// The drive's number (A: is 0).
constexpr int HostDriveNumber = 2;
// Handles of files open on the drive: far above the handles TOS gives out,
// handed out in turn so that a handle closed by a restore is not soon reused.
constexpr int HostHandleFirst = 100;
constexpr int HostHandleLast = 999;
constexpr int HostHandleLimit = 64;  // files open at once

// Serves `folder` as drive C: from now on (an empty folder: no drive).
// Installs the CPU's trap hook. Returns false, with no drive, when the folder
// does not exist.
bool HostDriveSetFolder(const std::string& folder);

// The machine was reset or restored from a snapshot: its programs and their
// handles are gone. Open files are closed without their unfinished writes
// (the host keeps its old files whole), searches and pending program loads
// are dropped, and the current folder goes back to the root.
void HostDriveMachineReplaced();

// Files open on the drive (for the snapshot message and the tests).
int HostDriveOpenFiles();

// The TRAP hook: carries out a GEMDOS call for the drive and returns true,
// or returns false to let the trap reach TOS (possibly with its arguments
// changed, for the steps of loading a program).
bool HostDriveTrap(int number);
