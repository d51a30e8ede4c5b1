// The bridge to libsndfile, for the files the library does not read itself
// (WAVE_FORMAT_EXTENSIBLE, RF64, FLAC, AIFF, W64, CAF, Ogg, ...) and for
// outputs other than WAVE. Built from sound_files_sndfile.cpp when
// libsndfile is found (ASWF_RENDER_SNDFILE), else from sound_files_none.cpp,
// in which case the renderer reads and writes plain WAVE only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/output.h"

namespace aswf_render {

bool SoundFilesAvailable();
// "libsndfile-1.2.0", or "" without the bridge.
std::string SoundFilesVersion();

// Without the bridge, the start of a sentence saying so, for messages
// ("this aswf-render was built without libsndfile"); "" with it.
std::string WithoutBridge();

// Without the bridge, the --help section saying what is left out and what
// to do instead; "" with it.
std::string SoundFilesHelp();

// True for WAVE always, for the others when the bridge is built in.
bool CanWriteFormat(OutputFormat format);

// The library reads sample data within the first 2147483647 bytes of a
// file: what a decoded copy, header included, may hold.
inline constexpr uint64_t kMaxDecodedBytes = 2147483647ull - 44;

struct SoundFileInfo {
    std::string description;  // "FLAC (FLAC Lossless Audio Codec), Signed 24 bit PCM"
    int channels = 0;
    int sampleRate = 0;
    long long frames = 0;  // as the file's header says; -1 when it does not
    // The plain WAVE coding that holds every sample unchanged: integer PCM
    // at the file's depth, or float.
    PcmFormat decodedAs;
};

// nullopt, with libsndfile's reason, when the bridge cannot read path.
std::optional<SoundFileInfo> ProbeSoundFile(const std::string& path, std::string& reason);

// Writes all of path's samples to out (an open, empty file) as a plain
// WAVE file coded as info.decodedAs; returns the frames written, or -1
// when a signal stopped it. Throws ToolError when reading or writing fails.
long long DecodeToWave(const std::string& path, const SoundFileInfo& info, StagedFile& out);

// A staged output in format (not WAVE), taking the library's codes.
std::unique_ptr<OutputSink> OpenSoundFileOutput(const std::string& path, OutputFormat format,
                                                const PcmFormat& pcm);

// Writes 24-bit samples (each in the low 24 bits of an int32) as a
// WAVE_FORMAT_EXTENSIBLE file, as sox and ffmpeg do; for the demo.
void WriteExtensibleWave24(const std::string& path, int sampleRate, int channels,
                           const std::vector<int32_t>& samples);

}  // namespace aswf_render
