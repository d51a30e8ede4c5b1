#include "render/render_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>

#include "aswf.h"
#include "cli/interrupt.h"
#include "cli/text.h"
#include "io/input_file.h"
#include "io/platform.h"
#include "io/staged_file.h"
#include "report/report_hook.h"

namespace aswf_render {

namespace {

// Into a device or a pipe, the stream output writes as it goes.
std::string StreamHint(const std::string& outPath) {
    return "; to write into it, name '-' and redirect standard output there: aswf-render IN - > " +
           outPath;
}

void CheckOutputPath(const std::string& outPath, const std::vector<std::string>& allInputs) {
    namespace fs = std::filesystem;
    const std::string reserved = platform::ReservedNameRefusal(outPath);
    if (!reserved.empty()) {
        throw ToolError(kExitWrite,
                        "cannot write " + outPath + ": " + reserved +
                            StreamHint(platform::PathText(platform::FsPath(outPath).filename())));
    }
    std::error_code error;
    if (!fs::exists(platform::FsPath(outPath), error)) return;
    for (const std::string& input : allInputs) {
        if (platform::SameFile(outPath, input)) {
            throw ToolError(kExitSameFile, "refusing to overwrite the input " + input +
                                               (outPath == input ? "" : " (as " + outPath + ")"));
        }
    }
    const std::string refusal = ReplaceRefusal(outPath);
    if (!refusal.empty()) {
        const std::string hint =
            fs::is_directory(platform::FsPath(outPath), error) ? "" : StreamHint(outPath);
        throw ToolError(kExitWrite, "cannot write " + outPath + ": " + refusal + hint);
    }
}

std::string DescribeInput(const InputFormat& f) {
    const std::string coding = f.formatTag == 3 ? "float" : "integer PCM";
    return std::to_string(f.sampleRate) + " Hz, " + std::to_string(f.bits) + "-bit " + coding +
           ", " + (f.channels == 2 ? "stereo" : "mono") + ", " +
           FramesAsSeconds(f.frames, f.sampleRate) + " (" + std::to_string(f.frames) + " frames)";
}

// The shape of one render, fixed before any work: the stretch of the
// input that is read and the output that is written.
struct RenderPlan {
    int outChannels = 2;
    int outBits = 16;  // 8, 16, 24, or 32 for float
    // A mono file renders mono; writing it as stereo repeats each code.
    int requestChannels = 2;
    long long startFrame = 0;    // input frames
    long long sourceFrames = 0;  // input frames
    long long outStart = 0;      // output frames: where the library is asked from
    long long outFrames = 0;     // output frames

