// The renderer without libsndfile: plain WAVE in and out only. Windows
// builds are made so, there being no Windows libsndfile to link on the
// build machine.
#include "cli/exit_codes.h"
#include "io/platform.h"
#include "io/sound_files.h"

namespace aswf_render {

// Constant here, so a caller can ask at run time which of the two builds it is in without a
// compile-time switch.
bool SoundFilesAvailable() { return false; }

std::string SoundFilesVersion() { return ""; }

std::string WithoutBridge() { return platform::WithoutBridgeClause(); }

// The text is a raw string, so its line breaks and indents reach the help page as typed. It
// continues the platform's sentence, which is why it starts with a comma.
std::string SoundFilesHelp() {
    return std::string("THIS BUILD\n    ") + platform::WithoutBridgeSentence() + R"(, so it
    reads and writes plain WAVE files only; what is said above of the
    other formats does not apply here.
      - Inputs: WAVE files of integer PCM (8, 16, 24 or 32 bits) or float
        (32 or 64 bits), mono or stereo, also as written to a pipe when read
        from standard input. Refused: WAVE_FORMAT_EXTENSIBLE (how sox and
        ffmpeg write 24- and 32-bit files), RF64, a file saved from a pipe
        with no data size (0xFFFFFFFF), FLAC, AIFF and AIFF-C, W64, CAF,
        Ogg Vorbis and Opus, ADPCM.
      - Outputs: WAVE only. The extensions .flac, .aiff, .aif, .w64, .caf,
        .mp3, .ogg and .opus and the --format names of those formats are
        refused before any work; in a batch, an input of such a name is
        written as WAVE, under the extension .wav.
    Convert before and after instead, e.g. with sox:
        sox song.flac -t wavpcm song.wav
        aswf-render song.wav lower.wav --pitch -2
        sox lower.wav lower.flac

)";
}

bool CanWriteFormat(OutputFormat format) { return format == OutputFormat::kWav; }

// The path is not looked at: whatever the file holds, the answer is nullopt and the clause that
// explains the build, so the caller can word its own refusal.
std::optional<SoundFileInfo> ProbeSoundFile(const std::string&, std::string& reason) {
    reason = platform::WithoutBridgeClause();
    return std::nullopt;
}

// Throws instead of returning -1, since -1 already means that a signal stopped the decoding.
long long DecodeToWave(const std::string& path, const SoundFileInfo&, StagedFile&) {
    throw ToolError(kExitFormat, path + ": " + platform::WithoutBridgeClause());
}

// Reported as a usage error, unlike the format error of DecodeToWave, because here the output
// asked for is at fault and not the input's contents.
std::unique_ptr<OutputSink> OpenSoundFileOutput(const std::string& path, OutputFormat format,
                                                const PcmFormat&) {
    throw ToolError(kExitUsage, path + ": " + platform::WithoutBridgeClause() +
                                    " and writes WAVE only, not " +
                                    std::string(FormatName(format)));
}

void WriteExtensibleWave24(const std::string& path, int, int, const std::vector<int32_t>&) {
    throw ToolError(kExitInternal, path + ": " + platform::WithoutBridgeClause());
}

}  // namespace aswf_render
