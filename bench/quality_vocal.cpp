// How well the vocal stage removes and keeps a voice, on a mix made here:
// a centred voice-like source with vibrato, a bass and drums in the centre,
// and three side instruments with stereo reverb. Two mono sources panned by
// level alone (30 %: L 0.9, R 0.4; 15 %: L 0.8, R 0.6) are measured each on
// its own over that mix, and each alone.
//
// Each source's figure is the output of a mix minus the output of the same
// mix without that source, through the same settings, against the source
// alone: what the voice's presence does to the band counts as voice left
// over. Both engines go through the public API (16-bit codes); the peers,
// where installed, through their command lines on the same files.
//
// The material and the level measure are tests/support/vocal_quality's,
// which the vocal stage's quality floor in tests/vocal/ shares.
//
// --combined puts both panned sources into the mix as well, so that every
// figure is taken on one denser mix: the material of the first measurements.
//
// usage: aswf_quality_vocal [--seconds S] [--phase-limit RADIANS] [--combined] [--no-peers]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "aswf.h"
#include "core/fft_reference.h"
#include "vocal_quality.h"
#include "wav_builder.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

using aswf::test::Energy;
using aswf::test::Minus;
using aswf::test::Plus;
using aswf::test::Signal;
using aswf::test::VocalSource;

// ---- analysis -----------------------------------------------------------------

// Power spectra of one channel, Hann windows of n frames at a hop of n/4.
struct Spectrogram {
    int32_t n;
    std::vector<std::vector<double>> power;  // [frame][bin]
};

Spectrogram Stft(const Signal& s, int32_t channel, int32_t n, int32_t skip) {
    Spectrogram g{n, {}};
    const size_t frames = s.size() / 2;
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    for (size_t start = static_cast<size_t>(skip); start + static_cast<size_t>(n) + skip <= frames;
         start += static_cast<size_t>(n / 4)) {
        for (int32_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
            re[static_cast<size_t>(i)] =
                w * s[2 * (start + static_cast<size_t>(i)) + static_cast<size_t>(channel)];
            im[static_cast<size_t>(i)] = 0.0;
        }
        aswf::FftReference(re.data(), im.data(), n, 1);
        std::vector<double> p(static_cast<size_t>(n / 2 + 1));
        for (int32_t k = 0; k <= n / 2; ++k)
            p[static_cast<size_t>(k)] = re[k] * re[k] + im[k] * im[k];
        g.power.push_back(std::move(p));
    }
    return g;
}

double Db(double ratio) { return 10.0 * std::log10(ratio); }

constexpr size_t kEdge = aswf::test::kEdgeFrames;

// Octave bands centred 250 Hz ... 8 kHz: the change of each, in dB, where
// the source has something (within 40 dB of its loudest band).
std::vector<double> OctaveChanges(const Signal& source, const Signal& kept) {
    const int32_t n = 4096;
    std::vector<double> changes;
    std::vector<double> in(6, 0.0), out(6, 0.0);
    for (int32_t c = 0; c < 2; ++c) {
        const Spectrogram a = Stft(source, c, n, kEdge);
        const Spectrogram b = Stft(kept, c, n, kEdge);
        for (size_t f = 0; f < a.power.size(); ++f) {
            for (int32_t k = 1; k <= n / 2; ++k) {
                const double hz = static_cast<double>(k) * kRate / n;
                const int32_t band = static_cast<int32_t>(std::floor(std::log2(hz / 250.0) + 0.5));
                if (band < 0 || band > 5) continue;
                in[static_cast<size_t>(band)] += a.power[f][static_cast<size_t>(k)];
                out[static_cast<size_t>(band)] += b.power[f][static_cast<size_t>(k)];
            }
        }
    }
    const double loudest = *std::max_element(in.begin(), in.end());
    for (size_t b = 0; b < in.size(); ++b) {
        if (in[b] > loudest * 1e-4) changes.push_back(Db(out[b] / in[b]));
    }
    return changes;
}

// The musical-noise figure of one channel: per bin from 150 Hz to 8 kHz the
// kurtosis of the power over time, mu4 / mu2^2 of the power values, of the
// output over that of the input; the geometric mean over the bins.
double KurtosisRatio(const Signal& input, const Signal& output, int32_t channel) {
    const int32_t n = 1024;
    const Spectrogram a = Stft(input, channel, n, kEdge);
    const Spectrogram b = Stft(output, channel, n, kEdge);
    const auto kurtosis = [](const Spectrogram& g, size_t k) {
        double m2 = 0.0, m4 = 0.0;
        for (const auto& p : g.power) {
            const double x2 = p[k] * p[k];
            m2 += x2;
            m4 += x2 * x2;
        }
        const double frames = static_cast<double>(g.power.size());
        m2 /= frames;
        m4 /= frames;
        return m2 > 0.0 ? m4 / (m2 * m2) : 0.0;
    };
    double logSum = 0.0;
    int32_t count = 0;
    for (int32_t k = 0; k <= n / 2; ++k) {
        const double hz = static_cast<double>(k) * kRate / n;
        if (hz < 150.0 || hz > 8000.0) continue;
        const double kin = kurtosis(a, static_cast<size_t>(k));
        const double kout = kurtosis(b, static_cast<size_t>(k));
        if (kin > 0.0 && kout > 0.0) {
            logSum += std::log(kout / kin);
            ++count;
        }
    }
    return count > 0 ? std::exp(logSum / count) : 0.0;
}

