#include "shell/frame_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "board/scheduler.h"
#include "bus/memory.h"
#include "capture/recording.h"
#include "capture/screenshot.h"
#include "capture/video_recording.h"
#include "floppy/disk_image.h"
#include "host/input.h"
#include "records/machine.h"
#include "shell/display.h"
#include "shell/settings.h"
#include "snapshot/snapshot.h"
#include "sound/sound_output.h"
#include "video/osd.h"
#include "video/renderer.h"
#include "video/shifter.h"

bool fastForwardActive = false;
bool frameOutsideRecordings = false;

namespace {

// Profiling stopwatches on a steady clock: the whole frame, the picture and
// the sound (the "T: C: G: S:" line).
struct ProfileTimer {
    int64_t startNs;
    int64_t sumNs;
    int count;
    double resultMs;  // mean of the last 50 stops
};
constexpr int ProfileStops = 50;
ProfileTimer profileTotal, profileGraphics, profileSound;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ProfileStart(ProfileTimer& t) { t.startNs = NowNs(); }

void ProfileStop(ProfileTimer& t) {
    t.sumNs += NowNs() - t.startNs;
    if (++t.count == ProfileStops) {
        t.resultMs = static_cast<double>(t.sumNs) / (ProfileStops * 1e6);
        t.sumNs = 0;
        t.count = 0;
    }
}

// While fast-forwarding, whether a picture is due: the first frame's, then
// at most one per refresh of the host's display (60 Hz when the mode does
// not say).
bool PictureDue() {
    static std::chrono::steady_clock::time_point lastShown{};
    static bool fastBefore = false;
    const bool fastStarts = fastForwardActive && !fastBefore;
    fastBefore = fastForwardActive;
    if (!fastForwardActive) return true;
    const int32_t hz = display.current && display.current->mode.refreshHz > 0
                           ? display.current->mode.refreshHz
                           : 60;
    const auto now = std::chrono::steady_clock::now();
    if (!fastStarts && now - lastShown < std::chrono::nanoseconds(1000000000LL / hz)) return false;
    lastShown = now;
    return true;
}

// What drawing a frame reads, kept from the last frames whose pictures were
// skipped: the frame's inputs are gone once the next frame starts (its log
// cleared, its screen memory copied anew, the renderer at the end state).
// Two, because the interlaced picture keeps the rows of the frame before.
struct SkippedFrame {
    int32_t number = 0;
    RendererState start{};
    FrameGeometry geometry{};
    bool topOpen = false, bottomOpen = false;
    uint32_t videoCounterBase = 0;
    std::vector<VideoEvent> records;  // with the end marker
    std::vector<uint16_t> screen;
};
SkippedFrame skipped[2];  // the older first
int skippedCount = 0;     // the last frames, none drawn since

void KeepSkippedFrame() {
    if (skippedCount == 2) {
        std::swap(skipped[0], skipped[1]);
        skippedCount = 1;
    }
    SkippedFrame& k = skipped[skippedCount++];
    k.number = machine.scheduler.frameCount;
    k.start = machine.renderer;
    k.geometry = machine.currentFrame;
    k.topOpen = machine.topBorderOpen;
    k.bottomOpen = machine.bottomBorderOpen;
    k.videoCounterBase = machine.videoCounterBase;
    k.records.assign(machine.videoEventLog.records,
                     machine.videoEventLog.records + machine.videoEventLog.count + 1);
    k.screen.assign(machine.screenCopy, machine.screenCopy + std::size(machine.screenCopy));
}

// Interlaced lines follow the frame's number, so the picture does not depend
// on how many frames were drawn before it.
void DrawFrame(int32_t number) {
    display.interlaceOdd = (number & 1) != 0;
    RenderAndPresent();
}

// A loaded snapshot brings its monitor and names its disk: the settings show
// them and save them at exit.
void SettingsFollowLoad() {
    // The options page shows the machine that runs: the snapshot's model too.
    settings.machine = machine.model == MachineType::Ste ? 1 : 0;
    settings.monitor = machine.monochromeMonitor ? 1 : 0;
    machine.config.monochrome = machine.monochromeMonitor;
    settings.driveA = machine.driveA.loaded ? machine.driveA.path : "";
}

}  // namespace

void FrameDriverSound() {
    if (soundRecorder)
        RecorderFrame(*soundRecorder, machine.soundMix.output, machine.soundMix.lastBlockCount);
    SoundOutputFrame(VblSyncPaces(), fastForwardActive);
}

