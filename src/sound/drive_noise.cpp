#include "sound/drive_noise.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "sound/drive_noise_data.h"

namespace {

constexpr int32_t TotalLength = DriveNoiseLength[0] + DriveNoiseLength[1] + DriveNoiseLength[2] +
                                DriveNoiseLength[3] + DriveNoiseLength[4];

// What follows each cue when it runs out (-1: silence).
constexpr int Successor[DriveNoiseCueCount] = {MotorHum, MotorHum, -1, MotorHum, MotorHum};

struct DriveNoiseState {
    int16_t samples[TotalLength];  // the recordings back to back, in cue order
    int32_t start[DriveNoiseCueCount];
    int32_t position[DriveNoiseCueCount];
    int current;  // -1: none
    bool loaded;
};
DriveNoiseState noise;

// The embedded recordings are little-endian bytes; unpack them once.
void Load() {
    if (noise.loaded) return;
    const size_t count = std::min<size_t>(DriveNoiseDataSize / 2, TotalLength);
    for (size_t i = 0; i < count; ++i)
        noise.samples[i] =
            static_cast<int16_t>(DriveNoiseData[2 * i] | (DriveNoiseData[2 * i + 1] << 8));
    int32_t at = 0;
    for (int c = 0; c < DriveNoiseCueCount; ++c) {
        noise.start[c] = at;
        at += DriveNoiseLength[c];
    }
    noise.loaded = true;
}

}  // namespace

void DriveNoisePowerOn() {
    Load();
    std::fill(std::begin(noise.position), std::end(noise.position), 0);
    noise.current = -1;
}

void DriveNoisePlay(DriveNoiseCue cue) {
    if (cue < 0 || cue >= DriveNoiseCueCount) return;
    noise.position[cue] = 0;
    noise.current = cue;
}

void DriveNoiseStop() { noise.current = MotorStop; }

void DriveNoiseMix(int32_t* mix, int count) {
    Load();
    int done = 0;
    while (done < count && noise.current >= 0) {
        const int cue = noise.current;
        const int32_t left = DriveNoiseLength[cue] - noise.position[cue];
        const int n = static_cast<int>(std::min<int32_t>(left, count - done));
        const int16_t* src = noise.samples + noise.start[cue] + noise.position[cue];
        for (int i = 0; i < n; ++i) mix[done + i] += src[i];
        done += n;
        noise.position[cue] += n;
        if (noise.position[cue] >= DriveNoiseLength[cue]) {
            noise.position[cue] = 0;
            noise.current = Successor[cue];
        }
    }
}

int DriveNoiseCurrent() { return noise.current; }

int32_t DriveNoisePosition(DriveNoiseCue cue) {
    return cue >= 0 && cue < DriveNoiseCueCount ? noise.position[cue] : 0;
}

bool DriveNoiseRestore(int current, const int32_t position[DriveNoiseCueCount]) {
    if (current < -1 || current >= DriveNoiseCueCount) return false;
    for (int c = 0; c < DriveNoiseCueCount; ++c)
        if (position[c] < 0 || position[c] >= DriveNoiseLength[c]) return false;
    noise.current = current;
    std::copy(position, position + DriveNoiseCueCount, noise.position);
    return true;
}

const int16_t* DriveNoiseSamples(DriveNoiseCue cue) {
    Load();
    return noise.samples + noise.start[cue];
}
