// The picture of one run of the program: the headless display keeping the
// frames in memory, or the SDL window showing them; the last picture shown
// saved as an 800 x 600 PNG at the end.
#pragma once

#include <string>

struct PictureSessionOptions {
    bool windowed = false;
    int lineMode = -1;  // -1: the display's default
    bool useTexture = false;
    bool filtering = false;
    bool profile = false;  // "Display profiling infos"
};

// Selects the display and initialises it; false after a graphics error.
bool PictureStart(const PictureSessionOptions& options);
// Called before the last frame of a run that saves a screenshot.
void PictureBeforeLastFrame();
// The pixels the display shows (800 x 600 from the top left of the picture).
bool PictureSaveScreenshot(const std::string& file);
void PictureStop();
