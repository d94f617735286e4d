// The frame driver: the host's work of each emulated frame. The machine runs
// the frame and leaves its picture inputs and sound samples; the driver draws
// and presents the picture, queues the sound (which keeps real time) and shows
// the profiling line. It also carries the user's settings to the machine's
// configuration and back.
#pragma once

#include <string>

#include "records/machine.h"

// Fast-forward: the machine runs unpaced, its sound muted (nothing queued,
// no wait for room) and its pictures shown at most at the host's refresh
// rate. Set by the shell for each frame it runs.
extern bool fastForwardActive;
// Set while a frame runs only to show a state (rewind's steps back): sound
// and video recordings leave it out.
extern bool frameOutsideRecordings;

// The host's work of one frame, called by the machine once the frame's
// picture inputs and samples are complete (frameEndHooks.host). It changes
// no machine state: skipping the picture leaves the machine as drawing it.
void FrameDriverRun();

// The frame's samples to a running sound recording, then to the host's
// device (paced, stretched in VBL-sync mode, muted in fast-forward).
void FrameDriverSound();

// Draws the machine's last frame when fast-forward skipped its picture, so a
// screenshot, a preview or a snapshot's picture taken now shows that frame
// and not an earlier one; nothing when the picture on display is current.
// Call between frames, before the picture is read.
void FrameDriverShowLastFrame();

// Makes FrameDriverRun the machine's frame-end host hook, and has the
// settings follow a loaded snapshot's model, monitor and disk.
void FrameDriverInstall();

// Starts a video recording of the frames from the next one on, at the rate
// of the machine's frame now (50, 60 or 71 a second); false with the reason.
bool VideoRecordingStartHere(const std::string& path, bool lossless, std::string& error);

// The machine configuration the settings ask for (model, RAM, monitor and
// the options the chips act on).
MachineConfig MachineConfigFromSettings();
// Carries the options the chips read as they run (fast disk, write
// protection, sound sources, low-pass, line mode) from the settings to
// machine.config; model, RAM and monitor change only as the shell applies them.
void ApplyMachineSettings();
