// Input movies: a recording holds the machine's state at its start (a
// snapshot beside the movie, FILE.snapshot) and every input the machine
// received after it, by frame; a replay loads that state and feeds the same
// input to the same frames, so the machine repeats the run bit for bit. At a
// replay's end the user has the machine.
//
// Both hook into the application loop at one place: MovieFrameStart before
// each frame the machine runs (after the host's events are queued).
#pragma once

#include <string>

enum class MovieMode { None, Recording, Playing };
MovieMode MovieState();

// Starts recording into `path` from the machine as it is now (between
// frames); false with a message when the snapshot or the movie cannot be
// written there.
bool MovieRecordStart(const std::string& path, std::string& error);
// Reads and checks a whole movie (its lines, its snapshot, every disk image it
// names), then loads its starting state and starts the replay; on any
// refusal nothing of the running machine has changed and `error` says why.
bool MoviePlayStart(const std::string& path, std::string& error);
// Ends a recording (its last line written and the file saved) or a replay;
// false with a message when a recording could not be saved.
bool MovieStop(std::string& error);

// Before each frame the machine runs: a recording notes the disk drive and
// the joystick, a replay feeds the frame's input (and ends after its last
// frame, printing why to stderr).
void MovieFrameStart();
// A reset asked for by the user (the reset key, the disk page): recorded.
void MovieNoteReset(bool cold);
