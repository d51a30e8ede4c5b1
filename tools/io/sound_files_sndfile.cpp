/*
 * Reads and writes sound files through libsndfile. On the way in, ProbeSoundFile opens a file and
 * picks the plain WAVE coding that keeps its samples, and DecodeToWave opens it again and copies
 * it block by block into a staged file in that coding. On the way out, SoundFileSink takes
 * little-endian WAVE codes in Write, converts them to the sample type libsndfile wants, and
 * finishes the file in Commit. What libsndfile writes passes through callbacks onto the staged
 * file's stream, so the libsndfile handle has to be closed before that file is committed. The help
 * text is put together from what the linked libsndfile reports.
 */
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "io/platform.h"
#include "io/sound_files.h"

namespace aswf_render {

namespace {

// Counted in frames, not samples: a block of stereo float takes 8192 * 2 * 4 = 65536 bytes.
constexpr sf_count_t kChunkFrames = 8192;

// Drops the result of sf_close, which is enough for reading and for unwinding after an error. Code
// that has written a file must release the pointer and check sf_close itself, as Commit does, or a
// failure in the last writes goes unseen.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Any name opens: on Windows through the wide call, since the narrow one
// takes the ANSI code page, which cannot spell every name.
SNDFILE* OpenForReading(const std::string& path, SF_INFO* info) {
#ifdef _WIN32
    return sf_wchar_open(platform::FsPath(path).c_str(), SFM_READ, info);
#else
    return sf_open(path.c_str(), SFM_READ, info);
#endif
}

// Serves both halves of a format code, the container (TYPEMASK) and the coding (SUBMASK). An
// unknown code gives "", which ProbeSoundFile uses to leave out the comma.
std::string FormatInfoName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return "";
    }
    return info.name;
}

// The plain WAVE coding that holds the decoder's output exactly: integer
// codings decode to integers of their depth, the rest to float.
PcmFormat DecodedCoding(const SF_INFO& info) {
    PcmFormat pcm;
    pcm.sampleRate = info.samplerate;
    pcm.channels = info.channels;
    pcm.formatTag = 1;
    // The mask takes away the container and byte order bits, so a coding is treated alike in
    // whichever file type it comes. Depths between two WAVE sizes go up to the next one: 12-bit
    // DWVW to 16 bits, 20-bit ALAC to 24. The compressed telephone and ADPCM codings are listed by
    // the depth they decode to, not by their stored bits.
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8:
            pcm.bits = 8;
            break;
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_DPCM_16:
        case SF_FORMAT_DWVW_12:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
        case SF_FORMAT_ALAC_16:
            pcm.bits = 16;
            break;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
            pcm.bits = 24;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            pcm.bits = 32;
            break;
        case SF_FORMAT_DOUBLE:
            pcm.bits = 64;
            pcm.formatTag = 3;
            break;
        default:  // float, and the lossy codecs, whose decoders give floats
            pcm.bits = 32;
            pcm.formatTag = 3;
            break;
    }
    return pcm;
}

