// The renderer without libsndfile: plain WAVE in and out only.
#include "exit_codes.h"
#include "sound_files.h"

namespace aswf_render {

bool SoundFilesAvailable() { return false; }

std::string SoundFilesVersion() { return ""; }

bool CanWriteFormat(OutputFormat format) { return format == OutputFormat::kWav; }

// Always fails with a reason; ReportRender shows it in its warning and carries on without a page.
std::optional<SoundFileInfo> ProbeSoundFile(const std::string&, std::string& reason) {
    reason = "this aswf-render was built without libsndfile";
    return std::nullopt;
}

// Throws before any file is touched. A caller that stops when ProbeSoundFile returns nullopt does
// not get here.
long long DecodeToWave(const std::string& path, const SoundFileInfo&, StagedFile&) {
    throw ToolError(kExitFormat, path + ": this aswf-render was built without libsndfile");
}

// Refuses whatever the format, WAVE included, so plain WAVE output must be opened by another
// route; CanWriteFormat tells beforehand which formats are possible.
std::unique_ptr<OutputSink> OpenSoundFileOutput(const std::string& path, OutputFormat format,
                                                const PcmFormat&) {
    throw ToolError(kExitUsage, path +
                                    ": this aswf-render was built without libsndfile and "
                                    "writes WAVE only, not " +
                                    std::string(FormatName(format)));
}

void WriteExtensibleWave24(const std::string& path, int, int, const std::vector<int32_t>&) {
    throw ToolError(kExitInternal, path + ": this aswf-render was built without libsndfile");
}

}  // namespace aswf_render
