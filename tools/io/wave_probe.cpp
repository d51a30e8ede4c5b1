/*
 * Reads the head and the chunk headers of an input into a plain record, then words a reason or a
 * frame count from it. ProbeWave alone touches the disk; RefusalReason and HeldFrames work from
 * its record and may be called in either order. Fields the walk did not reach keep their defaults,
 * so both readers test the flags or a zero before they rely on a value.
 */
#include "wave_probe.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "platform.h"
#include "sound_files.h"
#include "source/wave_rules.h"

namespace aswf_render {

namespace {

// Little-endian, put together byte by byte so that neither the host's byte order nor alignment
// matters: 44 AC gives 0xAC44, or 44100.
uint32_t U16(const unsigned char* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
// U16 returns an unsigned 32-bit value, so the shift into the top bit is well defined.
uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

// The first match wins. RefusalReason reads meaning into the result: "text", "MIDI" and names
// beginning with "a " count as no sound to convert, so a new entry must follow that wording.
std::string LooksLike(const unsigned char* head, size_t size) {
    const auto starts = [&](const char* magic) {
        // strlen measures the signature, so none of them may contain a zero byte.
        const size_t n = std::strlen(magic);
        // The length is tested first, which keeps memcmp within the bytes really read.
        return size >= n && std::memcmp(head, magic, n) == 0;
    };
    // An MP3 without an ID3 tag has no magic word, only a sync of eleven set bits: in FF FB the
    // second byte masked with E0 is E0, a match.
    if (starts("ID3") || (size >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) return "MP3";
    if (starts("OggS")) return "Ogg";
    if (starts("fLaC")) return "FLAC";
    if (starts("FORM") && size >= 12 && std::memcmp(head + 8, "AIFC", 4) == 0) return "AIFF-C";
    if (starts("FORM") && size >= 12 && std::memcmp(head + 8, "AIFF", 4) == 0) return "AIFF";
    if (starts("RF64") || starts("BW64")) return "RF64";
    if (starts("riff")) return "Wave64";
    if (starts("caff")) return "CAF";
    if (starts("RIFX")) return "big-endian RIFX";
    if (starts(".snd")) return "Sun/NeXT audio";
    if (starts("MThd")) return "MIDI";
    // The first four bytes are the box's length, which varies, so the name is looked for at offset
    // 4.
    if (size >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) return "MP4/M4A";
    if (starts("\x1A\x45\xDF\xA3")) return "Matroska/WebM";
    if (starts("\x89PNG")) return "a PNG image";
    if (starts("PK\x03\x04")) return "a ZIP archive";
    if (starts("%PDF")) return "a PDF document";
    if (starts("RIFF")) return "a RIFF file of another kind";
    // Without this test an empty head would pass as text, since no byte speaks against it.
    if (size > 0) {
        bool text = true;
        for (size_t i = 0; i < size; ++i) {
            // Tab to carriage return (09 to 0D) are allowed, other control codes are not. Bytes
            // from 0x80 up pass, so UTF-8 counts as text.
            if (head[i] < 0x09 || (head[i] > 0x0D && head[i] < 0x20)) text = false;
        }
        if (text) return "text";
    }
    return "";
}

struct TagName {
    int tag;
    const char* name;
};

// Searched from end to end by RefusalReason; a tag that is not listed is still reported by its
// number.
constexpr TagName kTags[] = {
    {0x0002, "MS ADPCM"},    {0x0006, "A-law"},
    {0x0007, "mu-law"},      {0x0011, "IMA ADPCM"},
    {0x0022, "TrueSpeech"},  {0x0031, "GSM 6.10"},
    {0x0040, "G.721 ADPCM"}, {0x0050, "MPEG audio"},
    {0x0055, "MP3"},         {0x0092, "Dolby AC-3 SPDIF"},
    {0x0160, "WMA v1"},      {0x0161, "WMA"},
    {0x0162, "WMA Pro"},     {0x0163, "WMA Lossless"},
    {0x00FF, "AAC"},         {0x1610, "HE-AAC"},
    {0x2000, "AC-3"},        {0x2001, "DTS"},
    {0xF1AC, "FLAC"},        {0xFFFE, "WAVE_FORMAT_EXTENSIBLE"},
};

}  // namespace

WaveProbe ProbeWave(const std::string& path) {
    WaveProbe probe;
    std::ifstream in(platform::FsPath(path), std::ios::binary);
    if (!in) return probe;
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which the cast would turn into an enormous size, so it is clamped
    // to 0 first.
    probe.fileSize = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    unsigned char head[16] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = static_cast<size_t>(in.gcount());
    if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        probe.looksLike = LooksLike(head, got);
        return probe;
    }
    probe.riffWave = true;
    // The first chunk follows "RIFF", a size and "WAVE", 12 bytes. The RIFF size is not consulted:
    // the real file size bounds the walk, and the cap on chunks ends it for a file made of
    // countless tiny ones.
    uint64_t offset = 12;
    // The same walk as the library's: chunk by chunk up to "data".
    for (int chunks = 0; chunks < 100000 && offset + 8 <= probe.fileSize; ++chunks) {
        unsigned char chunk[8];
        // seekg does nothing on a stream in a failed state, so the state is reset before each
        // jump.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
        const uint32_t size = U32(chunk + 4);
        offset += 8;
        // The size is stored as claimed, not cut to the file, because HeldFrames compares the two.
        // The walk ends here, so a fmt chunk after the data is not seen.
        if (std::memcmp(chunk, "data", 4) == 0) {
            probe.hasData = true;
            probe.dataOffset = offset;
            probe.dataSize = size;
            break;
        }
        // A shorter fmt chunk is passed over and leaves hasFmt false. Of a longer one only the
        // first 16 bytes are read; the jump below skips the rest.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (!in.read(reinterpret_cast<char*>(fmt), 16)) break;
            probe.hasFmt = true;
            probe.formatTag = static_cast<int>(U16(fmt));
            probe.channels = static_cast<int>(U16(fmt + 2));
            probe.sampleRate = static_cast<int>(U32(fmt + 4));
            probe.bits = static_cast<int>(U16(fmt + 14));
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6. The sum is 64-bit, so a
        // huge size cannot wrap round and send the walk backwards.
        offset += static_cast<uint64_t>(size) + (size & 1u);
    }
    return probe;
}

std::string ChannelRefusal(int channels) {
    return std::to_string(channels) +
           " channels: only mono and stereo; mix it down first, e.g. sox IN.wav -c 2 OUT.wav";
}

// The tests go from container to format to data and the first to fail gives the reason, so each
// may rely on those before it. The last line serves a file that passes them all.
std::string RefusalReason(const WaveProbe& p, bool bridged) {
    if (!p.riffWave) {
        if (p.fileSize == 0) return "the file is empty";
        if (p.looksLike.empty()) return "not a RIFF/WAVE file";
        const std::string what = "not a RIFF/WAVE file (it looks like " + p.looksLike + ")";
        // Sound of another kind, which a bridged build would have decoded.
        const bool sound =
            p.looksLike != "text" && p.looksLike != "MIDI" && !p.looksLike.starts_with("a ");
        if (bridged || !sound) return what;
        return what + "; " + WithoutBridge() +
               " and reads WAVE only: convert it first, e.g. with sox IN -t wavpcm OUT.wav";
    }
    if (!p.hasFmt) return "a WAVE file without a usable fmt chunk";
    if (p.formatTag != aswf::kWavePcm && p.formatTag != aswf::kWaveFloat) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(p.formatTag));
        const char* name = nullptr;
        for (const TagName& entry : kTags) {
            if (entry.tag == p.formatTag) name = entry.name;
        }
        const std::string what = name != nullptr ? std::string(name) + " (format " + hex + ")"
                                                 : std::string("format ") + hex;
        if (p.formatTag == 0xFFFE && !bridged) {
            return what + " is read through libsndfile, and " + WithoutBridge() +
                   ": convert it first, e.g. with sox IN.wav -t wavpcm OUT.wav";
        }
        return what + " is compressed: decode it first, e.g. with sox";
    }
    if (!aswf::IsAcceptedChannelCount(p.channels)) return ChannelRefusal(p.channels);
    if (!aswf::IsAcceptedCoding(p.formatTag, p.bits)) {
        if (p.formatTag == aswf::kWavePcm) {
            return std::to_string(p.bits) + "-bit integer PCM: only 8, 16, 24 or 32 bits";
        }
        return std::to_string(p.bits) + "-bit float: only 32 or 64 bits";
    }
    if (p.sampleRate <= 0) return "a sample rate of 0";
    if (!p.hasData) return "a WAVE file without a data chunk";
    // Tested before the size limit, which this value would also exceed, to give the more telling
    // reason.
    if (p.dataSize == 0xFFFFFFFFu) {
        return "the data size is unknown (0xFFFFFFFF, as written to a pipe)";
    }
    if (p.dataSize == 0) return "no samples: the data chunk is empty";
    if (p.dataSize > aswf::kMaxFileBytes) return "a data chunk of more than 2 GiB";
    if (!aswf::IsAcceptedSampleRate(p.sampleRate)) {
        return "a sample rate of " + std::to_string(p.sampleRate) + " Hz: at most " +
               std::to_string(aswf::kMaxSampleRate) + " Hz";
    }
    return "a WAVE file the library does not read (a sample rate of " +
           std::to_string(p.sampleRate) + " Hz?)";
}

std::optional<long long> HeldFrames(const WaveProbe& p) {
    // Fewer than 8 bits would make frameBytes 0 and the divisions below undefined.
    if (!p.riffWave || !p.hasData || p.channels <= 0 || p.bits < 8) return std::nullopt;
    if (p.dataOffset + p.dataSize <= p.fileSize) return std::nullopt;
    const uint64_t frameBytes =
        static_cast<uint64_t>(p.channels) * static_cast<uint64_t>(p.bits / 8);
    const uint64_t room = p.fileSize > p.dataOffset ? p.fileSize - p.dataOffset : 0;
    // A partial frame at the end of the claim is no frame of the library's.
    if (room / frameBytes == p.dataSize / frameBytes) return std::nullopt;
    // With 4-byte frames, a claim of 4000 bytes and room for 1000 give 250. A claim of 1002 with
    // room for 1001 is 250 frames either way and returned nothing above.
    return static_cast<long long>(room / frameBytes);
}

}  // namespace aswf_render