// Writes the low bytes of value, lowest first, whatever the host's byte order: 0x123456 with bytes
// = 3 becomes 56 34 12. Higher bits are dropped, which lets negative samples pass as unsigned
// words.
void PutLittleEndian(unsigned char* p, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// libsndfile over the staged file's stream, so that the temporary, the
// flush to disk and the rename stay those of every other output.
// Offsets past 2 GiB too, where long has 32 bits (Windows).
sf_count_t VirtualLength(void* user) {
    // Measures by seeking to the end, then goes back to where the stream stood, because libsndfile
    // carries on reading or writing from there. A stream that cannot tell its position or seek
    // gives -1.
    std::FILE* file = static_cast<std::FILE*>(user);
    const long long at = platform::TellOf(file);
    if (at < 0 || platform::SeekTo(file, 0, SEEK_END) != 0) return -1;
    const long long end = platform::TellOf(file);
    platform::SeekTo(file, at, SEEK_SET);
    return end;
}
sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user) {
    std::FILE* file = static_cast<std::FILE*>(user);
    if (platform::SeekTo(file, offset, whence) != 0) return -1;
    return platform::TellOf(file);
}
sf_count_t VirtualRead(void* data, sf_count_t count, void* user) {
    // With an item size of 1 the result is a count of bytes, as libsndfile expects, and a short
    // count tells it that the transfer fell short.
    return static_cast<sf_count_t>(
        std::fread(data, 1, static_cast<size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t VirtualWrite(const void* data, sf_count_t count, void* user) {
    return static_cast<sf_count_t>(
        std::fwrite(data, 1, static_cast<size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t VirtualTell(void* user) { return platform::TellOf(static_cast<std::FILE*>(user)); }

SF_VIRTUAL_IO StreamIo() {
    // The initialisers are matched by position, so they must stay in the order of SF_VIRTUAL_IO's
    // fields: length, seek, read, write, tell. The user pointer given to sf_open_virtual must be
    // the std::FILE* itself, since each callback casts it back to that.
    return SF_VIRTUAL_IO{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
}

int MajorFormat(OutputFormat format) {
    switch (format) {
        case OutputFormat::kFlac:
            return SF_FORMAT_FLAC;
        case OutputFormat::kAiff:
            return SF_FORMAT_AIFF;
        case OutputFormat::kW64:
            return SF_FORMAT_W64;
        case OutputFormat::kCaf:
            return SF_FORMAT_CAF;
        case OutputFormat::kMp3:
            return SF_FORMAT_MPEG;
        case OutputFormat::kOgg:
        case OutputFormat::kOpus:
            return SF_FORMAT_OGG;
        case OutputFormat::kWav:
            break;
    }
    return SF_FORMAT_WAV;
}

// The container's coding for the samples: its own 8-bit coding for 8-bit
// codes, 24-bit PCM, float for 32 bits, else 16-bit PCM; the lossy formats
// have only their own.
int Coding(OutputFormat format, int bits) {
    // The lossy formats return before bits is looked at, so the depth matters to the other
    // containers alone. For example, FLAC with 24 bits gives SF_FORMAT_FLAC | SF_FORMAT_PCM_24.
    const int major = MajorFormat(format);
    if (format == OutputFormat::kMp3) return major | SF_FORMAT_MPEG_LAYER_III;
    if (format == OutputFormat::kOgg) return major | SF_FORMAT_VORBIS;
    if (format == OutputFormat::kOpus) return major | SF_FORMAT_OPUS;
    // W64 follows WAVE in storing 8-bit samples unsigned, while AIFF, CAF and FLAC store them
    // signed.
    const int eight = major == SF_FORMAT_W64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    switch (bits) {
        case 8:
            return major | eight;
        case 24:
            return major | SF_FORMAT_PCM_24;
        case 32:
            return major | SF_FORMAT_FLOAT;
        default:
            return major | SF_FORMAT_PCM_16;
    }
}

bool IsLossy(OutputFormat format) {
    return format == OutputFormat::kMp3 || format == OutputFormat::kOgg ||
           format == OutputFormat::kOpus;
}

// The sample rates an encoder takes, where it does not take them all;
// libsndfile resamples nothing, and would fail only once the file is open.
std::vector<int> EncoderRates(OutputFormat format) {
    if (format == OutputFormat::kMp3) {
        return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    }
    if (format == OutputFormat::kOpus) return {8000, 12000, 16000, 24000, 48000};
    // An empty list means that no rate is refused beforehand, not that none is taken; CheckedRate
    // relies on this.
    return {};
}

// Joins the rates with commas and puts "or" before the last: 8000, 11025 and 12000 give "8000,
// 11025 or 12000 Hz".
std::string RateList(const std::vector<int>& rates) {
    std::string text;
    for (size_t i = 0; i < rates.size(); ++i) {
        if (i > 0) text += i + 1 == rates.size() ? " or " : ", ";
        text += std::to_string(rates[i]);
    }
    return text + " Hz";
}

class SoundFileSink final : public OutputSink {
public:
    // CheckedRate hands its path back so that it can run inside the initialiser of file_, ahead of
    // the StagedFile constructor. An unsuitable rate therefore throws before there is any file to
    // clean up.
    SoundFileSink(const std::string& path, OutputFormat format, const PcmFormat& pcm)
        : file_(CheckedRate(path, format, pcm.sampleRate)),
          channels_(pcm.channels),
          bits_(pcm.bits),
          floats_(IsLossy(format)),
          io_(StreamIo()) {
        SF_INFO info{};
        info.samplerate = pcm.sampleRate;
        info.channels = pcm.channels;
        // 8-bit codes go into the container's own 8-bit coding; the 16-bit
        // values handed over below are the codes shifted up, so nothing
        // is rounded either way.
        info.format = Coding(format, pcm.bits);
        // A coding that the container lacks, such as float in FLAC, stops here with a plain
        // message. No system call has failed at this point, so errno is set by hand before Fail.
        if (!sf_format_check(&info)) {
            errno = EINVAL;
            file_.Fail("cannot write this coding to");
        }
        sndfile_.reset(sf_open_virtual(&io_, SFM_WRITE, &info, file_.File()));
        if (!sndfile_) {
            // With no handle to ask, sf_strerror(nullptr) gives the reason for the last failed
            // open.
            throw ToolError(kExitWrite, "cannot create " + path + ": " + sf_strerror(nullptr));
        }
    }

    void Write(const void* bytes, size_t count) override {
        // The 8-bit and 16-bit codes are handled below, since both fit a 16-bit value; the wider
        // ones go to WriteWide.
        if (bits_ == 24 || bits_ == 32) {
            WriteWide(static_cast<const unsigned char*>(bytes), count);
            return;
        }
        const auto* codes = static_cast<const unsigned char*>(bytes);
        // The count is in bytes and should cover whole frames, because the division into frames
        // drops a remainder. For example, 4096 bytes of 16-bit stereo are 2048 values and 1024
        // frames.
        const size_t values = bits_ == 8 ? count : count / 2;
        const auto frames = static_cast<sf_count_t>(values / static_cast<size_t>(channels_));
        if (floats_) {
            // This libsndfile's MPEG encoder takes 16-bit stereo frames as
            // garbage (mono and float frames come out right), so the lossy
            // encoders are fed the codes as floats, which is exact.
            floatBuffer_.resize(values);
            for (size_t i = 0; i < values; ++i) {
                // WAVE's 8-bit codes are unsigned with silence at 128, so 128 becomes 0, 0 becomes
                // -32768 and 255 becomes 32512. The 16-bit codes are put together from their bytes
                // and go through int16_t to regain their sign: 00 80 gives -32768, which is -1.0
                // after the division.
                const int code = bits_ == 8 ? (codes[i] - 128) * 256
                                            : static_cast<int16_t>(static_cast<uint16_t>(
                                                  codes[2 * i] | (codes[2 * i + 1] << 8)));
                floatBuffer_[i] = static_cast<float>(code) / 32768.0f;
            }
            if (sf_writef_float(sndfile_.get(), floatBuffer_.data(), frames) != frames) {
                throw ToolError(kExitWrite, "cannot write " + file_.FinalPath() + ": " +
                                                sf_strerror(sndfile_.get()));
            }
            return;
        }
        // The same conversion as for the lossy formats, but left as 16-bit integers. For an 8-bit
        // container libsndfile keeps the top byte, which is the code that came in.
        buffer_.resize(values);
        for (size_t i = 0; i < values; ++i) {
            buffer_[i] = bits_ == 8 ? static_cast<short>((codes[i] - 128) * 256)
                                    : static_cast<short>(static_cast<uint16_t>(
                                          codes[2 * i] | (codes[2 * i + 1] << 8)));
        }
        if (sf_writef_short(sndfile_.get(), buffer_.data(), frames) != frames) {
            throw ToolError(kExitWrite, "cannot write " + file_.FinalPath() + ": " +
                                            sf_strerror(sndfile_.get()));
        }
    }

    void Commit() override {
        // Closing makes libsndfile write out what it holds and bring the header up to date through
        // the callbacks, so it must come before the staged file is committed. The pointer is
        // released first, or the destructor would close the handle a second time.
        const int closed = sf_close(sndfile_.release());
        // The stream's own error flag is checked as well, so that a failed write on it stops the
        // commit even if sf_close reports success.
        if (closed != 0 || std::ferror(file_.File())) {
            throw ToolError(kExitWrite,
                            "cannot write " + file_.FinalPath() + ": " + sf_error_number(closed));
        }
        file_.Commit();
    }

private:
    // Refused before the staged file is made, naming what would do.
    static const std::string& CheckedRate(const std::string& path, OutputFormat format, int rate) {
        const std::vector<int> rates = EncoderRates(format);
        // Formats with no rate list pass straight through. With one, the match must be exact:
        // 44100 Hz is taken for MP3 but refused for Opus. That also leaves MP3 and Opus as the two
        // names the message can need.
        if (!rates.empty() && std::find(rates.begin(), rates.end(), rate) == rates.end()) {
            throw ToolError(kExitWrite, "cannot write " + path + ": " +
                                            (format == OutputFormat::kMp3 ? "MP3" : "Opus") +
                                            " takes " + RateList(rates) + ", not the input's " +
                                            std::to_string(rate) +
                                            " Hz; write another format, or resample the input "
                                            "first (e.g. sox IN -r 48000 IN-48k.wav)");
        }
        return path;
    }

    // Little-endian 24-bit samples, handed over shifted into the top of an
    // int so that none is rounded (as floats to a lossy encoder, which
    // takes only those right), or little-endian floats, handed over as they
    // are.
    void WriteWide(const unsigned char* bytes, size_t count) {
        // Any width other than 24 bits is read as 32-bit float here, so Write must send nothing
        // else.
        const size_t width = bits_ == 24 ? 3 : 4;
        const size_t values = count / width;
        const auto frames = static_cast<sf_count_t>(values / static_cast<size_t>(channels_));
        sf_count_t written = 0;
        if (bits_ == 24 && floats_) {
            floatBuffer_.resize(values);
            for (size_t i = 0; i < values; ++i) {
                const unsigned char* b = bytes + 3 * i;
                const auto sample = static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 8 |
                                                         static_cast<uint32_t>(b[1]) << 16 |
                                                         static_cast<uint32_t>(b[2]) << 24);
                // The sample fills the top 24 bits, so dividing by 2^31 brings it into -1.0 up to
                // just under 1.0: the code 0x400000 is 0x40000000 here and gives 0.5. A float has
                // 24 significant bits, so the narrowing loses nothing.
                floatBuffer_[i] = static_cast<float>(sample / 2147483648.0);
            }
            written = sf_writef_float(sndfile_.get(), floatBuffer_.data(), frames);
        } else if (bits_ == 24) {
            wide_.resize(values);
            for (size_t i = 0; i < values; ++i) {
                const unsigned char* b = bytes + 3 * i;
                // The bytes 56 34 12 become 0x12345600. Shifting as uint32_t lets the third byte
                // reach the sign bit without overflowing a signed int.
                wide_[i] = static_cast<int>(static_cast<uint32_t>(b[0]) << 8 |
                                            static_cast<uint32_t>(b[1]) << 16 |
                                            static_cast<uint32_t>(b[2]) << 24);
            }
            written = sf_writef_int(sndfile_.get(), wide_.data(), frames);
        } else {
            floatBuffer_.resize(values);
            for (size_t i = 0; i < values; ++i) {
                const unsigned char* b = bytes + 4 * i;
                const uint32_t word = b[0] | static_cast<uint32_t>(b[1]) << 8 |
                                      static_cast<uint32_t>(b[2]) << 16 |
                                      static_cast<uint32_t>(b[3]) << 24;
                // Copies the bit pattern instead of converting the number, so the float arrives as
                // it was stored. Building the word from bytes keeps this independent of the host's
                // byte order and of the alignment of the input.
                std::memcpy(&floatBuffer_[i], &word, sizeof word);
            }
            written = sf_writef_float(sndfile_.get(), floatBuffer_.data(), frames);
        }
        // One check for all three branches: libsndfile returns the frames it took, and fewer than
        // were offered means that the write failed.
        if (written != frames) {
            throw ToolError(kExitWrite, "cannot write " + file_.FinalPath() + ": " +
                                            sf_strerror(sndfile_.get()));
        }
    }

    // Must stay declared before sndfile_. Members are destroyed in reverse order, so if a write
    // throws and Commit is not reached, the handle is closed while the stream that its callbacks
    // use is still there.
    StagedFile file_;
    int channels_;
    // Describes the codes coming in, not the coding in the file: it sets how many bytes Write
    // takes for each value.
    int bits_;
    bool floats_;
    SF_VIRTUAL_IO io_;
    SndfilePtr sndfile_;
    // The three buffers are members so that their memory is reused from one Write to the next;
    // each call resizes and fills the one it needs.
    std::vector<short> buffer_;
    std::vector<float> floatBuffer_;
    std::vector<int> wide_;
};

}  // namespace

bool SoundFilesAvailable() { return true; }

std::string SoundFilesVersion() { return sf_version_string(); }

std::string WithoutBridge() { return ""; }

namespace {

// Words filled into lines of an indented paragraph of the help page.
std::string Paragraph(const std::vector<std::string>& words) {
    // Each word brings its own leading space, so three spaces here make an indent of four.
    std::string text = "   ";
    size_t column = 3;
    for (const std::string& word : words) {
        // Tests the width with the joining space included, so a line ends at column 76 at the
        // latest unless one word alone is longer.
        if (column + 1 + word.size() > 76) {
            text += "\n   ";
            column = 3;
        }
        text += " " + word;
        column += 1 + word.size();
    }
    return text + "\n";
}

}  // namespace

std::string SoundFilesHelp() {
    // What the libsndfile at hand reads: its own list, since builds differ
    // (MP3 and Opus came with 1.1 and 1.0.29, each only with its codec
    // library). Header-less raw data cannot be read without being told
    // its coding, so it is left out.
    std::vector<std::string> words;
    for (const char* word : {"Reads", "through"}) words.emplace_back(word);
    words.push_back(SoundFilesVersion() + ",");
    for (const char* word :
         {"besides", "the", "plain", "WAVE", "files", "the", "library", "reads", "itself:"}) {
        words.emplace_back(word);
    }
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field works both ways: the list index goes in, and the format code for that index
        // comes out. An entry that libsndfile cannot describe is skipped.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 ||
            info.name == nullptr) {
            continue;
        }
        const int major = info.format & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_RAW) continue;
        std::string name = info.name;
        if (major == SF_FORMAT_MPEG) name += " (MP3)";
        if (major == SF_FORMAT_OGG) name = "OGG (Vorbis, Opus)";
        names.push_back(name);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // A name's words stay together on a line.
        std::string name = names[i] + (i + 1 < names.size() ? "," : ".");
        // Paragraph breaks lines between its words, so a name's inner spaces are swapped for a
        // control character that is also one column wide. The loop at the end turns them back once
        // the lines are filled.
        for (char& c : name) c = c == ' ' ? '\x1f' : c;
        words.push_back(name);
    }
    std::vector<std::string> writes = {"Writes"};
    for (const OutputFormat format :
         {OutputFormat::kWav, OutputFormat::kFlac, OutputFormat::kAiff, OutputFormat::kW64,
          OutputFormat::kCaf, OutputFormat::kMp3, OutputFormat::kOgg, OutputFormat::kOpus}) {
        if (!CanWriteFormat(format)) continue;
        // Punctuation is added to the previous word just before a new name follows, giving
        // "Writes:" and then commas between names. WAVE always passes CanWriteFormat, so the
        // semicolon after the loop follows a name.
        writes.back() += writes.size() == 1 ? ":" : ",";
        writes.emplace_back(FormatName(format));
    }
    writes.back() += ";";
    for (const char* word : {"MP3,", "Ogg", "Vorbis", "and", "Opus", "are", "lossy,", "the",
                             "others", "hold", "the", "codes", "as", "rendered."}) {
        writes.emplace_back(word);
    }
    std::string text = "THIS BUILD\n" + Paragraph(words) + Paragraph(writes) + "\n";
    for (char& c : text) c = c == '\x1f' ? ' ' : c;
    return text;
}

bool CanWriteFormat(OutputFormat format) {
    // libsndfile encodes MP3 and Opus only when built with their encoders
    // (Debian's is).
    SF_INFO info{};
    // The trial settings are ones that each encoder here takes: 48000 Hz is in both lists of
    // EncoderRates. A refusal then points to the format and not to the rate or channel count.
    info.samplerate = 48000;
    info.channels = 2;
    info.format = Coding(format, 16);
    return format == OutputFormat::kWav || sf_format_check(&info) != 0;
}

std::optional<SoundFileInfo> ProbeSoundFile(const std::string& path, std::string& reason) {
    // Zeroed because libsndfile expects a format of 0 when it is to detect the file type by
    // itself.
    SF_INFO info{};
    const SndfilePtr file(OpenForReading(path, &info));
    if (!file) {
        // libsndfile's own text for a failed open sits in a buffer shared by
        // every thread; renders run in parallel, so the reason stays plain.
        reason = "libsndfile cannot read it";
        return std::nullopt;
    }
    SoundFileInfo result;
    // The format code carries container and coding together, so each part is masked out and named
    // separately.
    const std::string major = FormatInfoName(info.format & SF_FORMAT_TYPEMASK);
    const std::string coding = FormatInfoName(info.format & SF_FORMAT_SUBMASK);
    result.description = major + (coding.empty() ? "" : ", " + coding);
    result.channels = info.channels;
    result.sampleRate = info.samplerate;
    // A length libsndfile cannot tell (a stream) comes as SF_COUNT_MAX.
    result.frames = info.frames == SF_COUNT_MAX ? -1 : info.frames;
    // DecodeToWave takes this as its output coding, so the choice is made once, here.
    result.decodedAs = DecodedCoding(info);
    return result;
}

long long DecodeToWave(const std::string& path, const SoundFileInfo& info, StagedFile& out) {
    // The file is opened afresh, so info must come from ProbeSoundFile for the same, unchanged
    // file: the buffers are sized from its channel count, while libsndfile fills them by the
    // channels it finds on opening.
    SF_INFO sfinfo{};
    const SndfilePtr file(OpenForReading(path, &sfinfo));
    if (!file) throw ToolError(kExitFormat, "cannot read " + path + ": " + sf_strerror(nullptr));
    const PcmFormat& pcm = info.decodedAs;
    const int bytes = pcm.bits / 8;
    const size_t values = static_cast<size_t>(kChunkFrames) * static_cast<size_t>(pcm.channels);
    // Exactly one of the three vectors gets a size, and the loop uses "not empty" to choose both
    // the read call and the conversion. Integer codings of all depths share the int buffer.
    std::vector<int> ints(pcm.formatTag == 1 ? values : 0);
    std::vector<float> floats(pcm.formatTag == 3 && pcm.bits == 32 ? values : 0);
    std::vector<double> doubles(pcm.formatTag == 3 && pcm.bits == 64 ? values : 0);
    std::vector<unsigned char> block(values * static_cast<size_t>(bytes));

    std::FILE* stream = out.File();
    // Holds the header's place with a data size of 0, as the length is not known until everything
    // is decoded; the real header is written over it at the end.
    auto header = MakeWavHeader(pcm, 0);
    if (std::fwrite(header.data(), 1, header.size(), stream) != header.size()) {
        out.Fail("cannot write");
    }
    uint64_t dataBytes = 0;
    long long frames = 0;
    for (;;) {
        // Looked at once per block, so a signal waits for at most 8192 frames. The early return
        // leaves out with an unfinished header, and the caller has to discard it.
        if (PendingSignal() != 0) return -1;
        sf_count_t got = 0;
        if (!ints.empty()) {
            got = sf_readf_int(file.get(), ints.data(), kChunkFrames);
        } else if (!floats.empty()) {
            got = sf_readf_float(file.get(), floats.data(), kChunkFrames);
        } else {
            got = sf_readf_double(file.get(), doubles.data(), kChunkFrames);
        }
        // Zero can mean the end of the file or a decoding error; sf_error after the loop tells the
        // two apart.
        if (got <= 0) break;
        const size_t count = static_cast<size_t>(got) * static_cast<size_t>(pcm.channels);
        for (size_t i = 0; i < count; ++i) {
            unsigned char* at = &block[i * static_cast<size_t>(bytes)];
            if (!ints.empty()) {
                // libsndfile hands integers left-justified in 32 bits.
                const int v = ints[i];
                if (bytes == 1) {
                    // The shift leaves -128 to 127, and adding 128 gives WAVE's unsigned 8-bit
                    // code, with silence at 128.
                    at[0] = static_cast<unsigned char>((v >> 24) + 128);
                } else {
                    // Moves the sample back down to its own depth: for 24 bits, 0x12345600 >> 8 is
                    // 0x123456, stored as 56 34 12.
                    const int shifted = v >> (32 - pcm.bits);
                    PutLittleEndian(at, static_cast<uint64_t>(static_cast<uint32_t>(shifted)),
                                    bytes);
                }
            } else if (!floats.empty()) {
                uint32_t word = 0;
                std::memcpy(&word, &floats[i], 4);
                PutLittleEndian(at, word, 4);
            } else {
                uint64_t word = 0;
                std::memcpy(&word, &doubles[i], 8);
                PutLittleEndian(at, word, 8);
            }
        }
        const size_t blockBytes = count * static_cast<size_t>(bytes);
        dataBytes += blockBytes;
        // Checked before the block is written and before the total is narrowed to 32 bits for the
        // header, so that cast cannot cut anything off.
        if (dataBytes > kMaxDecodedBytes) {
            throw ToolError(kExitFormat, path +
                                             ": decoded, it would hold more than 2 GiB of "
                                             "samples, more than the library reads");
        }
        if (std::fwrite(block.data(), 1, blockBytes, stream) != blockBytes) {
            out.Fail("cannot write");
        }
        frames += got;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        throw ToolError(kExitFormat, "cannot decode " + path + ": " + sf_strerror(file.get()));
    }
    header = MakeWavHeader(pcm, static_cast<uint32_t>(dataBytes));
    const unsigned char pad = 0;
    // RIFF chunks are padded to an even length: three mono 24-bit frames make 9 bytes and get one
    // zero byte, which dataBytes does not count. The pad has to be written first, while the stream
    // still stands at the end, and then the header goes over the placeholder.
    if (((dataBytes & 1u) != 0 && std::fwrite(&pad, 1, 1, stream) != 1) ||
        std::fseek(stream, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), stream) != header.size()) {
        out.Fail("cannot write");
    }
    out.Close();
    return frames;
}

std::unique_ptr<OutputSink> OpenSoundFileOutput(const std::string& path, OutputFormat format,
                                                const PcmFormat& pcm) {
    return std::make_unique<SoundFileSink>(path, format, pcm);
}

void WriteExtensibleWave24(const std::string& path, int sampleRate, int channels,
                           const std::vector<int32_t>& samples) {
    // Declared before the libsndfile handle so that it outlives it when an exception unwinds.
    StagedFile staged(path);
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
    SF_VIRTUAL_IO io = StreamIo();
    SndfilePtr file(sf_open_virtual(&io, SFM_WRITE, &info, staged.File()));
    if (!file) throw ToolError(kExitWrite, "cannot create " + path + ": " + sf_strerror(nullptr));
    // libsndfile takes integers left-justified, so each sample moves up by 8 bits, and whatever
    // was in its top byte drops out. For example, -1 becomes 0xFFFFFF00, whose upper 24 bits are
    // the 24-bit code for -1.
    std::vector<int> left(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        left[i] = static_cast<int>(static_cast<uint32_t>(samples[i]) << 8);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    // The handle is released for closing once the write has succeeded; if it falls short, the
    // smart pointer still owns the handle and closes it. The close comes before the commit because
    // it completes the header.
    if (sf_writef_int(file.get(), left.data(), frames) != frames || sf_close(file.release()) != 0) {
        staged.Fail("cannot write");
    }
    staged.Commit();
}

}  // namespace aswf_render
