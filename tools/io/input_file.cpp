/*
 * Opens a render's input as something the library can read, and checks afterwards that it stayed
 * the same. Standard input is first copied to a staged file whose WAVE sizes are cut to what
 * arrived. The library then tries the file; what it refuses is probed, decoded to a staged WAVE
 * file and opened again. OpenedInput carries the handle, the format and the staged copies through
 * these steps. A file the library reads directly also gets a stamp, which CheckInputUnchanged
 * compares once the render is done.
 */
#include "io/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/text.h"
#include "io/output.h"
#include "io/platform.h"
#include "io/sound_files.h"
#include "io/wave_probe.h"

namespace aswf_render {

namespace {

// The library says only that it could not open the file; the file system
// can say why.
std::string OpenFailure(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string prefix = "cannot open " + path;
    std::error_code error;
    const fs::path where = platform::FsPath(path);
    if (fs::is_directory(where, error)) return prefix + ": it is a directory";
    // The library opens regular files only; opening a FIFO here to ask why
    // would wait for a writer.
    const auto status = fs::status(where, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return prefix + ": it is not a regular file";
    }
    std::FILE* file = platform::OpenFile(path, "rb");
    // errno is read at once, before another call can replace it.
    if (file == nullptr) return prefix + ": " + std::strerror(errno);
    std::fclose(file);
    std::string why;
    // The file itself opens, so what remains is whether its path can be put in a form for the
    // library; LibraryPath explains in `why` if not.
    if (platform::LibraryPath(path, why).empty()) return prefix + ": " + why;
    return prefix;
}

// Returns false when a signal stopped the copy.
bool CopyStandardInput(StagedFile& copy) {
    // In text mode Windows would translate line ends and stop at a Ctrl-Z byte, which would damage
    // samples.
    platform::SetBinaryMode(stdin);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
        // Checked before the short read is judged: a read cut off by a signal sets the stream's
        // error flag and would otherwise be reported as a failure of standard input.
        if (PendingSignal() != 0) return false;
        if (got > 0 && std::fwrite(buffer.data(), 1, got, copy.File()) != got) {
            copy.Fail("cannot write");
        }
        // fread returns less than asked only at the end or on an error, so a full buffer needs
        // neither test.
        if (got < buffer.size()) {
            if (std::ferror(stdin)) {
                throw ToolError(kExitOpen,
                                std::string("cannot read standard input: ") + std::strerror(errno));
            }
            if (std::feof(stdin)) break;
        }
    }
    copy.Close();
    return true;
}

// A WAVE writer on a pipe cannot go back to fill in its sizes: sox leaves
// 0x7FFFF000 in the data chunk's, ffmpeg 0xFFFFFFFF. What arrived is all
// there is, so the copy's sizes are cut to it; else the library would
// render silence up to 2 GiB past the end, or refuse the file.
void FitPipedSizes(const std::string& copyPath, Console& console) {
    const WaveProbe probe = ProbeWave(copyPath);
    // Sizes that fit inside the file are left alone, as are files without a WAVE header or a data
    // chunk.
    if (!probe.riffWave || !probe.hasData || probe.dataOffset + probe.dataSize <= probe.fileSize) {
        return;
    }
    uint64_t arrived = probe.fileSize - probe.dataOffset;
    const uint64_t frameBytes =
        static_cast<uint64_t>(std::max(probe.channels, 0)) * static_cast<uint64_t>(probe.bits / 8);
    // A frame that arrived in part is left out of the count: 1003 bytes at 4 bytes a frame become
    // 1000. With an unknown frame size the count stays as it is.
    if (frameBytes > 0) arrived -= arrived % frameBytes;
    // The RIFF size counts what follows its own first 8 bytes and has only 32 bits, so a longer
    // copy keeps its header.
    if (probe.fileSize - 8 > 0xFFFFFFFFu) return;
    const auto u32 = [](uint64_t value, unsigned char* out) {
        // WAVE sizes are little-endian, so the lowest byte goes first whatever the machine's own
        // order.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
    };
    unsigned char riffSize[4], dataSize[4];
    u32(probe.fileSize - 8, riffSize);
    u32(arrived, dataSize);
    std::FILE* file = platform::OpenFile(copyPath, "r+b");
    if (file == nullptr) return;
    // The RIFF size sits at byte 4, and the data chunk's size in the four bytes just before its
    // samples. "r+b" changes them in place and keeps the rest.
    const bool written = std::fseek(file, 4, SEEK_SET) == 0 &&
                         std::fwrite(riffSize, 1, 4, file) == 4 &&
                         std::fseek(file, static_cast<long>(probe.dataOffset - 4), SEEK_SET) == 0 &&
                         std::fwrite(dataSize, 1, 4, file) == 4;
    // Buffered bytes may reach the disk only in fclose, so its result counts as part of the write.
    if (std::fclose(file) != 0 || !written) return;
    // The two placeholder sizes are normal for a pipe and pass quietly. Another size was a real
    // promise, so its shortfall is worth a warning.
    if (probe.dataSize != 0xFFFFFFFFu && probe.dataSize != 0x7FFFF000u) {
        console.Warning(
            "standard input ended " +
            std::to_string(probe.dataOffset + probe.dataSize - probe.fileSize) +
            " bytes short of the size its data chunk announced; rendering what arrived");
    }
}

int32_t Open(OpenedInput& input, const std::string& path) {
    // Releases the handle of an earlier attempt, since OpenInput calls this again for a decoded
    // copy.
    AswfExit(input.handle);
    input.handle = nullptr;
    std::string why;
    const std::string libraryPath = platform::LibraryPath(path, why);
    // Reported as a failure to open, so that the caller goes to OpenFailure, which asks
    // LibraryPath again for the reason.
    if (libraryPath.empty()) return ASWF_ERR_OPEN;
    const int32_t opened = AswfInit(&input.handle, libraryPath.c_str());
    if (opened == ASWF_OK) {
        InputFormat& f = input.format;
        AswfGetFormat(input.handle, &f.formatTag, &f.sampleRate, &f.bits, &f.channels, &f.frames);
    }
    return opened;
}

}  // namespace

