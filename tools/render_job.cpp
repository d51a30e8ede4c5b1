/*
 * Renders one WAVE file to another through a library handle, checking everything it can before the
 * output is created. RenderFile is the outer layer: it times the run, calls Render, asks for a
 * report after success and turns exceptions into console messages and exit codes. Render does the
 * work in a fixed order: check the output path, open the input, plan the frame counts, apply the
 * settings, then pull codes from the library block by block into a writer that is committed last.
 * The progress slot is updated along the way, and a pending signal ends the render early with
 * kInterrupted.
 */
#include "render_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <numbers>

#include "aswf.h"
#include "interrupt.h"
#include "report_hook.h"
#include "wav_writer.h"

namespace aswf_render {

namespace {

// Counted in bytes, so a path of 259 bytes passes and one of 260 is over. It only serves to
// explain an open that has already failed; no path is turned away beforehand.
constexpr size_t kLibraryPathLimit = 259;

// Owns the library handle, so that every return and throw in Render releases it. Copying is
// deleted because two guards would pass the same handle to AswfExit twice.
struct HandleGuard {
    AswfHandle handle = nullptr;
    HandleGuard() = default;
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() { AswfExit(handle); }
};

struct InputFormat {
    int32_t formatTag = 0, sampleRate = 0, bits = 0, channels = 0, frames = 0;
};

// The pattern must consume exactly one double. Text beyond 63 characters is cut off by snprintf,
// not written past the buffer.
std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string Seconds(long long frames, int rate) {
    // The cast comes before the division: 22050 frames at 44100 Hz give 0.500 s, where integer
    // division would give 0.
    return Format("%.3f s", static_cast<double>(frames) / rate);
}

// The library says only that it could not open the file; the file system
// can say why.
std::string OpenFailure(const std::string& path) {
    const std::string prefix = "cannot open " + path;
    if (path.size() > kLibraryPathLimit) {
        return prefix + ": the path is longer than the library accepts (" +
               std::to_string(kLibraryPathLimit) + " bytes)";
    }
    std::error_code error;
    // Asked before fopen, since opening a directory for reading succeeds on some systems and would
    // hide the reason.
    if (std::filesystem::is_directory(path, error)) return prefix + ": it is a directory";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return prefix + ": " + std::strerror(errno);
    std::fclose(file);
    // The file opens here although the library could not open it, so there is no reason to add.
    return prefix;
}

void CheckOutputPath(const std::string& outPath, const std::vector<std::string>& allInputs) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overloads report failure as false instead of throwing. A new output cannot be
    // one of the inputs, so the comparison below is not needed for it.
    if (!fs::exists(outPath, error)) return;
    for (const std::string& input : allInputs) {
        // Compares the files themselves, not the spelling of the paths, so a link or a relative
        // name for an input is caught too. An input that cannot be examined compares as false, and
        // the loop moves on to the next.
        if (fs::equivalent(outPath, input, error)) {
            throw ToolError(kExitSameFile, "refusing to overwrite the input " + input +
                                               (outPath == input ? "" : " (as " + outPath + ")"));
        }
    }
    if (fs::is_directory(outPath, error)) {
        throw ToolError(kExitWrite, "cannot write " + outPath + ": it is a directory");
    }
}

std::string Describe(const InputFormat& f) {
    // Format tag 3 is IEEE float in a WAVE header; any other tag is described as integer PCM.
    const std::string coding = f.formatTag == 3 ? "float" : "integer PCM";
    return std::to_string(f.sampleRate) + " Hz, " + std::to_string(f.bits) + "-bit " + coding +
           ", " + (f.channels == 2 ? "stereo" : "mono") + ", " + Seconds(f.frames, f.sampleRate) +
           " (" + std::to_string(f.frames) + " frames)";
}

// Pitch must be above zero, as it is divided by and put through log2. Tempo 1.5 with pitch 2 reads
// as +12.00 semitones and library speed 0.75. The values in mix are printed only when mixSet is
// true.
std::string DescribeSettings(const Settings& s, const Mix& mix, bool mixSet) {
    std::string text = "  settings: tempo " + Format("%g", s.tempo) + ", pitch " +
                       Format("%g", s.pitch) + " (" + Format("%+.2f", 12.0 * std::log2(s.pitch)) +
                       " semitones), library speed " + Format("%g", s.tempo / s.pitch);
    if (s.vocalMode == 0) {
        text += "; vocal off";
    } else {
        text += std::string("; vocal ") + (s.vocalMode == 1 ? "cancel" : "extract") + " " +
                Format("%g", s.vocalLowHz) + ".." + Format("%g", s.vocalHighHz) +
                " Hz, phase limit " + Format("%g", s.phaseLimitRadians * 180.0 / std::numbers::pi) +
                " deg";
    }
    text += "; mix ";
    text += mixSet ? mix.name + " (" + Format("%g", mix.ll) + "," + Format("%g", mix.lr) + "," +
                         Format("%g", mix.rl) + "," + Format("%g", mix.rr) + ")"
                   : std::string("stereo");
    if (s.eq.empty()) {
        text += "; eq off";
    } else {
        text += "; eq";
        for (const EqBand& band : s.eq) {
            text += ' ';
            text += Format("%g", band.frequencyHz) + ":" + Format("%+g", band.gainDb) +
                    "dB:" + Format("%g", band.q);
        }
    }
    text += "; volume " + Format("%g", s.volume);
    // Zero volume has no finite decibel value, so only the factor is shown; 0.5 is shown with -6.0
    // dB.
    if (s.volume > 0.0) text += " (" + Format("%+.1f", 20.0 * std::log10(s.volume)) + " dB)";
    return text;
}

// Pitch first: it is the one setting the library may refuse, and nothing
// should be written for a render that cannot happen.
// Returns the settings in force, in words.
std::string ApplySettings(AswfHandle handle, const Settings& s, const InputFormat& format,
                          const std::string& inPath, int outChannels, Console& console) {
    if (AswfSetPitch(handle, s.pitch) == ASWF_ERR_PITCH) {
        throw ToolError(kExitRefused,
                        inPath + ": pitch ratio out of range: " + Format("%g", s.pitch) + " (" +
                            Format("%+.2f", 12.0 * std::log2(s.pitch)) +
                            " semitones); the library accepts ratios from 0.25 to 4, that is "
                            "-24 to +24 semitones");
    }
    // Rendered tempo is speed times pitch, so this speed keeps the tempo
    // asked for at any key.
    AswfSetSpeed(handle, s.tempo / s.pitch);
    if (s.vocalMode != 0) {
        if (format.channels != 2) console.Warning(inPath + " is mono: --vocal has no effect");
        AswfSetVcut(handle, s.vocalMode, s.vocalLowHz, s.vocalHighHz, s.phaseLimitRadians);
    }
    Mix mix;
    bool mixSet = false;
    if (s.mix) {
        mix = *s.mix;
        // Folding stereo to mono needs a matrix even when the user gave none. A --mix given by the
        // user takes precedence over this one.
        mixSet = true;
    } else if (format.channels == 2 && outChannels == 1) {
        mix = MonoMix();
        mixSet = true;
    }
    if (mixSet) {
        if (format.channels != 2 && s.mix)
            console.Warning(inPath + " is mono: --mix has no effect");
        AswfSetCh(handle, mix.ll, mix.lr, mix.rl, mix.rr);
    }
    if (!s.eq.empty()) {
        // Zeroed at the start, so bands past s.eq.size() keep gain 0. The list must hold no more
        // than kEqBands entries, since the loop below writes one slot for each.
        double frequencies[kEqBands] = {}, gains[kEqBands] = {}, qs[kEqBands] = {};
        for (size_t i = 0; i < s.eq.size(); ++i) {
            frequencies[i] = s.eq[i].frequencyHz;
            gains[i] = s.eq[i].gainDb;
            qs[i] = s.eq[i].q;
            // At 44100 Hz the warning starts at 22050 Hz. The band is still handed to the library
            // with the others.
            if (s.eq[i].frequencyHz >= 0.5 * format.sampleRate) {
                console.Warning(inPath + ": the --eq band at " + Format("%g", s.eq[i].frequencyHz) +
                                " Hz is at or above half the sample rate and is off");
            }
        }
        // Unused bands keep gain 0 and a harmless Q: the library skips them.
        for (int i = static_cast<int>(s.eq.size()); i < kEqBands; ++i) {
            frequencies[i] = 1000.0;
            qs[i] = 1.0;
        }
        AswfSetEQPrm(handle, 1, frequencies, gains, qs);
    }
    // Skipping the call at 1.0 relies on a fresh handle already having that volume.
    if (s.volume != 1.0) AswfSetVolume(handle, s.volume);
    return DescribeSettings(s, mix, mixSet);
}

// Returns kExitOk or kInterrupted; refusals leave as a ToolError for RenderFile to report.
int Render(const Settings& s, const std::string& inPath, const std::string& outPath,
           const std::vector<std::string>& allInputs, ProgressSlot& progress, Console& console) {
    CheckOutputPath(outPath, allInputs);

    // A folder opens as a file on some systems and would read as a broken
    // WAVE file; it is one that cannot be opened.
    std::error_code error;
    if (std::filesystem::is_directory(inPath, error))
        throw ToolError(kExitOpen, OpenFailure(inPath));
    HandleGuard guard;
    const int32_t opened = AswfInit(&guard.handle, inPath.c_str());
    if (opened == ASWF_ERR_OPEN) throw ToolError(kExitOpen, OpenFailure(inPath));
    if (opened != ASWF_OK) {
        throw ToolError(kExitFormat,
                        "not a usable WAVE file: " + inPath +
                            " (readable are RIFF/WAVE files of integer PCM, 8 to 32 bits, or "
                            "float, 32 or 64 bits, mono or stereo)");
    }
    InputFormat f;
    AswfGetFormat(guard.handle, &f.formatTag, &f.sampleRate, &f.bits, &f.channels, &f.frames);

    const int outChannels = s.channels.value_or(f.channels);
    // Only 8-bit input stays at 8 bits by default; 24-bit or float input becomes 16-bit unless
    // s.bits says otherwise.
    const int outBits = s.bits.value_or(f.bits == 8 ? 8 : 16);
    // A mono file renders mono; writing it as stereo repeats each code.
    const int requestChannels = f.channels == 1 ? 1 : outChannels;
    const int bytesPerCode = outBits / 8;

    // --start and --duration are in the input's time; output position x
    // reads the input near tempo * x, so the render begins at start / tempo.
    const long long startFrame = s.start ? TimeToFrames(*s.start, f.sampleRate) : 0;
    // The test for a start above zero lets an empty file through when it is rendered from its
    // beginning, giving zero output frames.
    if (startFrame > 0 && startFrame >= f.frames) {
        throw ToolError(kExitUsage, inPath + ": --start " + Seconds(startFrame, f.sampleRate) +
                                        " is past the end of the file, which lasts " +
                                        Seconds(f.frames, f.sampleRate));
    }
    long long sourceFrames = f.frames - startFrame;
    // A duration reaching past the end is cut to what remains after the start. With 1000 frames, a
    // start of 400 and a duration of 800, 600 frames are read.
    if (s.duration) sourceFrames = std::min(sourceFrames, TimeToFrames(*s.duration, f.sampleRate));
    // Input frame 44100 at tempo 2 becomes output frame 22050. The value stays a double so that it
    // can be compared with the int32 limit before it is narrowed.
    const double outStartExact = std::round(static_cast<double>(startFrame) / s.tempo);
    const long long outFrames = OutputFrames(sourceFrames, s.tempo);
    // The writer is given this size up front, and the loop below must deliver the same number of
    // bytes. For 441000 stereo 16-bit frames that is 441000 * 4 = 1764000.
    const uint64_t dataBytes =
        static_cast<uint64_t>(outFrames) * static_cast<uint64_t>(outChannels * bytesPerCode);
    // Output positions are the library's int32 frame positions.
    if (outStartExact + static_cast<double>(outFrames) > std::numeric_limits<int32_t>::max() ||
        dataBytes > kMaxDataBytes) {
        throw ToolError(kExitTooLong,
                        inPath + ": the output would last " + Seconds(outFrames, f.sampleRate) +
                            ", more than a WAVE file or the library's frame positions can hold");
    }
    const auto outStart = static_cast<long long>(outStartExact);

    // One message, so that parallel renders do not interleave their lines.
    const std::string settings = ApplySettings(guard.handle, s, f, inPath, outChannels, console);
    console.Detail(inPath + ": " + Describe(f) + "\n" + settings + "\n  output: " + outPath + ", " +
                   std::to_string(outBits) + "-bit " + (outChannels == 2 ? "stereo" : "mono") +
                   ", " + std::to_string(outFrames) + " frames (" +
                   Seconds(outFrames, f.sampleRate) + ") from input frames " +
                   std::to_string(startFrame) + ".." + std::to_string(startFrame + sourceFrames));

    // Created only after the range checks and the pitch refusal, so those failures never get as
    // far as an output file.
    WavWriter writer(outPath, PcmFormat{f.sampleRate, outChannels, outBits}, dataBytes);
    progress.sampleRate = f.sampleRate;
    progress.framesTotal = outFrames;

    const size_t codeBytes = static_cast<size_t>(bytesPerCode);
    std::vector<unsigned char> codes(static_cast<size_t>(kRequestFrames) *
                                     static_cast<size_t>(requestChannels) * codeBytes);
    // Left empty when no widening is needed, and the loop uses that emptiness as its flag.
    // Otherwise mono codes go out as stereo, which takes twice the bytes.
    std::vector<unsigned char> widened(requestChannels == outChannels ? 0 : codes.size() * 2);
    // The last request may be short: 10000 frames are fetched as 4096, 4096 and 1808.
    for (long long done = 0; done < outFrames;) {
        if (PendingSignal() != 0) return kInterrupted;
        const auto count =
            static_cast<int32_t>(std::min<long long>(kRequestFrames, outFrames - done));
        AswfGetData(guard.handle, codes.data(), static_cast<int32_t>(outStart + done), count,
                    outBits, requestChannels);
        // Bytes for one channel of this request; both branches scale it by the channels they
        // write.
        const size_t frameBytes = static_cast<size_t>(count) * codeBytes;
        if (widened.empty()) {
            writer.Write(codes.data(), frameBytes * static_cast<size_t>(requestChannels));
        } else {
            // Writes each code to the left and the right slot. In 16-bit output, frame 3 is copied
            // from bytes 6..7 to bytes 12..13 and 14..15.
            for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
                std::memcpy(&widened[2 * i * codeBytes], &codes[i * codeBytes], codeBytes);
                std::memcpy(&widened[(2 * i + 1) * codeBytes], &codes[i * codeBytes], codeBytes);
            }
            writer.Write(widened.data(), 2 * frameBytes);
        }
        done += count;
        progress.framesDone = done;
    }
    // Catches a signal that came during the last request, or when there were no frames to loop
    // over, so that an interrupted render is not committed.
    if (PendingSignal() != 0) return kInterrupted;
    writer.Commit();
    return kExitOk;
}

}  // namespace

