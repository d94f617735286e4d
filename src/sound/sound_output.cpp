#include "sound/sound_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bus/frame.h"
#include "bus/machine_config.h"
#include "bus/memory.h"
#include "floppy/fdc.h"
#include "host/host.h"
#include "host/host_dialogs.h"
#include "sound/dma_sound.h"
#include "sound/drive_noise.h"
#include "sound/ym2149.h"
#include "video/osd.h"

SoundOutputState soundOutput;
bool soundDeviceFailureTold = false;

namespace {

const char* const AudioErrorCaption = "Audio Error";
const char* const AudioErrorText[5] = {
    "Unable to create Direct Sound device.",    "Unable to set cooperative level.",
    "Unable to create primary audio buffer.",   "Unable to set primary audio buffer format.",
    "Unable to create secondary audio buffer.",
};

// The frame just run, in nanoseconds of the 8,021,247 Hz clock.
int64_t FrameNs() { return int64_t{CurrentFrame.frameCycles} * 1000000000LL / CpuClockHz; }

// Samples owed beyond whole ones, in units of 1 / CpuClockHz samples.
int64_t sampleRemainder = 0;

// Samples of the frame just run: 881 for the 50 Hz frame; other frames
// carry the fraction over so the sample rate stays exact.
int FrameSamples() {
    if (CurrentFrame.kind == FrameKind::Colour50) return SoundFrameSamples;
    sampleRemainder += int64_t{CurrentFrame.frameCycles} * SoundSampleRate;
    const int64_t whole = sampleRemainder / CpuClockHz;
    sampleRemainder -= whole * CpuClockHz;
    return static_cast<int>(whole);
}

int64_t NowNs() { return HostClock().nowNs(); }

// Without a device a real-time host would run the machine many times too
// fast: hold it at the frame rate (50.05 frames per second at 50 Hz) by the
// clock instead.
void PaceByClock() {
    const int64_t now = NowNs();
    const int64_t frameNs = FrameNs();
    SoundOutputState& s = soundOutput;
    if (s.nextFrameNs == 0 || now - s.nextFrameNs > 5 * frameNs) s.nextFrameNs = now;
    s.nextFrameNs += frameNs;
    if (s.nextFrameNs > now) HostClock().sleepNs(s.nextFrameNs - now);
}

// The device's play position in the 8192-byte buffer: the queue holds the
// bytes written and not yet played, so it runs that far behind the write
// offset. Devices that play silence when the queue is empty keep moving, so
// the position for VBL-sync counts elapsed time instead.
int32_t PlayCursorByClock() {
    const int64_t elapsed = NowNs() - soundOutput.startNs;
    const int64_t samples = elapsed * SoundSampleRate / 1000000000LL;
    return static_cast<int32_t>((samples * 2) % SoundBufferBytes);
}

void BuildBlock(int count) {
    SoundOutputState& s = soundOutput;
    std::fill(s.mix, s.mix + count, 0);
    if (machineConfig.ymSound) YmGenerate(YmWriteLog, s.mix, count);
    // The STE's YM2149 and DMA sound meet in its LMC1992, which sets the YM's
    // part, the tone and the master volume; the drive noise is the host's.
    const bool ste = MachineModel == MachineType::Ste;
    if (ste) LmcMixYm(s.mix, count);
    if (machineConfig.dacSound) DmaMix(s.mix, count);
    if (ste) LmcOutput(s.mix, count);
    if (machineConfig.diskSound && !machineConfig.fastDisk) DriveNoiseMix(s.mix, count);
    if (machineConfig.lowPass) SoundLowPass(s.mix, count);
    for (int i = 0; i < count; ++i)
        s.output[i] = static_cast<int16_t>(std::clamp(s.mix[i], -32768, 32767));
    s.lastBlockCount = count;
}

}  // namespace

bool SoundInit(bool stickyFocus) {
    SoundOutputState& s = soundOutput;
    s.soundReady = false;
    s.soundPlaying = false;
    const int result = HostSound().open(stickyFocus);
    if (result != SoundOpened) {
        // Said once a run, on the status line and on stderr: the machine
        // goes on silent, paced by the clock.
        if (!soundDeviceFailureTold) {
            const int code = std::clamp(result, 0, 4);
            char text[OsdTextLength + 1];
            std::snprintf(text, sizeof text, "%s: %s No sound.", AudioErrorCaption,
                          AudioErrorText[code]);
            std::fprintf(stderr, "%s\n", text);
            OsdShow(text, 8000, false);
            soundDeviceFailureTold = true;
        }
        return true;
    }
    s.soundReady = true;
    s.writeOffset = 0;
    s.lastPlayCursor = 0;
    s.lastPlayValid = false;
    s.startNs = NowNs();
    return true;
}

void SoundShutdown() {
    if (soundOutput.soundReady) {
        HostSound().stop();
        HostSound().close();
    }
    soundOutput.soundReady = false;
    soundOutput.soundPlaying = false;
}

void SoundStart() {
    SoundOutputState& s = soundOutput;
    s.nextFrameNs = 0;
    if (!s.soundReady) return;
    HostSound().start();
    s.lastPlayCursor = 0;
    s.writeOffset = 0;
    s.lastPlayValid = false;
    s.startNs = NowNs();
    s.soundPlaying = true;
}

void SoundStop() {
    if (!soundOutput.soundReady) return;
    HostSound().stop();
    soundOutput.soundPlaying = false;
}

