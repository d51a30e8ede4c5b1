// The default audio output, through SDL2, at the file's rate and channel
// count in 16-bit codes. Its callback is Playback::Fill and nothing else.
// With SDL's disk driver (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=out.raw)
// the device is a file written at the pace of a sound card.
#pragma once

#include <memory>
#include <string>

#include "play/playback.h"

namespace aswf_play {

class AudioDevice {
public:
    // Opens the device, paused; throws ToolError(kExitWrite) when no
    // output can be opened.
    AudioDevice(int sampleRate, int channels, Playback& playback);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    void Start();
    // Frames the audio system asks for at a time.
    int BufferFrames() const { return bufferFrames_; }
    std::string Description() const;

private:
    unsigned device_ = 0;
    int bufferFrames_ = 0;
    std::string driver_;
};

// The frames the device is asked to take at a time at a sample rate: about
// 6 ms, a power of two as audio systems like them.
int RequestedBufferFrames(int sampleRate);

// "SDL 2.26.5", the library the player runs on.
std::string AudioVersion();

}  // namespace aswf_play