// Returns false when the copy or the decoding stopped early, and throws ToolError for an input
// that cannot be used. On true, the handle and format are ready to render from.
bool OpenInput(const std::string& inPath, const std::string& scratchNear, OpenedInput& input,
               Console& console) {
    std::string path = inPath;
    input.name = inPath;
    if (IsStandardStream(inPath)) {
        input.name = "standard input";
        // The copy is held in `input`, so it lives on with the handle that reads from it.
        input.stdinCopy = StagedFile::ForLibrary(scratchNear, "the copy of standard input");
        if (!CopyStandardInput(*input.stdinCopy)) return false;
        path = input.stdinCopy->TemporaryPath();
        FitPipedSizes(path, console);
    }

    // A folder opens as a file on some systems and would read as a broken
    // WAVE file; it is one that cannot be opened.
    std::error_code error;
    if (std::filesystem::is_directory(platform::FsPath(path), error)) {
        throw ToolError(kExitOpen, OpenFailure(path));
    }
    const int32_t opened = Open(input, path);
    if (opened == ASWF_ERR_OPEN) throw ToolError(kExitOpen, OpenFailure(path));
    const WaveProbe probe = ProbeWave(path);
    if (opened == ASWF_OK) {
        // Standard input gets no stamp: its name is a label and not a path that could be looked up
        // later.
        if (!input.stdinCopy) {
            std::error_code timeError;
            const std::filesystem::path where = platform::FsPath(path);
            input.stamp.size = probe.fileSize;
            input.stamp.modified = std::filesystem::last_write_time(where, timeError);
            input.stamp.known = !timeError;
            input.stamp.dataOffset = probe.dataOffset;
            input.stamp.frameBytes = static_cast<uint64_t>(input.format.channels) *
                                     static_cast<uint64_t>(input.format.bits / 8);
        }
        // The library counts the frames the data chunk claims; what lies
        // past the end of the file would render as silence, so the render
        // stops where the file does.
        if (const auto held = HeldFrames(probe)) {
            InputFormat& f = input.format;
            if (*held == 0) {
                throw ToolError(kExitFormat, input.name + ": no samples: its data chunk claims " +
                                                 std::to_string(f.frames) +
                                                 " frames and the file holds none");
            }
            console.Warning(input.name + ": its data chunk claims " +
                            FramesAsSeconds(f.frames, f.sampleRate) + " (" +
                            std::to_string(f.frames) + " frames), the file holds " +
                            FramesAsSeconds(*held, f.sampleRate) + " (" + std::to_string(*held) +
                            "): rendering what it holds");
            // The format's count is lowered as well, so whoever takes the length from it stops at
            // the last frame present.
            f.frames = static_cast<int32_t>(*held);
        }
        return true;
    }

    const bool bridged = SoundFilesAvailable();
    const bool plainCoding =
        probe.riffWave && probe.hasFmt && (probe.formatTag == 1 || probe.formatTag == 3);
    // The library's own kinds of WAVE, tag 1 for integer PCM and 3 for float, are refused for
    // their channels straight from the header, without asking the decoder.
    if (plainCoding && probe.channels > 2) {
        throw ToolError(kExitFormat, input.name + ": " + ChannelRefusal(probe.channels));
    }
    std::string reason;
    const auto info = ProbeSoundFile(path, reason);
    if (!info) throw ToolError(kExitFormat, input.name + ": " + RefusalReason(probe, bridged));
    if (info->channels > 2) {
        throw ToolError(kExitFormat, input.name + ": " + ChannelRefusal(info->channels));
    }
    if (info->frames == 0) {
        throw ToolError(kExitFormat, input.name + ": no samples (" + info->description + ")");
    }
    // Refused before anything is decoded: the frames its header announces.
    const uint64_t frameBytes =
        static_cast<uint64_t>(info->channels) * static_cast<uint64_t>(info->decodedAs.bits / 8);
    // Dividing the limit avoids a product that could overflow, and the max keeps the divisor above
    // 0. At 4 bytes a frame, a quarter of kMaxDecodedBytes is the most frames allowed. A negative
    // count skips this test.
    if (info->frames > 0 && static_cast<uint64_t>(info->frames) >
                                kMaxDecodedBytes / std::max<uint64_t>(frameBytes, 1)) {
        throw ToolError(kExitFormat,
                        input.name + ": " + std::to_string(info->frames) + " frames (" +
                            FramesAsSeconds(info->frames, info->sampleRate) + ", " +
                            info->description + "); decoded, they would hold more than 2 GiB " +
                            "of samples, more than the library reads");
    }
    input.decoded = StagedFile::ForLibrary(scratchNear, "the decoded copy of " + input.name);
    const long long frames = DecodeToWave(path, *info, *input.decoded);
    if (frames < 0) return false;
    // Checked again because the header's count may be missing or wrong; only decoding shows what
    // is there.
    if (frames == 0) {
        throw ToolError(kExitFormat, input.name + ": no samples (" + info->description + ")");
    }
    const std::string& decodedPath = input.decoded->TemporaryPath();
    // Replaces the handle and the format with those of the decoded copy, so later steps see its
    // rate, bits and frames.
    const int32_t reopened = Open(input, decodedPath);
    if (reopened == ASWF_ERR_OPEN) throw ToolError(kExitOpen, OpenFailure(decodedPath));
    if (reopened != ASWF_OK) {
        throw ToolError(kExitFormat, input.name + ": decoded from " + info->description +
                                         ", but the library does not read the result: " +
                                         RefusalReason(ProbeWave(decodedPath), bridged));
    }
    input.origin = "decoded through " + SoundFilesVersion() + " from " + info->description;
    return true;
}

