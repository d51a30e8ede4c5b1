/*
 * Plays what Playback::Fill hands out through an SDL device opened in 16-bit codes. The
 * constructor starts SDL's audio subsystem, opens the default output paused and keeps the buffer
 * size and driver name that SDL reports. After Start, SDL calls FillFromRing from its own audio
 * thread whenever it wants more, so the Playback must outlive the device. The destructor closes
 * the device before it shuts the subsystem down.
 */
#include "play/audio_device.h"

#include <SDL.h>

#include "cli/exit_codes.h"

namespace aswf_play {

namespace {

extern "C" void FillFromRing(void* userdata, Uint8* stream, int bytes) {
    Playback& playback = *static_cast<Playback*>(userdata);
    // SDL counts bytes over all channels: 1024 bytes of stereo are 512 codes, so 256 frames.
    const int frames = bytes / static_cast<int>(sizeof(int16_t)) / playback.Channels();
    playback.Fill(reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace

int RequestedBufferFrames(int sampleRate) {
    // Doubles while the next size still fits 6 ms: 48000 Hz allows 288 frames, which gives 256;
    // 8000 Hz allows 48, so the floor of 64 stands.
    int frames = 64;
    while (frames * 2 <= sampleRate * 6 / 1000 && frames < 4096) frames *= 2;
    return frames;
}

AudioDevice::AudioDevice(int sampleRate, int channels, Playback& playback) {
    // The player handles SIGINT and SIGTERM itself, to restore the terminal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // main is the player's own (SDL_MAIN_HANDLED where SDL would take it).
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "aswf-play");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw aswf_render::ToolError(aswf_render::kExitWrite,
                                     std::string("cannot start the audio: ") + SDL_GetError());
    }
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16LSB;  // the library's codes, little-endian
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(RequestedBufferFrames(sampleRate));
    want.callback = FillFromRing;
    want.userdata = &playback;
    SDL_AudioSpec have{};
    // No change allowed: SDL converts whatever the hardware needs.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        // Copied before the shutdown, which may change SDL's error text. No destructor runs after
        // a throw here, so the subsystem is shut down by hand.
        const std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw aswf_render::ToolError(aswf_render::kExitWrite,
                                     "cannot open the audio output: " + error);
    }
    bufferFrames_ = have.samples;
    const char* driver = SDL_GetCurrentAudioDriver();
    driver_ = driver != nullptr ? driver : "?";
}

AudioDevice::~AudioDevice() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Start() { SDL_PauseAudioDevice(device_, 0); }

std::string AudioDevice::Description() const {
    return "SDL " + driver_ + " output, " + std::to_string(bufferFrames_) + "-frame buffers";
}

std::string AudioVersion() {
    SDL_version version;
    SDL_GetVersion(&version);
    return "SDL " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

}  // namespace aswf_play
