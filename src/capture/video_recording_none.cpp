// Builds without FFmpeg's libraries: no video recording, said when asked.
#include "capture/video_recording.h"

bool VideoRecordingAvailable() { return false; }

bool VideoRecordingStart(const std::string&, const VideoRecordingOptions&, std::string& error) {
    error = "this build of Tavro cannot record video";
    return false;
}

bool VideoRecordingActive() { return false; }

std::string VideoRecordingPath() { return {}; }

void VideoRecordingFrame(const uint16_t*, const int16_t*, int) {}

bool VideoRecordingStop(std::string&) { return true; }