long long OutputFrames(long long sourceFrames, double tempo) {
    const double exact = static_cast<double>(sourceFrames) / tempo;
    // A quotient a rounding step above a whole number is that number.
    const double nearest = std::round(exact);
    // The tolerance grows with the length. A quotient of 1000.0000000001 is within 1e-6 of 1000
    // and gives 1000, where rounding up would add a frame. A real fraction is rounded up: 100
    // frames at tempo 1.5 give 66.67, so 67.
    if (std::abs(exact - nearest) <= 1e-9 * std::max(1.0, nearest)) {
        return static_cast<long long>(nearest);
    }
    return static_cast<long long>(std::ceil(std::min(exact, 1e18)));
}

int RenderFile(const Settings& settings, const std::string& inPath, const std::string& outPath,
               const std::vector<std::string>& allInputs, ProgressSlot& progress,
               Console& console) {
    // Stays in force for the handlers that set no code of their own, out of memory and unexpected
    // exceptions.
    int result = kExitInternal;
    try {
        const auto began = std::chrono::steady_clock::now();
        result = Render(settings, inPath, outPath, allInputs, progress, console);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        // An interrupted render gets no report. The report's own result replaces the render's, so
        // a failing report changes the exit code even though the output is already committed.
        if (result == kExitOk)
            result = ReportRender(settings, inPath, outPath, took.count(), console);
    } catch (const ToolError& error) {
        // Printed as it is, because these messages already name the path; the handlers below have
        // to add it.
        console.Error(error.what());
        result = error.code;
    } catch (const std::bad_alloc&) {
        console.Error(inPath + ": out of memory");
    } catch (const std::exception& error) {
        console.Error(inPath + ": " + error.what());
    }
    // Reached after success, interruption and each handled error alike, so whoever watches the
    // slot sees the job end.
    progress.finished = true;
    return result;
}

}  // namespace aswf_render