    size_t CodeBytes() const { return static_cast<size_t>(outBits / 8); }
    // 24-bit and float outputs are made from the library's floats, which
    // carry what 16-bit codes round away.
    bool FromFloats() const { return outBits == 24 || outBits == 32; }
    uint64_t DataBytes() const {
        return static_cast<uint64_t>(outFrames) * static_cast<uint64_t>(outChannels) * CodeBytes();
    }
};

// Without --bits the output keeps the depth of the input's coding as far as
// the format holds it: 8 and 16 bits as they are, deeper integers as 24
// bits, float (and the lossy codecs, which decode to float) as float, in
// FLAC, which holds no float, as 24 bits; the lossy outputs take 16.
int DefaultBits(const InputFormat& f, OutputFormat format) {
    const bool lossy = format == OutputFormat::kMp3 || format == OutputFormat::kOgg ||
                       format == OutputFormat::kOpus;
    if (f.bits <= 16 || lossy) return f.bits == 8 ? 8 : 16;
    if (f.formatTag == 3 && format != OutputFormat::kFlac) return 32;
    return 24;
}

// Refuses, before anything is written, a start past the end, settings that
// would render only silence, a depth the format cannot hold and an output
// that no WAVE file or library position can hold.
RenderPlan PlanRender(const Settings& s, const InputFormat& f, const std::string& inName,
                      OutputFormat format) {
    RenderPlan plan;
    plan.outChannels = s.channels.value_or(f.channels);
    plan.outBits = s.bits.value_or(DefaultBits(f, format));
    if (plan.outBits == 32 && format == OutputFormat::kFlac) {
        throw ToolError(kExitUsage, inName +
                                        ": --bits 32f: FLAC holds no float samples; "
                                        "--bits 24 keeps 24 bits");
    }
    plan.requestChannels = f.channels == 1 ? 1 : plan.outChannels;

    // --start and --duration are in the input's time; output position x
    // reads the input near tempo * x, so the render begins at start / tempo.
    plan.startFrame = s.start ? TimeToFrames(*s.start, f.sampleRate) : 0;
    if (plan.startFrame > 0 && plan.startFrame >= f.frames) {
        // In the unit it was given: seconds to three places say nothing
        // of a start in frames near the end of a short file.
        const bool inFrames = s.start->inFrames;
        throw ToolError(kExitUsage,
                        inName + ": --start " +
                            (inFrames ? std::to_string(plan.startFrame) + "f"
                                      : FramesAsSeconds(plan.startFrame, f.sampleRate)) +
                            " is past the end of the file, which " +
                            (inFrames ? "has " + std::to_string(f.frames) + " frames"
                                      : "lasts " + FramesAsSeconds(f.frames, f.sampleRate)));
    }
    if (StretchRendersSilence(s, f.sampleRate)) {
        throw ToolError(kExitRefused, inName + ": " + SilentStretchRefusal(s, f.sampleRate));
    }
    plan.sourceFrames = f.frames - plan.startFrame;
    if (s.duration) {
        plan.sourceFrames = std::min(plan.sourceFrames, TimeToFrames(*s.duration, f.sampleRate));
        if (plan.sourceFrames <= 0) {
            throw ToolError(kExitTooLong, inName +
                                              ": the output would be shorter than one frame "
                                              "(--duration " +
                                              Format("%g s", s.duration->seconds) +
                                              " rounds to 0 frames at " +
                                              std::to_string(f.sampleRate) + " Hz)");
        }
    }
    // Every length stays a double until it is known to fit: a tempo of
    // 1e-20 asks for more frames than any integer holds.
    const double outStartExact = std::round(static_cast<double>(plan.startFrame) / s.tempo);
    const double outFramesExact = OutputFrames(plan.sourceFrames, s.tempo);
    const double frameBytes =
        static_cast<double>(plan.outChannels) * static_cast<double>(plan.CodeBytes());
    // Output positions are the library's int32 frame positions.
    if (outStartExact + outFramesExact > std::numeric_limits<int32_t>::max() ||
        outFramesExact * frameBytes > static_cast<double>(kMaxDataBytes)) {
        throw ToolError(kExitTooLong,
                        inName + ": the output would last " +
                            Seconds(outFramesExact / f.sampleRate) +
                            ", more than a WAVE file or the library's frame positions can hold");
    }
    if (plan.sourceFrames > 0 && outFramesExact < 1.0) {
        throw ToolError(kExitTooLong, inName + ": the output would be shorter than one frame (" +
                                          FramesAsSeconds(plan.sourceFrames, f.sampleRate) +
                                          " of input at " + "tempo " + Format("%g", s.tempo) + ")");
    }
    plan.outFrames = static_cast<long long>(outFramesExact);
    plan.outStart = static_cast<long long>(outStartExact);
    return plan;
}

struct AppliedSettings {
    std::optional<Mix> mix;   // the matrix set, if one was
    std::string description;  // the settings in force, in words
};

// The parser keeps the pitch within the library's range; should the
// library still refuse it, nothing is written for a render that cannot
// happen.
AppliedSettings ApplySettings(AswfHandle handle, const Settings& s, const InputFormat& format,
                              const std::string& inName, int outChannels, Console& console) {
    AppliedSettings applied;
    if (s.mix) {
        applied.mix = *s.mix;
    } else if (format.channels == 2 && outChannels == 1) {
        applied.mix = MonoMix();
    }
    if (ApplyChain(handle, s, applied.mix, format.sampleRate) == ASWF_ERR_PITCH) {
        throw ToolError(kExitRefused,
                        inName + ": pitch ratio out of range: " + RatioWithSemitones(s.pitch) +
                            "; the library accepts ratios from " + PitchRange());
    }
    if (format.channels != 2) {
        if (s.vocalMode != 0) console.Warning(inName + " is mono: --vocal has no effect");
        if (s.mix) console.Warning(inName + " is mono: --mix has no effect");
    }
    for (const EqBand& band : s.eq) {
        if (band.frequencyHz >= 0.5 * format.sampleRate) {
            console.Warning(inName + ": the --eq band at " + Format("%g", band.frequencyHz) +
                            " Hz is at or above half the sample rate and is off");
        }
    }
    applied.description = DescribeSettings(s, applied.mix, format.sampleRate);
    return applied;
}

// For --verbose, as one message, so that parallel renders do not
// interleave their lines.
std::string DescribeRender(const OpenedInput& input, const AppliedSettings& applied,
                           const RenderPlan& plan, const Job& job) {
    const InputFormat& f = input.format;
    return input.name + ": " + DescribeInput(f) +
           (input.origin.empty() ? "" : "\n  " + input.origin) + "\n" + applied.description +
           "\n  output: " +
           (IsStandardStream(job.output) ? std::string("standard output") : job.output) + ", " +
           std::string(FormatName(job.format)) + ", " +
           (plan.outBits == 32 ? std::string("32-bit float ")
                               : std::to_string(plan.outBits) + "-bit ") +
           (plan.outChannels == 2 ? "stereo" : "mono") + ", " + std::to_string(plan.outFrames) +
           " frames (" + FramesAsSeconds(plan.outFrames, f.sampleRate) + ") from input frames " +
           std::to_string(plan.startFrame) + ".." +
           std::to_string(plan.startFrame + plan.sourceFrames);
}

// Crossfades and linear interpolation mix neighbouring samples with
// weights that sum to one, so only these settings can take a sample past
// full scale; without them a code at the limit is the input's own, not a
// clip. The high-quality engine's band-limited key change overshoots at
// steep edges, as any such filter does.
bool CanClip(const Settings& s, const std::optional<Mix>& mix) {
    const bool mixGains = mix && (std::abs(mix->ll) + std::abs(mix->rl) > 1.0 ||
                                  std::abs(mix->lr) + std::abs(mix->rr) > 1.0);
    const bool bandLimited = s.quality == ASWF_QUALITY_HIGH && s.pitch != 1.0;
    return s.vocalMode != 0 || !s.eq.empty() || s.volume > 1.0 || mixGains || bandLimited;
}

// Codes at either end of the scale.
size_t CountClipped(const unsigned char* codes, size_t values, int bits) {
    size_t clipped = 0;
    if (bits == 8) {
        for (size_t i = 0; i < values; ++i) clipped += (codes[i] == 0) | (codes[i] == 255);
        return clipped;
    }
    for (size_t i = 0; i < values; ++i) {
        const unsigned lo = codes[2 * i], hi = codes[2 * i + 1];
        clipped += (lo == 0xFF && hi == 0x7F) | (lo == 0x00 && hi == 0x80);
    }
    return clipped;
}

// The library's floats as little-endian 24-bit integers (full scale
// 8388607, rounded half away from zero, saturating) or floats; returns the
// samples that 24 bits clip.
size_t PutFloats(const float* floats, size_t values, int bits, unsigned char* out) {
    size_t clipped = 0;
    if (bits == 32) {
        for (size_t i = 0; i < values; ++i) {
            uint32_t word;
            std::memcpy(&word, &floats[i], sizeof word);
            for (int k = 0; k < 4; ++k) *out++ = static_cast<unsigned char>(word >> (8 * k));
        }
        return 0;
    }
    for (size_t i = 0; i < values; ++i) {
        const double x = floats[i];
        double v = std::isnan(x) ? 0.0 : x * 8388607.0;
        v = v > 0 ? v + 0.5 : v - 0.5;
        int32_t code;
        if (v >= 8388607.0) {
            code = 8388607;
            clipped += v >= 8388608.0;
        } else if (v <= -8388608.0) {
            code = -8388608;
            clipped += v <= -8388609.0;
        } else {
            code = static_cast<int32_t>(v);
        }
        const auto word = static_cast<uint32_t>(code);
        for (int k = 0; k < 3; ++k) *out++ = static_cast<unsigned char>(word >> (8 * k));
    }
    return clipped;
}

// Codes at full scale, counted per request of kRequestFrames output
// frames, so that the report can show where they are.
struct Clipping {
    size_t total = 0;
    std::vector<uint32_t> perRequest;
};

// Pulls the plan's output from the library in requests of kRequestFrames
// into sink. Returns the codes counted at full scale (none counted unless
// countClips), or nullopt when a signal stopped it.
std::optional<Clipping> WriteFrames(AswfHandle handle, const RenderPlan& plan, bool countClips,
                                    OutputSink& sink, ProgressSlot& progress) {
    Clipping clipped;
    const size_t codeBytes = plan.CodeBytes();
    const auto requestChannels = static_cast<size_t>(plan.requestChannels);
    std::vector<unsigned char> codes(static_cast<size_t>(kRequestFrames) * requestChannels *
                                     codeBytes);
    std::vector<unsigned char> widened(plan.requestChannels == plan.outChannels ? 0
                                                                                : codes.size() * 2);
    std::vector<float> floats(
        plan.FromFloats() ? static_cast<size_t>(kRequestFrames) * requestChannels : 0);
    for (long long done = 0; done < plan.outFrames;) {
        if (PendingSignal() != 0) return std::nullopt;
        const auto count =
            static_cast<int32_t>(std::min<long long>(kRequestFrames, plan.outFrames - done));
        const auto position = static_cast<int32_t>(plan.outStart + done);
        const size_t frameBytesNow = static_cast<size_t>(count) * codeBytes;
        const size_t values = static_cast<size_t>(count) * requestChannels;
        size_t floatClips = 0;
        if (plan.FromFloats()) {
            AswfGetFloat(handle, floats.data(), position, count, plan.requestChannels);
            floatClips = PutFloats(floats.data(), values, plan.outBits, codes.data());
        } else {
            AswfGetData(handle, codes.data(), position, count, plan.outBits, plan.requestChannels);
        }
        if (countClips) {
            const size_t here =
                plan.FromFloats() ? floatClips : CountClipped(codes.data(), values, plan.outBits);
            clipped.total += here;
            clipped.perRequest.push_back(static_cast<uint32_t>(here));
        }
        if (widened.empty()) {
            sink.Write(codes.data(), frameBytesNow * requestChannels);
        } else {
            for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
                std::memcpy(&widened[2 * i * codeBytes], &codes[i * codeBytes], codeBytes);
                std::memcpy(&widened[(2 * i + 1) * codeBytes], &codes[i * codeBytes], codeBytes);
            }
            sink.Write(widened.data(), 2 * frameBytesNow);
        }
        done += count;
        progress.framesDone = done;
    }
    if (PendingSignal() != 0) return std::nullopt;
    return clipped;
}

std::string ClippingWarning(const std::string& inName, size_t clipped, const RenderPlan& plan) {
    const double samples = static_cast<double>(plan.outFrames) * plan.requestChannels;
    return inName + ": clipped " + std::to_string(clipped) + " samples (" +
           Format("%.3g", 100.0 * static_cast<double>(clipped) / samples) +
           " %); a lower --volume avoids it, e.g. --volume -3dB";
}

// The page is measured from the plain WAVE the library read, which for a
// bridged or piped input exists only while the input is open.
ReportFiles FilesForReport(const Job& job, const OpenedInput& input, const Clipping& clipped) {
    ReportFiles files;
    files.clipsPerRequest = clipped.perRequest;
    files.requestFrames = kRequestFrames;
    files.input = job.input;
    files.inputName = input.name;
    files.inputRead = input.decoded     ? input.decoded->TemporaryPath()
                      : input.stdinCopy ? input.stdinCopy->TemporaryPath()
                                        : job.input;
    files.inputOrigin = input.origin;
    files.output = job.output;
    files.format = job.format;
    return files;
}

// Where an input's temporaries go: beside the output, or for standard
// output in the temporary folder.
std::string ScratchNear(const std::string& outPath) {
    if (!IsStandardStream(outPath)) return outPath;
    std::error_code error;
    return platform::PathText(std::filesystem::temp_directory_path(error) / "aswf-render");
}

int Render(const Settings& s, const Job& job, const std::vector<std::string>& allInputs,
           ProgressSlot& progress, ReportIndex& reports, Console& console) {
    const auto began = std::chrono::steady_clock::now();
    if (!IsStandardStream(job.output)) CheckOutputPath(job.output, allInputs);
    OpenedInput input;
    if (!OpenInput(job.input, ScratchNear(job.output), input, console)) return kInterrupted;
    const InputFormat& f = input.format;

    const RenderPlan plan = PlanRender(s, f, input.name, job.format);
    const AppliedSettings applied =
        ApplySettings(input.handle, s, f, input.name, plan.outChannels, console);
    console.Detail(DescribeRender(input, applied, plan, job));

    const std::unique_ptr<OutputSink> sink = OpenOutput(
        job.output, job.format,
        PcmFormat{f.sampleRate, plan.outChannels, plan.outBits, plan.outBits == 32 ? 3 : 1},
        plan.DataBytes());
    progress.sampleRate = f.sampleRate;
    progress.framesTotal = plan.outFrames;
    const std::optional<Clipping> clipped =
        WriteFrames(input.handle, plan, CanClip(s, applied.mix), *sink, progress);
    if (!clipped) return kInterrupted;
    CheckInputUnchanged(input, plan.startFrame + plan.sourceFrames, console);
    sink->Commit();
    if (clipped->total > 0) console.Warning(ClippingWarning(input.name, clipped->total, plan));

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    return ReportRender(s, FilesForReport(job, input, *clipped), took.count(), reports, console);
}

}  // namespace

int RenderFile(const Settings& settings, const Job& job, const std::vector<std::string>& allInputs,
               ProgressSlot& progress, ReportIndex& reports, Console& console) {
    int result = kExitInternal;
    const std::string name = IsStandardStream(job.input) ? "standard input" : job.input;
    try {
        if (job.refusal) throw *job.refusal;
        result = Render(settings, job, allInputs, progress, reports, console);
    } catch (const ToolError& error) {
        // An interrupted system call is the signal's doing, not a failure.
        if (PendingSignal() != 0) {
            result = kInterrupted;
        } else {
            console.Error(error.what());
            result = error.code;
        }
    } catch (const std::bad_alloc&) {
        console.Error(name + ": out of memory");
    } catch (const std::exception& error) {
        console.Error(name + ": " + error.what());
    }
    progress.finished = true;
    progress.failed = result != kExitOk;
    return result;
}

}  // namespace aswf_render
