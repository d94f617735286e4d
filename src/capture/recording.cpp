#include "capture/recording.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "board/scheduler.h"
#include "sound/ym2149.h"
#include "video/osd.h"

SoundRecorder* soundRecorder = nullptr;
std::string recorderFolder = "sound";
size_t recorderYmLimit = SIZE_MAX;

namespace {

constexpr uint32_t SamplesPerSecond = 44100;
constexpr int YmFrameBytes = 14;
const char* const ProgramName = "Tavro v1.32";

bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Replaces the target by the finished temporary file; a failed write leaves
// any older file whole.
bool Commit(std::FILE* f, const std::string& temp, const std::string& path) {
    const bool written = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (written && closed) {
        std::filesystem::rename(temp, path, ec);
        if (!ec) return true;
    }
    std::filesystem::remove(temp, ec);
    return false;
}

void Put16Le(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32Le(uint8_t* p, uint32_t v) {
    Put16Le(p, v);
    Put16Le(p + 2, v >> 16);
}

void WriteWavHeader(std::FILE* f, uint32_t samples) {
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    Put32Le(h + 4, 2 * samples + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32Le(h + 16, 16);
    Put16Le(h + 20, 1);  // PCM
    Put16Le(h + 22, 1);  // mono
    Put32Le(h + 24, SamplesPerSecond);
    Put32Le(h + 28, 2 * SamplesPerSecond);
    Put16Le(h + 32, 2);
    Put16Le(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32Le(h + 40, 2 * samples);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
}

// The rounded frame rate of the frame being run: the YM6 player rate.
uint16_t CurrentFrameRate() {
    const uint32_t cycles = static_cast<uint32_t>(machine.currentFrame.frameCycles);
    return static_cast<uint16_t>((CpuClockHz + cycles / 2) / cycles);
}

void PutBe(std::FILE* f, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

bool WriteYm6(const SoundRecorder& r) {
    std::FILE* f = std::fopen(r.tempPath.c_str(), "wb");
    if (!f) return false;
    std::fwrite("YM6!VeXaLoT!", 1, 12, f);
    PutBe(f, r.ymFrames, 4);
    PutBe(f, 1, 4);  // attributes: interleaved
    PutBe(f, 0, 2);  // digidrums
    PutBe(f, 2000000, 4);
    PutBe(f, r.ymFrameRate, 2);  // player rate in Hz
    PutBe(f, 0, 4);              // loop frame
    PutBe(f, 0, 2);              // additional data
    std::fwrite(r.path.c_str(), 1, r.path.size() + 1, f);
    std::fwrite("Unknown.", 1, 9, f);
    char comment[64];
    std::snprintf(comment, sizeof comment, "Generated with %s", ProgramName);
    std::fwrite(comment, 1, std::strlen(comment) + 1, f);
    for (int reg = 0; reg < YmFrameBytes; ++reg)
        for (uint32_t frame = 0; frame < r.ymFrames; ++frame)
            std::fputc(r.ymBuffer[static_cast<size_t>(frame) * YmFrameBytes + reg], f);
    for (uint32_t i = 0; i < 2 * r.ymFrames; ++i) std::fputc(0, f);  // registers 14 and 15
    std::fwrite("End!", 1, 4, f);
    return Commit(f, r.tempPath, r.path);
}

void Fail(SoundRecorder& r) {
    OsdHide(r.slot);
    r.slot = -1;
    r.state = RecFailed;
    std::free(r.ymBuffer);
    r.ymBuffer = nullptr;
    r.ymCapacity = r.ymLength = 0;
    r.ymFrames = 0;
    OsdShow("MEMORY ALLOC Error !!!", 2000, true);
}

void AppendYmFrame(SoundRecorder& r, const uint8_t* regs, bool restarted) {
    if (r.ymLength + YmFrameBytes > r.ymCapacity) {
        const size_t capacity = r.ymCapacity + RecorderYmGrowth;
        void* grown = capacity <= recorderYmLimit ? std::realloc(r.ymBuffer, capacity) : nullptr;
        if (!grown) {
            Fail(r);
            return;
        }
        r.ymBuffer = static_cast<uint8_t*>(grown);
        r.ymCapacity = capacity;
    }
    uint8_t* frame = r.ymBuffer + r.ymLength;
    std::memcpy(frame, regs, YmFrameBytes);
    if (!restarted) frame[13] = 0xFF;
    r.ymLength += YmFrameBytes;
    ++r.ymFrames;
}

void OpenWav(SoundRecorder& r) {
    r.tempPath = r.path + ".tmp";
    r.wav = std::fopen(r.tempPath.c_str(), "wb");
    if (r.wav) {
        const uint8_t room[44] = {};
        std::fwrite(room, 1, sizeof room, r.wav);
    }
}

}  // namespace

std::string RecorderNextPath(const std::string& folder, const char* extension) {
    // Past song_999 the numbers go on with more digits; a taken name is
    // never reused.
    for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "song_%03d%s", n, extension);
        const std::string path = (std::filesystem::path(folder) / name).string();
        if (!FileExists(path)) return path;
    }
    return {};
}

void RecorderStart(SoundRecorder& r, YmGenerator* ymOrNone, bool waitForYm) {
    r = SoundRecorder{};
    r.format = ymOrNone ? RecorderFormat::Ym : RecorderFormat::Wav;
    r.ym = ymOrNone;
    r.waitForYm = waitForYm;
    r.ymFrameRate = CurrentFrameRate();
    const std::string folder = recorderFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    r.path = RecorderNextPath(folder, ymOrNone ? ".ym" : ".wav");
    if (r.path.empty()) {
        r.state = RecFailed;
        return;
    }
    r.tempPath = r.path + ".tmp";
    if (ymOrNone && waitForYm) {
        uint8_t regs[14];
        bool restarted;
        YmSnapshotRegisters(regs, &restarted);
        r.slot = OsdShow("Waiting for YM Chip access...", -1, true);
        r.state = RecWaiting;
        return;
    }
    r.slot = OsdShow("", -1, true);
    if (!ymOrNone) OpenWav(r);
    r.state = RecActive;
}

void RecorderStartFile(SoundRecorder& r, const std::string& path) {
    r = SoundRecorder{};
    r.path = path;
    r.slot = OsdShow("", -1, true);
    OpenWav(r);
    r.state = RecActive;
}

void RecorderFrame(SoundRecorder& r, const int16_t* samples, int count) {
    if (r.state == RecFailed) return;
    if (r.format == RecorderFormat::Ym) {
        uint8_t regs[14];
        bool restarted = false;
        YmSnapshotRegisters(regs, &restarted);
        if (r.state == RecWaiting) {
            const bool allOff = (regs[7] & 0x3F) == 0x3F;
            const bool silent =
                (regs[8] & 0x1F) == 0 && (regs[9] & 0x1F) == 0 && (regs[10] & 0x1F) == 0;
            if (allOff || silent) return;
            OsdHide(r.slot);
            r.slot = OsdShow("", -1, true);
            r.state = RecActive;
            r.ymFrameRate = CurrentFrameRate();  // the recording starts here
        }
        AppendYmFrame(r, regs, restarted);
        if (r.state == RecFailed) return;
    } else if (r.wav) {
        uint8_t bytes[2 * 4096];
        const int n = count < 4096 ? count : 4096;
        for (int i = 0; i < n; ++i) Put16Le(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
        std::fwrite(bytes, 2, static_cast<size_t>(n), r.wav);
    }
    const int seconds = static_cast<int>(r.totalSamples / SamplesPerSecond);
    if (seconds != r.lastSecond) {
        char text[64];
        std::snprintf(text, sizeof text,
                      r.format == RecorderFormat::Ym ? "Recording YM file. (%d:%02d)"
                                                     : "Recording WAV file. (%d:%02d)",
                      static_cast<int>(r.totalSamples / (60 * SamplesPerSecond)), seconds % 60);
        OsdSetText(r.slot, text);
        r.lastSecond = seconds;
    }
    r.totalSamples += static_cast<uint32_t>(count);
}

bool RecorderStop(SoundRecorder& r) {
    OsdHide(r.slot);
    r.slot = -1;
    bool saved = true;
    if (r.state == RecWaiting) {
        OsdShow("Recording canceled.", 1000, false);
    } else if (r.state == RecActive) {
        if (r.format == RecorderFormat::Ym) {
            saved = WriteYm6(r);
            std::free(r.ymBuffer);
            r.ymBuffer = nullptr;
            r.ymCapacity = r.ymLength = 0;
        } else if (r.wav) {
            WriteWavHeader(r.wav, r.totalSamples);
            saved = Commit(r.wav, r.tempPath, r.path);
            r.wav = nullptr;
        } else {
            saved = false;  // its file could not be created
        }
        char text[4200];
        std::snprintf(text, sizeof text, saved ? "%s is saved." : "%s could not be saved!",
                      r.path.c_str());
        OsdShow(text, 2000, false);
    } else {
        saved = false;
    }
    r.state = RecFailed;  // nothing more happens to a stopped recorder
    return saved;
}

void RecorderFinish() {
    if (!soundRecorder) return;
    if (!RecorderStop(*soundRecorder))
        std::fprintf(stderr, "The recording %s could not be saved.\n", soundRecorder->path.c_str());
    delete soundRecorder;
    soundRecorder = nullptr;
}