void FrameDriverRun() {
    ProfileStart(profileGraphics);
    // A video being recorded takes every frame's picture, fast-forwarded or not.
    const bool recordVideo = VideoRecordingActive() && !frameOutsideRecordings;
    if (PictureDue() || recordVideo) {
        DrawFrame(machine.scheduler.frameCount);
        skippedCount = 0;
    } else {
        KeepSkippedFrame();
    }
    ProfileStop(profileGraphics);
    ProfileStop(profileTotal);
    ProfileStart(profileSound);
    FrameDriverSound();
    if (recordVideo) {
        static std::vector<uint16_t> picture;
        if (CopyShownPicture(picture))
            VideoRecordingFrame(picture.data(), machine.soundMix.output,
                                machine.soundMix.lastBlockCount);
    }
    ProfileStop(profileSound);
    ProfileStart(profileTotal);
    // The game controller is read once a frame, here, so the next frame's
    // keyboard ticks (and a movie's record of them) all see one value.
    JoystickPoll();
    if (settings.profile) {
        char text[64];
        const double t = profileTotal.resultMs;
        const double g = profileGraphics.resultMs;
        const double s = profileSound.resultMs;
        std::snprintf(text, sizeof text, "T:%.02f C:%.02f G:%.02f S:%.02f", t, t - (g + s), g, s);
        OsdSetText(1, text);
    }
}

void FrameDriverShowLastFrame() {
    if (skippedCount == 0) return;
    // The kept frames stand in for the machine's state of the moment while
    // they are drawn; the machine gets all of it back afterwards.
    const RendererState renderNow = machine.renderer;
    const FrameGeometry geometryNow = machine.currentFrame;
    const bool topNow = machine.topBorderOpen, bottomNow = machine.bottomBorderOpen;
    const uint32_t counterNow = machine.videoCounterBase;
    const int countNow = machine.videoEventLog.count;
    const std::vector<VideoEvent> recordsNow(machine.videoEventLog.records,
                                             machine.videoEventLog.records + countNow + 1);
    for (int i = 0; i < skippedCount; ++i) {
        SkippedFrame& k = skipped[i];
        std::swap_ranges(k.screen.begin(), k.screen.end(), machine.screenCopy);
        machine.renderer = k.start;
        machine.currentFrame = k.geometry;
        machine.topBorderOpen = k.topOpen;
        machine.bottomBorderOpen = k.bottomOpen;
        machine.videoCounterBase = k.videoCounterBase;
        std::copy(k.records.begin(), k.records.end(), machine.videoEventLog.records);
        machine.videoEventLog.count = static_cast<int>(k.records.size()) - 1;
        DrawFrame(k.number);
        std::swap_ranges(k.screen.begin(), k.screen.end(), machine.screenCopy);
    }
    skippedCount = 0;
    std::copy(recordsNow.begin(), recordsNow.end(), machine.videoEventLog.records);
    machine.videoEventLog.count = countNow;
    machine.videoCounterBase = counterNow;
    machine.bottomBorderOpen = bottomNow;
    machine.topBorderOpen = topNow;
    machine.currentFrame = geometryNow;
    machine.renderer = renderNow;
}

bool VideoRecordingStartHere(const std::string& path, bool lossless, std::string& error) {
    // The rate of the frame now running, rounded: 50, 60 or 71.
    const uint32_t cycles = static_cast<uint32_t>(machine.currentFrame.frameCycles);
    VideoRecordingOptions options;
    options.lossless = lossless;
    options.framesPerSecond = static_cast<int>((CpuClockHz + cycles / 2) / cycles);
    return VideoRecordingStart(path, options, error);
}

void FrameDriverInstall() {
    frameEndHooks.host = FrameDriverRun;
    SnapshotLoadedHook = SettingsFollowLoad;
    profileTotal = profileGraphics = profileSound = ProfileTimer{};
    ProfileStart(profileTotal);
}

MachineConfig MachineConfigFromSettings() {
    MachineConfig config = machine.config;
    config.model = settings.machine ? MachineType::Ste : MachineType::Stfm;
    config.ramSizeIndex = settings.ramSize > 2 ? 2 : settings.ramSize;
    config.monochrome = settings.monitor == 1;
    config.fastDisk = settings.fastDisk != 0;
    config.floppyAProtected = settings.floppyAProtected != 0;
    config.ymSound = settings.ymSound != 0;
    config.dacSound = settings.dacSound != 0;
    config.diskSound = settings.diskSound != 0;
    config.lowPass = settings.lowPass != 0;
    config.lineMode = settings.softwareMode;
    return config;
}

void ApplyMachineSettings() {
    const MachineConfig wanted = MachineConfigFromSettings();
    MachineConfig& c = machine.config;
    c.fastDisk = wanted.fastDisk;
    c.floppyAProtected = wanted.floppyAProtected;
    c.ymSound = wanted.ymSound;
    c.dacSound = wanted.dacSound;
    c.diskSound = wanted.diskSound;
    c.lowPass = wanted.lowPass;
    c.lineMode = wanted.lineMode;
}