// Meant for after the render, with endFrame the end of the part that was read. It throws when that
// part is no longer all there, and only warns about other changes.
void CheckInputUnchanged(const OpenedInput& input, long long endFrame, Console& console) {
    const InputStamp& stamp = input.stamp;
    if (!stamp.known) return;
    std::error_code error;
    const std::filesystem::path where = platform::FsPath(input.name);
    const auto size = std::filesystem::file_size(where, error);
    const uint64_t now = error ? 0 : static_cast<uint64_t>(size);
    // The byte just past the last frame used: samples from byte 44, 1000 frames of 4 bytes, gives
    // 4044.
    const uint64_t needed = stamp.dataOffset + static_cast<uint64_t>(endFrame) * stamp.frameBytes;
    // Both tests are needed. A file cut beyond the part in use gets only the warning below, and
    // one that was already this short at the start is not blamed for shrinking.
    if (now < needed && now < stamp.size) {
        throw ToolError(kExitOpen,
                        input.name + (error ? " went away" : " was cut short") +
                            " while it rendered (" + std::to_string(stamp.size) + " bytes, now " +
                            std::to_string(now) +
                            "): what could no longer be read would be silence in the output, "
                            "which is not written");
    }
    const auto modified = std::filesystem::last_write_time(where, error);
    // last_write_time sets `error` afresh, so this concerns that call alone. A size that differs
    // counts even if the time does not.
    if (!error && (modified != stamp.modified || now != stamp.size)) {
        console.Warning(input.name +
                        " changed while it rendered: the output may mix samples from before "
                        "and after");
    }
}

}  // namespace aswf_render
