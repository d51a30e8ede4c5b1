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

// The one sample rate for everything here: the generators divide by it, the analysis turns bins
// into Hz with it, and the files written for the processors carry it in their header.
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

// Windows start at skip and must end at least skip frames before the end; a signal too short for
// that yields no spectra. For 16 s, n = 4096 and a skip of half a second this gives 642 windows.
// Two signals of equal length give windows that match one to one, which the comparisons below rely
// on.
Spectrogram Stft(const Signal& s, int32_t channel, int32_t n, int32_t skip) {
    Spectrogram g{n, {}};
    const size_t frames = s.size() / 2;
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    for (size_t start = static_cast<size_t>(skip); start + static_cast<size_t>(n) + skip <= frames;
         start += static_cast<size_t>(n / 4)) {
        // Both arrays are filled anew for each window, because the transform leaves its result in
        // them.
        for (int32_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
            re[static_cast<size_t>(i)] =
                w * s[2 * (start + static_cast<size_t>(i)) + static_cast<size_t>(channel)];
            im[static_cast<size_t>(i)] = 0.0;
        }
        aswf::FftReference(re.data(), im.data(), n, 1);
        std::vector<double> p(static_cast<size_t>(n / 2 + 1));
        // For real input the bins above n/2 mirror those below, so n/2 + 1 values hold everything.
        for (int32_t k = 0; k <= n / 2; ++k)
            p[static_cast<size_t>(k)] = re[k] * re[k] + im[k] * im[k];
        g.power.push_back(std::move(p));
    }
    return g;
}

// For ratios of power or energy, not of amplitude: 0.01 gives -20 dB. A ratio of zero gives minus
// infinity.
double Db(double ratio) { return 10.0 * std::log10(ratio); }

constexpr size_t kEdge = aswf::test::kEdgeFrames;

