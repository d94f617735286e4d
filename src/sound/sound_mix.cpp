#include "sound/sound_mix.h"

#include <algorithm>
#include <cstring>

#include "bus/memory.h"
#include "floppy/fdc.h"
#include "host/host_sound.h"
#include "records/machine.h"
#include "sound/dma_sound.h"
#include "sound/drive_noise.h"
#include "sound/ym2149.h"

namespace {

// Samples of the frame just run: 881 for the 50 Hz frame; other frames
// carry the fraction over so the sample rate stays exact.
int FrameSamples() {
    if (machine.currentFrame.kind == FrameKind::Colour50) return SoundFrameSamples;
    machine.soundMix.sampleRemainder += int64_t{machine.currentFrame.frameCycles} * SoundSampleRate;
    const int64_t whole = machine.soundMix.sampleRemainder / CpuClockHz;
    machine.soundMix.sampleRemainder -= whole * CpuClockHz;
    return static_cast<int>(whole);
}

void BuildBlock(int count) {
    SoundMixState& s = machine.soundMix;
    std::fill(s.mix, s.mix + count, 0);
    if (machine.config.ymSound) YmGenerate(machine.ymWriteLog, s.mix, count);
    // The STE's YM2149 and DMA sound meet in its LMC1992, which sets the YM's
    // part, the tone and the master volume; the drive noise is the host's.
    const bool ste = machine.model == MachineType::Ste;
    if (ste) LmcMixYm(s.mix, count);
    if (machine.config.dacSound) DmaMix(s.mix, count);
    if (ste) LmcOutput(s.mix, count);
    if (machine.config.diskSound && !machine.config.fastDisk) DriveNoiseMix(s.mix, count);
    if (machine.config.lowPass) SoundLowPass(s.mix, count);
    for (int i = 0; i < count; ++i)
        s.output[i] = static_cast<int16_t>(std::clamp(s.mix[i], -32768, 32767));
    s.lastBlockCount = count;
}

}  // namespace

void SoundLowPass(int32_t* block, int count) {
    int32_t previous = machine.soundMix.lowPassHistory[0];
    int32_t older = machine.soundMix.lowPassHistory[1];
    for (int i = 0; i < count; ++i) {
        const int32_t x = block[i];
        block[i] = (x + 2 * previous + older) >> 2;
        older = previous;
        previous = x;
    }
    machine.soundMix.lowPassHistory[0] = previous;
    machine.soundMix.lowPassHistory[1] = older;
}

void SoundFrame() {
    YmLogClose();
    const int count = FrameSamples();
    DmaFrameEnd();
    BuildBlock(count);
}

int64_t SoundSampleRemainder() { return machine.soundMix.sampleRemainder; }

void SoundSetSampleRemainder(int64_t owed) {
    machine.soundMix.sampleRemainder = owed >= 0 && owed < int64_t{CpuClockHz} ? owed : 0;
}

void SoundPowerOn() {
    YmPowerOn();
    DmaPowerOn();
    DriveNoisePowerOn();
    SoundMixState& s = machine.soundMix;
    std::memset(s.mix, 0, sizeof s.mix);
    std::memset(s.output, 0, sizeof s.output);
    s.lastBlockCount = 0;
    s.lowPassHistory[0] = s.lowPassHistory[1] = 0;
    s.sampleRemainder = 0;
    // The floppy controller reads the side from port A and starts the cues.
    fdcHooks.soundPortA = [] { return machine.ymRegisters[14]; };
    fdcHooks.setSoundPortA = [](uint8_t value) { machine.ymRegisters[14] = value; };
    fdcHooks.driveNoisePlay = DriveNoisePlay;
    fdcHooks.driveNoiseStop = DriveNoiseStop;
}