// Scale-invariant signal-to-distortion ratio of an estimate of a target.
double SiSdr(const Signal& estimate, const Signal& target) {
    double dot = 0.0, norm = 0.0;
    for (size_t i = 2 * kEdge; i + 2 * kEdge < target.size(); ++i) {
        dot += estimate[i] * target[i];
        norm += target[i] * target[i];
    }
    const double alpha = dot / norm;
    double signal = 0.0, error = 0.0;
    for (size_t i = 2 * kEdge; i + 2 * kEdge < target.size(); ++i) {
        const double t = alpha * target[i];
        signal += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }
    return Db(signal / error);
}

// ---- processors ---------------------------------------------------------------

// Reads a RIFF/WAVE file of 16-bit integer or 32-bit float samples.
bool ReadWav(const std::string& path, Signal& out) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    const auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    uint32_t tag = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(&b[at], "fmt ", 4) == 0) {
            tag = u16(body);
            channels = u16(body + 2);
            bits = u16(body + 14);
            if (tag == 0xFFFE) tag = u16(body + 24);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            if (channels != 2) return false;
            const size_t bytes = std::min<size_t>(size, b.size() - body);
            out.clear();
            if (tag == 1 && bits == 16) {
                for (size_t i = 0; i + 2 <= bytes; i += 2)
                    out.push_back(static_cast<int16_t>(u16(body + i)) / 32767.0);
            } else if (tag == 3 && bits == 32) {
                for (size_t i = 0; i + 4 <= bytes; i += 4) {
                    const uint32_t v = u32(body + i);
                    float x;
                    std::memcpy(&x, &v, 4);
                    out.push_back(x);
                }
            } else {
                return false;
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

struct Processor {
    std::string name;
    int32_t quality;      // -1: an external command
    std::string command;  // with IN and OUT for the files
};

bool Render(const Processor& p, int32_t mode, double phaseLimit, const std::string& in,
            const std::string& out, Signal& result) {
    if (p.quality >= 0) {
        AswfHandle h = nullptr;
        if (AswfInit(&h, in.c_str()) != ASWF_OK) {
            AswfExit(h);
            return false;
        }
        int32_t frames = 0;
        AswfGetFormat(h, nullptr, nullptr, nullptr, nullptr, &frames);
        AswfSetQuality(h, p.quality);
        AswfSetVcut(h, mode, 150.0, 14000.0, phaseLimit);
        std::vector<int16_t> codes(2 * static_cast<size_t>(frames));
        for (int32_t pos = 0; pos < frames; pos += 4096) {
            AswfGetData(h, codes.data() + 2 * static_cast<size_t>(pos), pos,
                        std::min(4096, frames - pos), 16, 2);
        }
        AswfExit(h);
        result.resize(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) result[i] = codes[i] / 32767.0;
        return true;
    }
    std::string command = p.command;
    command.replace(command.find("IN"), 2, "'" + in + "'");
    command.replace(command.find("OUT"), 3, "'" + out + "'");
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
    return ReadWav(out, result);
}

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 16.0;
    double limit = 0.3490658503988659;
    bool peers = true;
    bool combined = false;
    bool exact = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--phase-limit") == 0 && i + 1 < argc) {
            limit = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--combined") == 0) {
            combined = true;
        } else if (std::strcmp(argv[i], "--no-peers") == 0) {
            peers = false;
        } else if (std::strcmp(argv[i], "--high-only") == 0) {
            peers = false;
            exact = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--phase-limit RADIANS] [--combined] "
                         "[--no-peers | --high-only]\n",
                         argv[0]);
            return 2;
        }
    }
    const auto frames = static_cast<int32_t>(seconds * kRate);
    const std::vector<VocalSource> sources = aswf::test::VocalMaterial(frames, combined);
    Signal mix(2 * static_cast<size_t>(frames), 0.0);
    for (const VocalSource& s : sources) {
        if (s.inMix) mix = Plus(mix, s.samples);
    }
    double peak = 0.0;
    for (double x : mix) peak = std::max(peak, std::fabs(x));
    std::fprintf(stderr, "mix peak %.3f\n", peak);

    aswf::test::TempDir dir;
    const auto write = [&](const std::string& name, const Signal& s) {
        return dir.Write(name, aswf::test::MakeWav({3, 2, kRate, 32}, s));
    };
    // The files are float, as the peers read them; what they hold is the
    // float rounding of these doubles, which is what every figure compares.
    // Beside each source, the mix it is not in: the mix without it, or for
    // a source measured over the mix, the mix with it.
    std::vector<std::string> other, alone;
    const std::string mixPath = write("mix.wav", mix);
    for (size_t s = 0; s < sources.size(); ++s) {
        const VocalSource& source = sources[s];
        const std::string name = std::to_string(s) + ".wav";
        other.push_back(write(
            "other" + name, source.inMix ? Minus(mix, source.samples) : Plus(mix, source.samples)));
        alone.push_back(write("alone" + name, source.samples));
    }

    std::vector<Processor> cancel = {{"aswf exact", ASWF_QUALITY_EXACT, ""},
                                     {"aswf high", ASWF_QUALITY_HIGH, ""}};
    if (!exact) cancel.erase(cancel.begin());
    std::vector<Processor> extract = cancel;
    if (peers && Have("sox")) {
        cancel.push_back({"sox oops", -1, "sox IN -e floating-point -b 32 OUT oops"});
    }
    if (peers && Have("ffmpeg")) {
        const std::string ff = "ffmpeg -nostdin -y -i IN -c:a pcm_f32le -af ";
        cancel.push_back({"ffmpeg pan (L-R)", -1, ff + "'pan=stereo|c0=c0-c1|c1=c1-c0' OUT"});
        cancel.push_back(
            {"ffmpeg stereotools mlev=1/64", -1, ff + "stereotools=mlev=0.015625 OUT"});
        extract.push_back(
            {"ffmpeg pan (mid)", -1, ff + "'pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1' OUT"});
        extract.push_back(
            {"ffmpeg stereotools slev=1/64", -1, ff + "stereotools=slev=0.015625 OUT"});
    }

    std::printf("## Vocal cancel (150-14000 Hz, limit %.1f degrees), %.0f s of 44.1 kHz stereo\n\n",
                limit * 57.29577951308232, seconds);
    std::printf("%s\n\n", combined ? "Every source in one mix."
                                   : "The panned sources each over the mix, not in it.");
    std::printf("| processor | voice dB | panned 30 %% dB | panned 15 %% dB |");
    std::printf(" sides dB (worst) | sides octave spread dB (worst) | bass dB | drums dB |");
    std::printf(" musical noise | panned 30 %% alone dB | panned 15 %% alone dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Processor& p : cancel) {
        Signal out;
        if (!Render(p, 1, limit, mixPath, dir.Path("out.wav"), out) || out.size() != mix.size()) {
            std::printf("| %s | failed |\n", p.name.c_str());
            continue;
        }
        std::string voice, panned30, panned15, bass, drums, alone30, alone15;
        double sideWorst = 0.0, spreadWorst = 0.0;
        for (size_t s = 0; s < sources.size(); ++s) {
            Signal rest;
            if (!Render(p, 1, limit, other[s], dir.Path("out.wav"), rest) ||
                rest.size() != mix.size())
                continue;
            const Signal kept = sources[s].inMix ? Minus(out, rest) : Minus(rest, out);
            const double change = Db(Energy(kept) / Energy(sources[s].samples));
            const std::string kind = sources[s].kind;
            Signal single;
            if (kind == "panned" && Render(p, 1, limit, alone[s], dir.Path("out.wav"), single) &&
                single.size() == mix.size()) {
                const std::string level = Fixed(Db(Energy(single) / Energy(sources[s].samples)), 1);
                (alone30.empty() ? alone30 : alone15) = level;
            }
            if (kind == "voice") voice = Fixed(change, 1);
            if (s == 1) bass = Fixed(change, 1);
            if (s == 2) drums = Fixed(change, 1);
            if (kind == "panned" && panned30.empty()) {
                panned30 = Fixed(change, 1);
            } else if (kind == "panned") {
                panned15 = Fixed(change, 1);
            }
            if (kind == "side") {
                if (std::fabs(change) > std::fabs(sideWorst)) sideWorst = change;
                const auto bands = OctaveChanges(sources[s].samples, kept);
                const double spread = *std::max_element(bands.begin(), bands.end()) -
                                      *std::min_element(bands.begin(), bands.end());
                spreadWorst = std::max(spreadWorst, spread);
                std::fprintf(stderr, "%s: %s %+.2f dB, spread %.2f dB\n", p.name.c_str(),
                             sources[s].name, change, spread);
            }
        }
        const double noise = std::max(KurtosisRatio(mix, out, 0), KurtosisRatio(mix, out, 1));
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", p.name.c_str(),
                    voice.c_str(), panned30.c_str(), panned15.c_str(), Fixed(sideWorst, 2).c_str(),
                    Fixed(spreadWorst, 2).c_str(), bass.c_str(), drums.c_str(),
                    Fixed(noise, 3).c_str(), alone30.c_str(), alone15.c_str());
        std::fflush(stdout);
    }

    std::printf("\n## Vocal extract\n\n| processor | SI-SDR against the voice, dB |\n|---|---|\n");
    for (const Processor& p : extract) {
        Signal out;
        if (!Render(p, 2, limit, mixPath, dir.Path("out.wav"), out) || out.size() != mix.size()) {
            std::printf("| %s | failed |\n", p.name.c_str());
            continue;
        }
        std::printf("| %s | %s |\n", p.name.c_str(),
                    Fixed(SiSdr(out, sources[0].samples), 2).c_str());
    }
    return 0;
}