// Octave bands centred 125 Hz ... 8 kHz: the change of each, in dB, where
// the source has something (within 40 dB of its loudest band).
std::vector<double> OctaveChanges(const Signal& source, const Signal& kept) {
    const int32_t n = 4096;
    std::vector<double> changes;
    std::vector<double> in(7, 0.0), out(7, 0.0);
    for (int32_t c = 0; c < 2; ++c) {
        const Spectrogram a = Stft(source, c, n, kEdge);
        const Spectrogram b = Stft(kept, c, n, kEdge);
        for (size_t f = 0; f < a.power.size(); ++f) {
            for (int32_t k = 1; k <= n / 2; ++k) {
                const double hz = static_cast<double>(k) * kRate / n;
                const int32_t band = static_cast<int32_t>(std::floor(std::log2(hz / 125.0) + 0.5));
                if (band < 0 || band > 6) continue;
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
    // The moments are taken about zero, without removing the mean. A bin of constant power gives
    // 1; a bin with the same power in one window out of ten gives 0.1 / 0.01 = 10. Isolated blips,
    // heard as musical noise, therefore push the figure up.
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
        // A silent bin gives 0 instead of a division by zero, and the test below then leaves it
        // out.
        return m2 > 0.0 ? m4 / (m2 * m2) : 0.0;
    };
    double logSum = 0.0;
    int32_t count = 0;
    for (int32_t k = 0; k <= n / 2; ++k) {
        const double hz = static_cast<double>(k) * kRate / n;
        // Bins are about 43 Hz apart, so this keeps bins 4 to 185, 182 in all.
        if (hz < 150.0 || hz > 8000.0) continue;
        const double kin = kurtosis(a, static_cast<size_t>(k));
        const double kout = kurtosis(b, static_cast<size_t>(k));
        if (kin > 0.0 && kout > 0.0) {
            // Averaging logarithms treats a doubling and a halving as equal and opposite: ratios
            // of 2 and 0.5 average to 1, which means no change.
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
    // The least-squares gain that fits the target to the estimate, one for both channels. What it
    // explains counts as signal and the remainder as error, so an estimate that is merely louder
    // or quieter scores the same.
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
    // A file that cannot be opened reads as empty and fails the size check below.
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
    // Values are put together byte by byte as little-endian, so the host's byte order plays no
    // part.
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    const auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    uint32_t tag = 0, channels = 0, bits = 0;
    // Walks the chunks after the 12-byte RIFF header and passes over unknown ones. The format
    // chunk has to come before the data; otherwise channels is still 0 and the file is refused.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(&b[at], "fmt ", 4) == 0) {
            tag = u16(body);
            channels = u16(body + 2);
            bits = u16(body + 14);
            // The extensible format keeps the real sample type in the first two bytes of its
            // subformat field, 24 bytes into the chunk.
            if (tag == 0xFFFE) tag = u16(body + 24);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            if (channels != 2) return false;
            // A data size larger than the file is cut to the bytes really there.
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
        // Chunks are padded to an even length and the size field leaves the pad byte out, so an
        // odd size needs one more.
        at = body + size + (size & 1);
    }
    return false;
}

std::string Fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// ---- recorded-like material -----------------------------------------------------

// A mono or stereo WAVE file as interleaved stereo of `frames` frames,
// cut or padded with silence; a mono file goes to both channels.
bool ReadStem(const std::string& path, int32_t frames, Signal& out) {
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
            if ((channels != 1 && channels != 2) || tag != 3 || bits != 32) return false;
            const size_t bytes = std::min<size_t>(size, b.size() - body);
            const size_t have = bytes / (4 * channels);
            out.assign(2 * static_cast<size_t>(frames), 0.0);
            for (size_t i = 0; i < std::min<size_t>(have, static_cast<size_t>(frames)); ++i) {
                for (uint32_t c = 0; c < 2; ++c) {
                    const uint32_t v = u32(body + 4 * (i * channels + std::min(c, channels - 1)));
                    float x;
                    std::memcpy(&x, &v, 4);
                    out[2 * i + c] = x;
                }
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

Signal Scaled(const Signal& s, double left, double right) {
    Signal out(s.size());
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        // A dry mono stem has the same samples in both channels.
        const double mono = 0.5 * (s[i] + s[i + 1]);
        out[i] = left * mono;
        out[i + 1] = right * mono;
    }
    return out;
}

Signal Gain(const Signal& s, double g) {
    Signal out(s);
    for (double& x : out) x *= g;
    return out;
}

// The stems of bench/quality_vocal_arrangement.py in the shape of the
// generated material: the voice first, then bass and drums, the side
// instruments, and the guitars panned by level (30 %: L 0.9, R 0.4; 50 %
// to the right: L 0.45, R 0.9). The voice is voiceDb over the accompaniment
// without the guitars (RMS over both channels); everything is scaled so
// that the densest mix peaks at 0.9. full puts the guitars in the mix.
bool Arrangement(const std::string& dir, int32_t frames, double voiceDb, bool full,
                 std::vector<VocalSource>& sources) {
    struct Stem {
        const char* file;
        const char* name;
        const char* kind;
        double left, right;  // 0: the stem's own stereo
    };
    const Stem stems[] = {{"voice.wav", "voice (espeak-ng)", "voice", 1.0, 1.0},
                          {"bass.wav", "bass", "centre", 0.0, 0.0},
                          {"drums.wav", "drums", "centre", 0.0, 0.0},
                          {"piano.wav", "piano, left, reverb", "side", 0.0, 0.0},
                          {"strings.wav", "strings, right, reverb", "side", 0.0, 0.0},
                          {"guitar.wav", "guitar, panned 30 %", "panned", 0.9, 0.4},
                          {"guitar2.wav", "guitar 2, panned 50 % right", "panned", 0.45, 0.9}};
    sources.clear();
    for (const Stem& stem : stems) {
        Signal s;
        if (!ReadStem(dir + "/" + stem.file, frames, s)) {
            std::fprintf(stderr, "cannot read %s/%s\n", dir.c_str(), stem.file);
            return false;
        }
        if (stem.left > 0.0) s = Scaled(s, stem.left, stem.right);
        sources.push_back(
            {stem.name, stem.kind, std::move(s), std::string(stem.kind) != "panned" || full});
    }
    Signal accompaniment(2 * static_cast<size_t>(frames), 0.0);
    for (size_t i = 1; i < 5; ++i) accompaniment = Plus(accompaniment, sources[i].samples);
    const double g = std::sqrt(Energy(accompaniment) / Energy(sources[0].samples)) *
                     std::pow(10.0, voiceDb / 20.0);
    sources[0].samples = Gain(sources[0].samples, g);
    Signal all(2 * static_cast<size_t>(frames), 0.0);
    for (const VocalSource& s : sources) all = Plus(all, s.samples);
    double peak = 0.0;
    for (double x : all) peak = std::max(peak, std::fabs(x));
    for (VocalSource& s : sources) s.samples = Gain(s.samples, 0.9 / peak);
    return true;
}

// ---- the bounds from the true stems ----------------------------------------------

// The ideal ratio mask: per channel and bin, |T|^2 / (|T|^2 + |A|^2) of the
// target's and the rest's spectra (square-root Hann frames of n at a hop of
// n/4), inside the stage's band; cancel keeps 1 minus it, extract it. The
// target is the voice, or for the centre-only bound every centred source
// (the voice, bass and drums): the best a method that tells only centre
// from sides can do. A mask is linear once made, so what it does to each
// stem is that stem through it: out[s] for every stem of the mix.
std::vector<Signal> IdealMask(const std::vector<const Signal*>& stems,
                              const std::vector<bool>& isTarget, int32_t n, int32_t mode,
                              double lowHz, double highHz) {
    const size_t size = stems[0]->size();
    const size_t frames = size / 2;
    const auto un = static_cast<size_t>(n);
    const auto hop = static_cast<int64_t>(n / 4);
    std::vector<Signal> out(stems.size(), Signal(size, 0.0));
    std::vector<double> w(un);
    for (size_t i = 0; i < un; ++i) w[i] = std::sin(kTwoPi * 0.5 * static_cast<double>(i) / n);
    std::vector<std::vector<double>> re(stems.size(), std::vector<double>(un)),
        im(stems.size(), std::vector<double>(un));
    std::vector<double> gain(un / 2 + 1);
    // Frames from before the start to past the end, so that every sample is
    // covered by four; the squared windows at a hop of n/4 sum to 2.
    for (int64_t start = -static_cast<int64_t>(un); start < static_cast<int64_t>(frames);
         start += hop) {
        for (size_t c = 0; c < 2; ++c) {
            for (size_t s = 0; s < stems.size(); ++s) {
                for (size_t i = 0; i < un; ++i) {
                    const int64_t at = start + static_cast<int64_t>(i);
                    const bool in = at >= 0 && at < static_cast<int64_t>(frames);
                    re[s][i] = in ? w[i] * (*stems[s])[2 * static_cast<size_t>(at) + c] : 0.0;
                    im[s][i] = 0.0;
                }
                aswf::FftReference(re[s].data(), im[s].data(), n, 1);
            }
            for (int32_t k = 0; k <= n / 2; ++k) {
                double tr = 0, ti = 0, ar = 0, ai = 0;
                for (size_t s = 0; s < stems.size(); ++s) {
                    (isTarget[s] ? tr : ar) += re[s][k];
                    (isTarget[s] ? ti : ai) += im[s][k];
                }
                const double pt = tr * tr + ti * ti, pa = ar * ar + ai * ai;
                const double hz = static_cast<double>(k) * kRate / n;
                double m = pt + pa > 0.0 ? pt / (pt + pa) : 0.0;
                if (hz < lowHz || hz >= highHz) m = 0.0;
                gain[static_cast<size_t>(k)] = mode == 1 ? 1.0 - m : m;
            }
            for (size_t s = 0; s < stems.size(); ++s) {
                for (int32_t k = 0; k <= n / 2; ++k) {
                    const double g = gain[static_cast<size_t>(k)];
                    re[s][k] *= g;
                    im[s][k] *= g;
                    if (k > 0 && k < n / 2) {
                        re[s][n - k] = re[s][k];
                        im[s][n - k] = -im[s][k];
                    }
                }
                aswf::FftReference(re[s].data(), im[s].data(), n, -1);
                for (size_t i = 0; i < un; ++i) {
                    const int64_t at = start + static_cast<int64_t>(i);
                    if (at >= 0 && at < static_cast<int64_t>(frames))
                        out[s][2 * static_cast<size_t>(at) + c] += 0.5 * w[i] * re[s][i];
                }
            }
        }
    }
    return out;
}

// ---- the figures -------------------------------------------------------------------

struct Processor {
    std::string name;
    int32_t quality;      // -1: an external command; -2: the ideal mask; -3: the centre-only bound
    std::string command;  // with IN and OUT for the files
    int32_t n = 0;        // the bounds' frame length
};

struct Row {
    std::string cells[12];
};

double LevelDifference(const Signal& s) {
    double l = 0.0, r = 0.0;
    for (size_t i = 2 * kEdge; i + 2 * kEdge < s.size(); i += 2) {
        l += s[i] * s[i];
        r += s[i + 1] * s[i + 1];
    }
    return Db(l / r);
}

// Every figure of one processor on one material. A mix is named by which
// sources it holds; the engines and the peers render its sum from a file,
// the bounds from its stems.
struct Bench {
    aswf::test::TempDir dir;
    double limit = 0.3490658503988659;
    double lowHz = 150.0, highHz = 14000.0;

    Signal RenderEngine(const Processor& p, int32_t mode, const std::string& in) {
        Signal result;
        if (p.quality >= 0) {
            AswfHandle h = nullptr;
            if (AswfInit(&h, in.c_str()) != ASWF_OK) {
                AswfExit(h);
                return result;
            }
            int32_t frames = 0;
            AswfGetFormat(h, nullptr, nullptr, nullptr, nullptr, &frames);
            AswfSetQuality(h, p.quality);
            AswfSetVcut(h, mode, lowHz, highHz, limit);
            std::vector<int16_t> codes(2 * static_cast<size_t>(frames));
            for (int32_t pos = 0; pos < frames; pos += 4096) {
                AswfGetData(h, codes.data() + 2 * static_cast<size_t>(pos), pos,
                            std::min(4096, frames - pos), 16, 2);
            }
            AswfExit(h);
            result.resize(codes.size());
            for (size_t i = 0; i < codes.size(); ++i) result[i] = codes[i] / 32767.0;
            return result;
        }
        std::string command = p.command;
        const std::string out = dir.Path("out.wav");
        command.replace(command.find("IN"), 2, "'" + in + "'");
        command.replace(command.find("OUT"), 3, "'" + out + "'");
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return result;
        ReadWav(out, result);
        return result;
    }

    Signal Run(const Processor& p, int32_t mode, const std::vector<VocalSource>& sources,
               const std::vector<bool>& members) {
        const size_t size = sources[0].samples.size();
        Signal mix(size, 0.0);
        for (size_t s = 0; s < sources.size(); ++s) {
            if (members[s]) mix = Plus(mix, sources[s].samples);
        }
        const std::string path = dir.Write("in.wav", aswf::test::MakeWav({3, 2, kRate, 32}, mix));
        Signal out = RenderEngine(p, mode, path);
        if (out.size() != size) out.clear();
        return out;
    }

    // A bound's output for each source: through the mask of the mix, or for
    // a source not in the mix, of the mix with it.
    std::vector<Signal> Bound(const Processor& p, int32_t mode,
                              const std::vector<VocalSource>& sources) {
        std::vector<Signal> each(sources.size());
        const auto masked = [&](const std::vector<bool>& members, std::vector<size_t>& which) {
            std::vector<const Signal*> stems;
            std::vector<bool> target;
            which.clear();
            for (size_t s = 0; s < sources.size(); ++s) {
                if (!members[s]) continue;
                const std::string kind = sources[s].kind;
                stems.push_back(&sources[s].samples);
                target.push_back(kind == "voice" || (p.quality == -3 && kind == "centre"));
                which.push_back(s);
            }
            return IdealMask(stems, target, p.n, mode, lowHz, highHz);
        };
        std::vector<bool> inMix(sources.size());
        for (size_t s = 0; s < sources.size(); ++s) inMix[s] = sources[s].inMix;
        std::vector<size_t> which;
        std::vector<Signal> outs = masked(inMix, which);
        for (size_t i = 0; i < which.size(); ++i) each[which[i]] = std::move(outs[i]);
        for (size_t s = 0; s < sources.size(); ++s) {
            if (inMix[s]) continue;
            std::vector<bool> with = inMix;
            with[s] = true;
            outs = masked(with, which);
            for (size_t i = 0; i < which.size(); ++i) {
                if (which[i] == s) each[s] = std::move(outs[i]);
            }
        }
        return each;
    }

    Row Measure(const Processor& p, const std::vector<VocalSource>& sources) {
        Row row;
        row.cells[0] = p.name;
        std::vector<bool> inMix(sources.size());
        for (size_t s = 0; s < sources.size(); ++s) inMix[s] = sources[s].inMix;
        const bool bound = p.quality <= -2;
        const std::vector<Signal> each =
            bound ? Bound(p, 1, sources) : std::vector<Signal>(sources.size());
        Signal out(sources[0].samples.size(), 0.0);
        if (bound) {
            for (size_t s = 0; s < sources.size(); ++s) {
                if (inMix[s]) out = Plus(out, each[s]);
            }
        } else {
            out = Run(p, 1, sources, inMix);
        }
        if (out.empty()) {
            row.cells[1] = "failed";
            return row;
        }
        double sideWorst = 0.0, spreadWorst = 0.0;
        std::string spreadWhich;
        int panned = 0;
        for (size_t s = 0; s < sources.size(); ++s) {
            Signal kept;
            if (bound) {
                kept = each[s];
            } else {
                std::vector<bool> other = inMix;
                other[s] = !other[s];
                const Signal rest = Run(p, 1, sources, other);
                if (rest.empty()) continue;
                kept = sources[s].inMix ? Minus(out, rest) : Minus(rest, out);
            }
            const double change = Db(Energy(kept) / Energy(sources[s].samples));
            const std::string kind = sources[s].kind;
            if (kind == "voice") row.cells[1] = Fixed(change, 2);
            if (s == 1) row.cells[7] = Fixed(change, 1);
            if (s == 2) row.cells[8] = Fixed(change, 1);
            if (kind == "panned") {
                // What of the part itself is kept in each channel (its
                // projection on the part), and what the rest of the mix
                // put beside it: the second is what moves its image.
                for (size_t c = 0; c < 2; ++c) {
                    double dot = 0.0, own = 0.0, all = 0.0;
                    for (size_t i = 2 * kEdge + c; i + 2 * kEdge < kept.size(); i += 2) {
                        dot += kept[i] * sources[s].samples[i];
                        own += sources[s].samples[i] * sources[s].samples[i];
                        all += kept[i] * kept[i];
                    }
                    const double a = dot / own;
                    std::fprintf(stderr, "%s: %s, %s: itself %.2f dB, the rest beside it %.2f dB\n",
                                 p.name.c_str(), sources[s].name, c == 0 ? "left" : "right",
                                 Db(a * a), Db((all - a * a * own) / own));
                }
                if (!bound) {
                    std::vector<bool> alone(sources.size(), false);
                    alone[s] = true;
                    const Signal single = Run(p, 1, sources, alone);
                    if (!single.empty()) {
                        row.cells[11] += (row.cells[11].empty() ? "" : ", ") +
                                         Fixed(Db(Energy(single) / Energy(sources[s].samples)), 2);
                    }
                }
            }
            if (kind == "panned" && panned < 2) {
                const double in = LevelDifference(sources[s].samples);
                row.cells[2 + 2 * panned] = Fixed(change, 2);
                row.cells[3 + 2 * panned] =
                    Fixed(LevelDifference(kept), 1) + " (" + Fixed(in, 1) + ")";
                ++panned;
            }
            if (kind == "side") {
                if (std::fabs(change) > std::fabs(sideWorst)) sideWorst = change;
                const auto bands = OctaveChanges(sources[s].samples, kept);
                const double spread = *std::max_element(bands.begin(), bands.end()) -
                                      *std::min_element(bands.begin(), bands.end());
                if (spread > spreadWorst) {
                    spreadWorst = spread;
                    spreadWhich = sources[s].name;
                }
                std::string text;
                for (double b : bands) {
                    text += ' ';
                    text += Fixed(b, 1);
                }
                std::fprintf(stderr, "%s: %s %+.2f dB, spread %.2f dB, bands%s\n", p.name.c_str(),
                             sources[s].name, change, spread, text.c_str());
            }
        }
        row.cells[6] = Fixed(sideWorst, 2) + " / " + Fixed(spreadWorst, 2) + " (" +
                       spreadWhich.substr(0, spreadWhich.find(',')) + ")";
        Signal mix(out.size(), 0.0);
        for (size_t s = 0; s < sources.size(); ++s) {
            if (inMix[s]) mix = Plus(mix, sources[s].samples);
        }
        row.cells[9] =
            p.quality <= -2
                ? std::string("-")
                : Fixed(std::max(KurtosisRatio(mix, out, 0), KurtosisRatio(mix, out, 1)), 3);
        Signal extracted(out.size(), 0.0);
        if (bound) {
            const std::vector<Signal> taken = Bound(p, 2, sources);
            for (size_t s = 0; s < sources.size(); ++s) {
                if (inMix[s]) extracted = Plus(extracted, taken[s]);
            }
        } else {
            extracted = Run(p, 2, sources, inMix);
        }
        row.cells[10] =
            extracted.empty() ? "failed" : Fixed(SiSdr(extracted, sources[0].samples), 2);
        return row;
    }
};

void PrintHeader() {
    std::printf(
        "| processor | voice dB | panned 30 %% dB | its L/R dB (input) | second panned part dB | "
        "its L/R "
        "dB (input) | sides: worst dB / octave spread dB (which) | bass dB | drums dB | musical "
        "noise | extract SI-SDR dB | panned parts alone dB |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

void PrintRow(const Row& r) {
    std::printf("|");
    for (int i = 0; i < 12; ++i)
        std::printf(" %s |", r.cells[i].empty() ? "-" : r.cells[i].c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// Asks the shell whether the tool can be found, without running it.
bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// usage in the file's head comment.
int main(int argc, char** argv) {
    double seconds = 16.0;
    bool peers = true;
    bool combined = false;
    bool exact = true;
    bool bounds = true;
    std::string stems;
    std::vector<double> voiceLevels = {0.0};
    Bench bench;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--phase-limit") == 0 && i + 1 < argc) {
            bench.limit = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--combined") == 0) {
            combined = true;
        } else if (std::strcmp(argv[i], "--no-peers") == 0) {
            peers = false;
        } else if (std::strcmp(argv[i], "--no-bounds") == 0) {
            bounds = false;
        } else if (std::strcmp(argv[i], "--stems") == 0 && i + 1 < argc) {
            stems = argv[++i];
        } else if (std::strcmp(argv[i], "--voice-levels") == 0) {
            voiceLevels = {-6.0, 0.0, 6.0};
        } else if (std::strcmp(argv[i], "--high-only") == 0) {
            peers = false;
            exact = false;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--seconds S] [--phase-limit RADIANS] [--combined] "
                "[--no-peers | --high-only] [--no-bounds] [--stems DIR [--voice-levels]]\n",
                argv[0]);
            return 2;
        }
    }
    const auto frames = static_cast<int32_t>(seconds * kRate);

    std::vector<Processor> processors = {{"aswf exact", ASWF_QUALITY_EXACT, ""},
                                         {"aswf high", ASWF_QUALITY_HIGH, ""}};
    if (!exact) processors.erase(processors.begin());
    if (peers && Have("sox"))
        processors.push_back({"sox oops", -1, "sox IN -e floating-point -b 32 OUT oops"});
    if (peers && Have("ffmpeg")) {
        const std::string ff = "ffmpeg -nostdin -y -i IN -c:a pcm_f32le -af ";
        processors.push_back({"ffmpeg pan (L-R)", -1, ff + "'pan=stereo|c0=c0-c1|c1=c1-c0' OUT"});
    }
    if (bounds) {
        for (int32_t n : {2048, 4096, 8192, 16384})
            processors.push_back({"ideal mask, " + std::to_string(n), -2, "", n});
        for (int32_t n : {4096, 16384})
            processors.push_back({"centre-only bound, " + std::to_string(n), -3, "", n});
    }

    std::printf("## Vocal cancel (150-14000 Hz, limit %.1f degrees), %.0f s of 44.1 kHz stereo\n\n",
                bench.limit * 57.29577951308232, seconds);
    if (stems.empty()) {
        std::printf("Generated material. %s\n\n",
                    combined ? "Every source in one mix."
                             : "The panned sources each over the mix, not in it.");
        const std::vector<VocalSource> sources = aswf::test::VocalMaterial(frames, combined);
        PrintHeader();
        for (const Processor& p : processors) PrintRow(bench.Measure(p, sources));
        return 0;
    }
    for (const bool full : {false, true}) {
        for (const double level : voiceLevels) {
            std::vector<VocalSource> sources;
            if (!Arrangement(stems, frames, level, full, sources)) return 1;
            std::printf("\nRecorded-like %s, voice %+.0f dB over the accompaniment.\n\n",
                        full ? "full arrangement (every source at once)"
                             : "mix (the guitars each over it, not in it)",
                        level);
            PrintHeader();
            for (const Processor& p : processors) {
                if (p.quality == -1) continue;  // the peers' rows are the generated material's
                PrintRow(bench.Measure(p, sources));
            }
        }
    }
    return 0;
}