void SoundWrite(const int16_t* samples, int32_t byteCount, bool waitForRoom) {
    SoundOutputState& s = soundOutput;
    if (!s.soundReady || byteCount <= 0) return;
    const HostSoundOps& device = HostSound();
    if (waitForRoom && s.soundPlaying) {
        // Free room: the buffer less what is queued and not yet played. A
        // device that cannot say counts as empty.
        for (;;) {
            const int32_t queued = device.queuedBytes();
            const int32_t room = SoundBufferBytes - std::clamp(queued, 0, SoundBufferBytes);
            if (room >= byteCount) break;
            device.sleepShort();
        }
    }
    if (!device.queue(samples, byteCount)) {
        // A lost device: start it again and retry once; otherwise the block
        // is dropped.
        if (!device.start() || !device.queue(samples, byteCount)) return;
    }
    s.writeOffset = (s.writeOffset + byteCount) % SoundBufferBytes;
    s.mostQueued = std::max(s.mostQueued, device.queuedBytes());
}

int SamplesForVblSync() {
    SoundOutputState& s = soundOutput;
    if (!s.soundReady) return SoundFrameSamples;
    if (HostSound().queuedBytes() < 0) {
        s.lastPlayValid = false;
        return 0;
    }
    const int32_t cursor = PlayCursorByClock();
    int32_t advance = cursor - s.lastPlayCursor;
    if (advance < 0) advance += SoundBufferBytes;
    const int samples = s.lastPlayValid ? advance / 2 : 0;
    s.lastPlayCursor = cursor;
    s.lastPlayValid = true;
    return samples;
}

void SoundLowPass(int32_t* block, int count) {
    int32_t previous = soundOutput.lowPassHistory[0];
    int32_t older = soundOutput.lowPassHistory[1];
    for (int i = 0; i < count; ++i) {
        const int32_t x = block[i];
        block[i] = (x + 2 * previous + older) >> 2;
        older = previous;
        previous = x;
    }
    soundOutput.lowPassHistory[0] = previous;
    soundOutput.lowPassHistory[1] = older;
}

void SoundFrame() {
    YmLogClose();
    const int count = FrameSamples();
    DmaFrameEnd();
    BuildBlock(count);
}

void SoundOutputFrame(bool vblSync, bool muted) {
    SoundOutputState& s = soundOutput;
    const int frameSamples = s.lastBlockCount;
    int count = frameSamples;
#ifdef __EMSCRIPTEN__
    // The page cannot sleep: its loop runs a frame only when the sound queue
    // has room for it, or when the clock says so while no sound plays.
    bool waitForRoom = false;
#else
    bool waitForRoom = true;
#endif
    if (vblSync) {
        count = SamplesForVblSync();
        waitForRoom = false;
    }
    if (muted) return;  // fast-forward: muted and unpaced
    if (count <= 0 || count > SoundMaxBlock || frameSamples <= 0) return;
    const int16_t* block = s.output;
    if (count != frameSamples) {
        // The display's blanks pace the run: the frame's samples are
        // stretched to what the device played, so the machine's sound does
        // not depend on the host's timing.
        static int16_t stretched[SoundMaxBlock];
        for (int i = 0; i < count; ++i)
            stretched[i] = s.output[static_cast<int64_t>(i) * frameSamples / count];
        block = stretched;
    }
    SoundWrite(block, 2 * count, waitForRoom);
    if (!s.soundReady && HostSound().realTime && waitForRoom) PaceByClock();
}

void DrawSoundView(uint16_t* pixels, int32_t frameStep, int count) {
    if (!pixels || count < 8 || count > SoundMaxBlock) return;
    frameStep &= ~1;
    uint8_t* base = reinterpret_cast<uint8_t*>(pixels);
    auto pixel = [&](int line, int x) -> uint16_t& {
        return *reinterpret_cast<uint16_t*>(base + 2 * static_cast<int64_t>(frameStep) * line +
                                            2 * x);
    };
    const uint32_t step = static_cast<uint32_t>(count) * 65536u / 400u;
    uint32_t position = 0;
    for (int x = 0; x < 400; ++x) {
        const int a = static_cast<int8_t>(soundOutput.output[position >> 16] >> 8);
        position += step;
        const int b = static_cast<int8_t>(
            soundOutput.output[std::min<uint32_t>(position >> 16, count - 1)] >> 8);
        pixel(149, 2 * x) = pixel(149, 2 * x + 1) = 0xFF00;
        const int from = 22 + 127 - a, to = 22 + 127 - b;
        for (int line = std::min(from, to); line <= std::max(from, to); ++line)
            pixel(line, 2 * x) = pixel(line, 2 * x + 1) = 0xFFFF;
    }
}

int64_t SoundSampleRemainder() { return sampleRemainder; }

void SoundSetSampleRemainder(int64_t owed) {
    sampleRemainder = owed >= 0 && owed < int64_t{CpuClockHz} ? owed : 0;
}

void SoundPowerOn() {
    YmPowerOn();
    DmaPowerOn();
    DriveNoisePowerOn();
    SoundOutputState& s = soundOutput;
    std::memset(s.mix, 0, sizeof s.mix);
    std::memset(s.output, 0, sizeof s.output);
    s.lastBlockCount = 0;
    s.lowPassHistory[0] = s.lowPassHistory[1] = 0;
    s.nextFrameNs = 0;
    sampleRemainder = 0;
    // The floppy controller reads the side from port A and starts the cues.
    fdcHooks.soundPortA = [] { return ymRegisters[14]; };
    fdcHooks.setSoundPortA = [](uint8_t value) { ymRegisters[14] = value; };
    fdcHooks.driveNoisePlay = DriveNoisePlay;
    fdcHooks.driveNoiseStop = DriveNoiseStop;
}
