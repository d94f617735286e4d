// Sound recording: the mixed output as a WAV file, or the YM2149 register
// stream as a YM6 file (one register dump per frame), written into the sound
// folder under the first free number. Files are written to a temporary file
// beside the target and renamed over it when the recording stops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct YmGenerator;

enum class RecorderFormat { Wav, Ym };
enum RecorderState { RecWaiting, RecActive, RecFailed };

// Growth step of the YM frame buffer.
constexpr size_t RecorderYmGrowth = 262144;

struct SoundRecorder {
    RecorderFormat format = RecorderFormat::Wav;
    YmGenerator* ym = nullptr;  // the generator, for YM recordings
    bool waitForYm = false;
    RecorderState state = RecActive;
    std::string path;      // the file as named
    std::string tempPath;  // where it is written until the stop
    int slot = -1;         // on-screen message slot, -1: none
    int lastSecond = -1;
    uint32_t totalSamples = 0;
    std::FILE* wav = nullptr;
    uint8_t* ymBuffer = nullptr;  // 14-byte frames
    size_t ymCapacity = 0;
    size_t ymLength = 0;
    uint32_t ymFrames = 0;
    uint16_t ymFrameRate = 50;  // frames a second of the machine's frame at the start, rounded
};

// The running recording, if any (the recording page creates it; the sound
// output feeds it every frame and finishes it at shutdown).
extern SoundRecorder* soundRecorder;

// Folder of new recordings, made when missing: "sound" in the home folder
// (the program sets it once the home folder is known).
extern std::string recorderFolder;
// The most bytes the YM buffer may hold (memory exhaustion can be played
// out by lowering it).
extern size_t recorderYmLimit;

// "song_%03d" plus the extension in the folder, with the first number from
// 000 whose file cannot be opened for reading (1000 and up after 999).
std::string RecorderNextPath(const std::string& folder, const char* extension);

// Starts a recording: YM when a generator is given, else WAV.
void RecorderStart(SoundRecorder& r, YmGenerator* ymOrNone, bool waitForYm);
// Starts a WAV recording into a chosen file instead of a numbered one.
void RecorderStartFile(SoundRecorder& r, const std::string& path);
// One frame's block of samples (881 of them).
void RecorderFrame(SoundRecorder& r, const int16_t* samples, int count);
// Ends the recording and writes the file; false (and "<path> could not be
// saved!" on screen) when a recording's file could not be written whole.
bool RecorderStop(SoundRecorder& r);
// Stops and frees the running recording (soundRecorder), if any; a file not
// written whole is reported on stderr. Called at shutdown.
void RecorderFinish();
