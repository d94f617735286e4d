// The SDL audio device: 44,100 Hz, mono, signed 16-bit, fed through SDL's
// queue. Room in the 8192-byte buffer is 8192 bytes less what is still
// queued; the sound output waits for room by sleeping in short steps.
#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "host/host_sound.h"

namespace {

SDL_AudioDeviceID device = 0;
bool subsystemStarted = false;

// The device takes 1024 samples (about 23 ms) at a time: a quarter of the
// buffer, so the queue never runs dry between two frames' writes.
constexpr Uint16 DeviceSamples = 1024;

void Close() {
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
    if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemStarted = false;
}

int Open(bool stickyFocus) {
    // SDL plays on whatever has the focus; sticky focus needs nothing more.
    (void)stickyFocus;
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SoundNoDevice;
    subsystemStarted = true;
    if (!SDL_GetCurrentAudioDriver()) {
        Close();
        return SoundNoAccess;
    }
    SDL_AudioSpec want{};
    want.freq = SoundSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = DeviceSamples;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to what the hardware plays.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        Close();
        return SoundNoStream;
    }
    if (have.freq != want.freq || have.format != want.format || have.channels != want.channels) {
        Close();
        return SoundBadFormat;
    }
    // The buffer starts as silence and plays.
    static const int16_t silence[64] = {};
    if (SDL_QueueAudio(device, silence, sizeof silence) != 0) {
        Close();
        return SoundNoQueue;
    }
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 0);
    return SoundOpened;
}

bool Start() {
    if (!device) return false;
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 0);
    return SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED;
}

void Stop() {
    if (!device) return;
    SDL_PauseAudioDevice(device, 1);
    SDL_ClearQueuedAudio(device);
}

#ifdef __EMSCRIPTEN__
// The page's audio context plays only after the first click or key: until
// then the device cannot say what it played, and holds nothing.
bool PagePlays() {
    // clang-format off
    return EM_ASM_INT({
        const sdl = Module['SDL2'];
        return sdl && sdl.audioContext && sdl.audioContext.state == 'running' ? 1 : 0;
    }) != 0;
    // clang-format on
}
#endif

int32_t QueuedBytes() {
    // A device that went away plays nothing more: it cannot say, so the
    // writer does not wait for it.
    if (!device || SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) return -1;
#ifdef __EMSCRIPTEN__
    if (!PagePlays()) {
        SDL_ClearQueuedAudio(device);
        return -1;
    }
#endif
    return static_cast<int32_t>(SDL_GetQueuedAudioSize(device));
}

bool Queue(const int16_t* samples, int32_t bytes) {
    if (!device || bytes < 0) return false;
    return SDL_QueueAudio(device, samples, static_cast<Uint32>(bytes)) == 0;
}

}  // namespace

const HostSoundOps SdlSound{
    .name = "sdl",
    .realTime = true,
    .open = Open,
    .close = Close,
    .start = Start,
    .stop = Stop,
    .queuedBytes = QueuedBytes,
    .queue = Queue,
    .sleepShort = [] { SDL_Delay(1); },
};
