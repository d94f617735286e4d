// Video recording: the picture and sound of every emulated frame into a
// video file at the machine's own frame rate (50, 60 or 71 a second).
// MP4, MOV or MKV files get H.264 and AAC, WebM files VP9 and Opus; the
// lossless mode (for tests) stores the pictures exactly (FFV1) with PCM sound
// in Matroska. Frames are handed to a worker thread that converts and encodes
// them, so a paced run keeps its pace; nothing is ever dropped (a full queue
// makes the machine wait). The file is written under a temporary name and
// renamed into place once whole.
#pragma once

#include <cstdint>
#include <string>

struct VideoRecordingOptions {
    bool lossless = false;
    int framesPerSecond = 50;
};

// Whether this build can record video (FFmpeg's libraries were found).
bool VideoRecordingAvailable();
// Starts a recording into path; false with the reason in error.
bool VideoRecordingStart(const std::string& path, const VideoRecordingOptions& options,
                         std::string& error);
bool VideoRecordingActive();
// The file being recorded, empty when none.
std::string VideoRecordingPath();
// One emulated frame: its 800 x 600 RGB565 picture (rows top-down) and its
// samples (44,100 a second, mono).
void VideoRecordingFrame(const uint16_t* picture, const int16_t* samples, int count);
// Ends the recording: everything queued encoded, the file finished and
// renamed into place; false with the reason in error when it is not whole.
bool VideoRecordingStop(std::string& error);
