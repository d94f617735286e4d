#include "sound/sound_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "host/host_dialogs.h"
#include "records/machine.h"
#include "video/osd.h"

SoundOutputState soundOutput;

namespace {

const char* const AudioErrorCaption = "Audio Error";
const char* const AudioErrorText[5] = {
    "Unable to create Direct Sound device.",    "Unable to set cooperative level.",
    "Unable to create primary audio buffer.",   "Unable to set primary audio buffer format.",
    "Unable to create secondary audio buffer.",
};

// The frame just run, in nanoseconds of the 8,021,247 Hz clock.
int64_t FrameNs() { return int64_t{machine.currentFrame.frameCycles} * 1000000000LL / CpuClockHz; }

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

}  // namespace

bool SoundInit(bool stickyFocus) {
    SoundOutputState& s = soundOutput;
    s.soundReady = false;
    s.soundPlaying = false;
    const int result = HostSound().open(stickyFocus);
    if (result != SoundOpened) {
        // Said once a run, on the status line and on stderr: the machine
        // goes on silent, paced by the clock.
        if (!soundOutput.deviceFailureTold) {
            const int code = std::clamp(result, 0, 4);
            char text[OsdTextLength + 1];
            std::snprintf(text, sizeof text, "%s: %s No sound.", AudioErrorCaption,
                          AudioErrorText[code]);
            std::fprintf(stderr, "%s\n", text);
            OsdShow(text, 8000, false);
            soundOutput.deviceFailureTold = true;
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

void SoundOutputFrame(bool vblSync, bool muted) {
    SoundOutputState& s = soundOutput;
    const int frameSamples = machine.soundMix.lastBlockCount;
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
    const int16_t* block = machine.soundMix.output;
    if (count != frameSamples) {
        // The display's blanks pace the run: the frame's samples are
        // stretched to what the device played, so the machine's sound does
        // not depend on the host's timing.
        static int16_t stretched[SoundMaxBlock];
        for (int i = 0; i < count; ++i)
            stretched[i] = machine.soundMix.output[static_cast<int64_t>(i) * frameSamples / count];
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
        const int a = static_cast<int8_t>(machine.soundMix.output[position >> 16] >> 8);
        position += step;
        const int b = static_cast<int8_t>(
            machine.soundMix.output[std::min<uint32_t>(position >> 16, count - 1)] >> 8);
        pixel(149, 2 * x) = pixel(149, 2 * x + 1) = 0xFF00;
        const int from = 22 + 127 - a, to = 22 + 127 - b;
        for (int line = std::min(from, to); line <= std::max(from, to); ++line)
            pixel(line, 2 * x) = pixel(line, 2 * x + 1) = 0xFFFF;
    }
}
