// Build-time synthesiser of the five drive noise recordings: a head seeking
// a few tracks and a long way, the motor spinning up, humming in a seamless
// loop and running down. Writes the cues back to back, in the order of
// DriveNoiseCue, as signed 16-bit little-endian samples at 44,100 Hz.
// Usage: make_drive_noise OUTPUT
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sound/drive_noise.h"

namespace {

constexpr double Rate = 44100.0;
constexpr double Pi = 3.14159265358979323846;

// A fixed generator, so every build makes the same bytes.
uint32_t rngState = 0x2545F491;
double Noise() {
    rngState ^= rngState << 13;
    rngState ^= rngState >> 17;
    rngState ^= rngState << 5;
    return static_cast<double>(rngState) / 2147483648.0 - 1.0;
}

using Track = std::vector<double>;

// The motor hum: tones and filtered noise whose periods divide the loop
// length, so that the last sample runs on into the first without a seam.
struct Hum {
    int length;
    Track noise;  // periodic low-passed noise, one loop long

    explicit Hum(int n) : length(n), noise(n) {
        Track white(n);
        for (double& w : white) w = Noise();
        // A one-pole low pass run twice round the loop: the second lap is
        // the filter's steady state, continuous across the loop point.
        double y = 0;
        for (int lap = 0; lap < 2; ++lap)
            for (int i = 0; i < n; ++i) {
                y += 0.08 * (white[i] - y);
                noise[i] = y;
            }
    }

    // Whole cycles per loop of each component (about 50, 100, 150, 300 Hz)
    // and the 5 Hz spindle swell of the air noise.
    double At(int i) const {
        const double t = 2 * Pi * static_cast<double>(i % length) / length;
        const double tones = 700 * std::sin(49 * t) + 380 * std::sin(98 * t + 0.7) +
                             180 * std::sin(147 * t + 1.9) + 110 * std::sin(294 * t + 0.3);
        const double swell = 1.0 + 0.35 * std::sin(5 * t);
        return tones + 2600 * swell * noise[i % length];
    }
};

// The head stepper: a knock of two damped resonances and a short burst of
// noise, added at `at`.
void Click(Track& track, int at, double amplitude) {
    const int span = static_cast<int>(0.03 * Rate);
    for (int k = 0; k < span && at + k < static_cast<int>(track.size()); ++k) {
        const double t = k / Rate;
        double v = 0.65 * std::exp(-t / 0.0025) * std::sin(2 * Pi * 1850 * t) +
                   0.45 * std::exp(-t / 0.007) * std::sin(2 * Pi * 420 * t);
        if (k < 44) v += 0.5 * Noise() * (1.0 - k / 44.0);
        track[at + k] += amplitude * v;
    }
}

// A motor whose speed and loudness follow `speed(t)` (0-1) over the track.
template <typename Speed>
void Motor(Track& track, const Hum& hum, Speed speed) {
    double phase = 0;
    for (size_t i = 0; i < track.size(); ++i) {
        const double s = speed(static_cast<double>(i) / track.size());
        phase += 2 * Pi * 50.0 * s / Rate;
        const double tone = 700 * std::sin(phase) + 380 * std::sin(2 * phase + 0.7) +
                            180 * std::sin(3 * phase + 1.9);
        track[i] += s * s * tone + s * 2600 * hum.noise[i % hum.length];
    }
}

Track MakeSeek(const Hum& hum, int length, int steps, int spacing, double amplitude) {
    Track track(length);
    for (int i = 0; i < length; ++i) track[i] = hum.At(i);
    for (int s = 0; s < steps; ++s) Click(track, s * spacing, amplitude * (s == 0 ? 1.2 : 1.0));
    // The head settles with a last, softer knock.
    Click(track, steps * spacing + static_cast<int>(0.012 * Rate), amplitude * 0.6);
    return track;
}

void Write(std::FILE* f, const Track& track) {
    for (double v : track) {
        const long s = std::lround(std::fmax(-32768.0, std::fmin(32767.0, v)));
        const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(s));
        std::fputc(u & 0xFF, f);
        std::fputc(u >> 8, f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_drive_noise OUTPUT\n");
        return 2;
    }
    const Hum hum(DriveNoiseLength[MotorHum]);
    Track tracks[DriveNoiseCueCount];

    // A few tracks: three steps 6 ms apart.
    tracks[SeekShort] = MakeSeek(hum, DriveNoiseLength[SeekShort], 3, 265, 5200);
    // Most of the disk: 70 steps 3 ms apart, then the settle.
    tracks[SeekLong] = MakeSeek(hum, DriveNoiseLength[SeekLong], 70, 132, 4200);

    tracks[MotorHum] = Track(DriveNoiseLength[MotorHum]);
    for (int i = 0; i < DriveNoiseLength[MotorHum]; ++i) tracks[MotorHum][i] = hum.At(i);

    // Spin-up: the head loads with a clunk, the motor reaches speed in about
    // a third of a second.
    tracks[SpinUp] = Track(DriveNoiseLength[SpinUp]);
    Motor(tracks[SpinUp], hum, [](double x) { return std::fmin(1.0, 0.05 + 1.2 * x); });
    Click(tracks[SpinUp], 0, 7000);

    // Run-down: the head unloads, the motor slows to a stop.
    tracks[MotorStop] = Track(DriveNoiseLength[MotorStop]);
    Motor(tracks[MotorStop], hum, [](double x) { return (1.0 - x) * (1.0 - x); });
    Click(tracks[MotorStop], 0, 5000);

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    for (const Track& t : tracks) Write(f, t);
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
