/*
 * Reduces stereo audio to averaged spectra, a centre spectrogram, column extremes and a level
 * envelope, then compares two such results for pitch shift, tempo ratio and band levels.
 * AnalyseFile and AnalyseReference both run the Analyse template, which reads blocks from a WAV
 * reader or a library handle and passes windowed frames to SpectrumAccumulator. The accumulator
 * only adds up sums; Analyse divides them by the frame count at the end, so the comparisons need a
 * finished result. Key and band comparisons read the spectra, the tempo comparison the envelopes.
 * RenderEqResponse stands apart: it renders an impulse twice through its own handle and divides
 * the two transforms.
 */
#include "report/analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "aswf.h"
#include "cli/chain.h"
#include "cli/exit_codes.h"
#include "cli/text.h"
#include "io/output.h"
#include "io/platform.h"
#include "io/staged_file.h"
#include "report/fft.h"

namespace aswf_report {

namespace {

// Enough frames for a steady long-term average; a longer file spaces them
// out rather than computing more, so the cost stays a small part of the
// render's.
constexpr long long kMaxSpectrumFrames = 240;
// Frames asked of a source at a time. Analyse carries less than one spectrum frame over between
// reads, so its sample buffers stay bounded whatever the length of the file.
constexpr size_t kReadBlock = 65536;

// Holds the transform and its work buffers for reuse from frame to frame. The sums go to the
// Spectra given to Add, whose bins must already be sized to n / 2 + 1 and whose sampleRate must be
// set.
struct SpectrumAccumulator {
    explicit SpectrumAccumulator(size_t size)
        : fft(size), window(HannWindow(size)), data(size), frameMid(size / 2 + 1) {
        double sum = 0.0;
        for (double w : window) sum += w;
        // A sinusoid of amplitude A on a bin centre transforms to A / 2 times the window's sum, so
        // this factor makes it read A. For 8192 points the Hann sum is about 4096 and the factor
        // about 1 / 2048.
        scale = 2.0 / sum;
    }

    // One frame of left and right (missing samples are zeros).
    void Add(const float* left, const float* right, size_t available, Spectra& s) {
        const size_t n = fft.Size();
        for (size_t i = 0; i < n; ++i) {
            const double l = i < available ? left[i] : 0.0;
            const double r = i < available ? right[i] : 0.0;
            // Left goes in as the real part and right as the imaginary part, so one transform
            // serves both channels.
            data[i] = {window[i] * l, window[i] * r};
        }
        fft.Forward(data);
        for (size_t k = 0; k <= n / 2; ++k) {
            // With z = L + iR, the conjugate of the mirrored bin is L - iR: half their sum gives
            // L, and -i/2 times their difference gives R. The modulo sends the mirror of bin 0 to
            // itself instead of past the end.
            const std::complex<double> z = data[k], zc = std::conj(data[(n - k) % n]);
            const std::complex<double> xl = 0.5 * scale * (z + zc);
            const std::complex<double> xr = std::complex<double>(0.0, -0.5) * scale * (z - zc);
            const std::complex<double> m = 0.5 * (xl + xr), sd = 0.5 * (xl - xr);
            s.power[k] += 0.5 * (std::norm(xl) + std::norm(xr));
            s.mid[k] += std::norm(m);
            // This frame's own centre power, kept apart from the running sums because the
            // spectrogram rows below need it unaveraged.
            frameMid[k] = std::norm(m);
            s.side[k] += std::norm(sd);
            // Positive where the channels agree in phase and negative where they oppose, so frames
            // can cancel here, unlike in the other three sums.
            s.cross[k] += (xl * std::conj(xr)).real();
        }
        ++s.frames;
        if (spectrogram == nullptr) return;
        // The frame's centre per row: the mean of its bins, or where a row
        // is narrower than a bin, the bins' power interpolated.
        const double perBin = static_cast<double>(s.sampleRate) / static_cast<double>(n);
        for (int row = 0; row < kSpectrogramRows; ++row) {
            const double low = SpectrogramEdgeHz(row, s.sampleRate);
            const double high = SpectrogramEdgeHz(row + 1, s.sampleRate);
            double sum = 0.0;
            size_t used = 0;
            // A bin counts from the row's lower edge up to, but not including, its upper one, so a
            // bin on an edge between rows is not counted twice.
            for (auto k = static_cast<size_t>(std::ceil(low / perBin));
                 k <= n / 2 && static_cast<double>(k) * perBin < high; ++k, ++used) {
                sum += frameMid[k];
            }
            if (used == 0) {
                // At 44100 Hz with 8192 points a bin is 5.38 Hz wide, and row 0 spans 40 to 42.05
                // Hz, between bins 7 and 8. Its geometric centre, 41.01 Hz, lies at 7.62, so the
                // row reads 62% of the way from bin 7 to bin 8.
                const double at = std::sqrt(low * high) / perBin;
                // The limit keeps k + 1 within the n / 2 + 1 bins.
                const auto k = std::min(static_cast<size_t>(at), n / 2 - 1);
                sum = frameMid[k] + (at - static_cast<double>(k)) * (frameMid[k + 1] - frameMid[k]);
                used = 1;
            }
            // The averaging is done on power, and only its result is turned into decibels.
            spectrogram->push_back(static_cast<float>(PowerDb(sum / static_cast<double>(used))));
        }
    }

    Fft fft;
    std::vector<double> window;
    std::vector<std::complex<double>> data;
    std::vector<double> frameMid;
    double scale = 1.0;
    // Not owned: Analyse points it at a vector of its result. Null skips the spectrogram work.
    std::vector<float>* spectrogram = nullptr;  // rows of each frame, appended
};

// Eight lanes, each its own running minimum and maximum, so that the
// compiler can keep them in vector registers.
void MinMax(const float* x, size_t n, float& lo, float& hi) {
    float low[8], high[8];
    // The incoming lo and hi are the starting bounds of each lane, so calls can be chained:
    // Analyse passes the left channel and then the right with the same pair. With n = 0 both come
    // back unchanged.
    for (float& v : low) v = lo;
    for (float& v : high) v = hi;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (size_t u = 0; u < 8; ++u) {
            low[u] = x[i + u] < low[u] ? x[i + u] : low[u];
            high[u] = x[i + u] > high[u] ? x[i + u] : high[u];
        }
    }
    // The last samples, up to seven, that do not fill a row of lanes go to lane 0.
    for (; i < n; ++i) {
        low[0] = x[i] < low[0] ? x[i] : low[0];
        high[0] = x[i] > high[0] ? x[i] : high[0];
    }
    for (size_t u = 0; u < 8; ++u) {
        lo = std::min(lo, low[u]);
        hi = std::max(hi, high[u]);
    }
}

// e[k] less the mean, over an envelope.
std::vector<double> Centred(const std::vector<float>& e) {
    double mean = 0.0;
    for (float v : e) mean += v;
    // The divisor is at least 1, so an empty envelope gives an empty result without a division by
    // zero.
    mean /= static_cast<double>(std::max<size_t>(e.size(), 1));
    std::vector<double> out(e.size());
    for (size_t i = 0; i < e.size(); ++i) out[i] = e[i] - mean;
    return out;
}

// Reads v at a fractional index, linearly between neighbours. Past the last element its value
// holds for less than one index more, then the result is 0. For v = {2, 4}, index 0.25 gives 2.5,
// 1.5 gives 4 and 2.0 gives 0.
double Interpolate(const std::vector<double>& v, double at) {
    if (at < 0.0 || v.empty()) return 0.0;
    const auto i = static_cast<size_t>(at);
    if (i + 1 >= v.size()) return i < v.size() ? v[i] : 0.0;
    const double frac = at - static_cast<double>(i);
    return v[i] + frac * (v[i + 1] - v[i]);
}

// The failure result of the measuring functions: ok keeps its default of false, so callers must
// test it before using value.
Measured Unmeasured(const char* why) {
    Measured measured;
    measured.why = why;
    return measured;
}

// The peak of a parabola through three equally spaced values, as an offset
// in (-1, 1) from the middle one.
double ParabolicOffset(double before, double at, double after) {
    // Without a downward bend there is no peak to find, and a zero would be divided by below, so
    // the middle point stands. For 0.5, 0.9, 0.7 the curvature is -0.6 and the offset 0.17,
    // towards the larger neighbour.
    const double curvature = before - 2.0 * at + after;
    if (curvature >= 0.0) return 0.0;
    return std::clamp(0.5 * (before - after) / curvature, -1.0, 1.0);
}

// A mono float WAVE of one impulse, for the library to open by its path.
bool WriteImpulseFile(std::FILE* file, int rate, size_t frames, float amplitude) {
    const auto header =
        aswf_render::MakeWavHeader({rate, 1, 32, 3}, static_cast<uint32_t>(frames * 4));
    std::vector<float> samples(frames, 0.0f);
    // An impulse on the first frame has the same magnitude at all frequencies, which is what lets
    // RenderEqResponse read a response from it. It needs frames to be at least 1.
    samples[0] = amplitude;
    return std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
           std::fwrite(samples.data(), 4, frames, file) == frames;
}

// Renders from frame 0 in pieces of up to 4096 frames and replaces what out held. The 16-bit codes
// stay unscaled, since RenderEqResponse uses only the ratio of two such renders.
void RenderMono(AswfHandle handle, size_t frames, std::vector<std::complex<double>>& out) {
    std::vector<int16_t> codes(4096);
    out.assign(frames, {});
    for (size_t done = 0; done < frames; done += codes.size()) {
        const size_t count = std::min(codes.size(), frames - done);
        AswfGetData(handle, codes.data(), static_cast<int32_t>(done), static_cast<int32_t>(count),
                    16, 1);
        for (size_t i = 0; i < count; ++i) out[done + i] = codes[i];
    }
}

}  // namespace

// A ratio of 1e-10 is exactly -200 dB, so the curve meets its floor without a step. Zero, negative
// and NaN ratios also take the floor.
double Db(double ratio) { return ratio > 1e-10 ? 20.0 * std::log10(ratio) : -200.0; }

// Rows are equal frequency ratios, not equal widths. At 44100 Hz the range of 40 to 16000 Hz is a
// factor of 400, about 1.051 per row, and row 60 starts at 40 * 20 = 800 Hz.
double SpectrogramEdgeHz(int row, int sampleRate) {
    const double low = 40.0, high = std::min(16000.0, 0.5 * sampleRate);
    return low * std::pow(high / low, static_cast<double>(row) / kSpectrogramRows);
}
// The cutoff is the square of the one in Db, because power is a squared ratio; both lie at -200
// dB.
double PowerDb(double power) { return power > 1e-20 ? 10.0 * std::log10(power) : -200.0; }

// The smallest power of two from 1024 that lasts at least 0.18 s, capped at 2^18. At 44100 Hz the
// goal is 7938 frames and the size 8192; at 48000 Hz the goal is 8640, so the size goes on to
// 16384.
size_t SpectrumSize(int sampleRate) {
    size_t size = 1024;
    while (static_cast<double>(size) < 0.18 * sampleRate && size < (size_t{1} << 18)) size *= 2;
    return size;
}

namespace {

// The input as the library renders it at speed 1 and pitch 1, read as a
// WavReader reads a file: output frame x is the input's frame x.
class LibrarySource {
public:
    // The handle is borrowed and must stay open as long as this source is read; AnalyseReference
    // closes it afterwards.
    LibrarySource(AswfHandle handle, int sampleRate, long long frames) : handle_(handle) {
        info_ = {1, sampleRate, 2, 16, frames};
    }
    const WavInfo& Info() const { return info_; }
    // Keeping the position within 0..frames means that the count Read works out cannot be
    // negative.
    void Seek(long long frame) { position_ = std::clamp<long long>(frame, 0, info_.frames); }
    size_t Read(size_t count, std::vector<float>& left, std::vector<float>& right) {
        // Near the end fewer frames come back than were asked for, and at the end none, which is
        // what stops the loop in Analyse.
        count = static_cast<size_t>(
            std::min<long long>(static_cast<long long>(count), info_.frames - position_));
        codes_.resize(2 * count);
        left.resize(count);
        right.resize(count);
        // Requests of the library's own size: its positions are 32-bit.
        for (size_t done = 0; done < count;) {
            const size_t part = std::min<size_t>(count - done, 16384);
            // The codes arrive interleaved, left then right, so frame done starts at index 2 *
            // done.
            AswfGetData(handle_, &codes_[2 * done],
                        static_cast<int32_t>(position_ + static_cast<long long>(done)),
                        static_cast<int32_t>(part), 16, 2);
            done += part;
        }
        for (size_t i = 0; i < count; ++i) {
            // Scales the codes to -1 up to just under 1: -32768 reads -1.0 and 16384 reads 0.5.
            left[i] = static_cast<float>(codes_[2 * i]) / 32768.0f;
            right[i] = static_cast<float>(codes_[2 * i + 1]) / 32768.0f;
        }
        position_ += static_cast<long long>(count);
        return count;
    }

private:
    AswfHandle handle_;
    WavInfo info_;
    long long position_ = 0;
    std::vector<int16_t> codes_;
};

// Source needs Info, Seek and Read as LibrarySource has them. Each block feeds three separate
// consumers, the columns, the envelope and the spectrum frames, and each keeps its own unfinished
// state across blocks. The result is reset first, so nothing of an earlier analysis remains in it.
template <class Source>
void Analyse(Source& reader, long long start, long long count, int columns, double framesPerColumn,
             FileAnalysis& result) {
    result = FileAnalysis{};
    result.info = reader.Info();
    const int rate = result.info.sampleRate;
    // A start past the end leaves nothing available: count becomes 0, the loop does not run, and
    // the result holds zeros. A count that is too long is cut to what is left.
    start = std::clamp<long long>(start, 0, result.info.frames);
    const long long available = result.info.frames - start;
    count = count < 0 ? available : std::min(count, available);
    result.frames = count;
    reader.Seek(start);

    const size_t n = SpectrumSize(rate);
    Spectra& s = result.spectra;
    s.sampleRate = rate;
    s.fftSize = n;
    // Add indexes these bins without checking their size, so they must be filled before the first
    // frame.
    for (auto* bins : {&s.power, &s.mid, &s.side, &s.cross}) bins->assign(n / 2 + 1, 0.0);
    SpectrumAccumulator accumulator(n);
    accumulator.spectrogram = &result.centreSpectrogram;
    // At least half a frame apart, and far enough that no more than kMaxSpectrumFrames fit. Ten
    // minutes at 44100 Hz are 26460000 frames; with n = 8192 the hop is 110216, which gives 240
    // frames. Ten seconds keep the hop of 4096 and give 106.
    const long long hop =
        std::max<long long>(static_cast<long long>(n / 2),
                            (count - static_cast<long long>(n)) / kMaxSpectrumFrames + 1);
    result.spectrogramHop = static_cast<double>(hop);
    result.spectrogramFirst = static_cast<double>(n) / 2.0;

    result.low.assign(static_cast<size_t>(columns), 0.0f);
    result.high.assign(static_cast<size_t>(columns), 0.0f);
    // Marks columns that have had a sample. A new column starts from its own first sample, not
    // from the 0 it was filled with, or a column lying wholly above zero would show a low of 0.
    std::vector<bool> touched(static_cast<size_t>(columns), false);
    // Ten milliseconds in whole frames, at least one: 441 at 44100 Hz, but 110 instead of 110.25
    // at 11025 Hz. For that reason envelopeSeconds stores the step really used.
    const auto envelopeBlock = static_cast<size_t>(std::max(1L, std::lround(rate * 0.01)));
    result.envelopeSeconds = static_cast<double>(envelopeBlock) / rate;
    double envelopeSum = 0.0, sumSquares = 0.0;
    size_t envelopeCount = 0;

    std::vector<float> left, right, bufLeft, bufRight;
    // All three count frames from the start of the stretch analysed, not of the file; bufLeft[0]
    // is frame bufStart.
    long long bufStart = 0, nextFrame = 0, done = 0;
    while (done < count) {
        const size_t got = reader.Read(
            static_cast<size_t>(std::min<long long>(kReadBlock, count - done)), left, right);
        // A source may end before count frames are read, so rms below divides by done, the frames
        // actually seen.
        if (got == 0) break;
        // Column by column, then envelope step by step: plain loops over
        // the block, with no division per sample.
        for (size_t i = 0; i < got;) {
            const double column =
                static_cast<double>(done + static_cast<long long>(i)) / framesPerColumn;
            const auto c = static_cast<size_t>(std::max(0.0, column));
            // Frames past the last column are left out of the overview, and so out of peak, which
            // is taken from the columns. The envelope and the spectra still include them.
            if (!(column < columns)) break;
            // The first frame of the next column, within this block.
            const double nextStart = std::ceil(static_cast<double>(c + 1) * framesPerColumn);
            // The lower limit makes each turn advance by at least one frame, even where a column
            // is narrower than that; the upper one stops at the block's end, and the next block
            // resumes the column. With 100.5 frames per column the next start is 101, so column 0
            // takes frames 0 to 100.
            const size_t end = static_cast<size_t>(std::clamp(nextStart - static_cast<double>(done),
                                                              static_cast<double>(i + 1),
                                                              static_cast<double>(got)));
            float lo = touched[c] ? result.low[c] : left[i];
            float hi = touched[c] ? result.high[c] : left[i];
            MinMax(&left[i], end - i, lo, hi);
            MinMax(&right[i], end - i, lo, hi);
            result.low[c] = lo;
            result.high[c] = hi;
            touched[c] = true;
            i = end;
        }
        for (size_t i = 0; i < got;) {
            // Stops at the end of the envelope step or of the block, whichever is nearer. A step
            // left unfinished carries over in envelopeSum and envelopeCount.
            const size_t end = std::min(got, i + (envelopeBlock - envelopeCount));
            // Four running sums, so that the additions need not wait on
            // each other.
            double sums[4] = {};
            size_t j = i;
            for (; j + 4 <= end; j += 4) {
                for (size_t u = 0; u < 4; ++u) {
                    sums[u] += static_cast<double>(left[j + u] * left[j + u] +
                                                   right[j + u] * right[j + u]);
                }
            }
            for (; j < end; ++j) {
                sums[0] += static_cast<double>(left[j] * left[j] + right[j] * right[j]);
            }
            envelopeSum += (sums[0] + sums[1]) + (sums[2] + sums[3]);
            envelopeCount += end - i;
            i = end;
            if (envelopeCount == envelopeBlock) {
                sumSquares += envelopeSum;
                // The 2.0 is for the two channels whose squares share one sum. With both steady at
                // 0.5, 441 frames sum to 220.5, over 882 that is 0.25, and the root is 0.5.
                result.envelope.push_back(static_cast<float>(
                    std::sqrt(envelopeSum / (2.0 * static_cast<double>(envelopeBlock)))));
                envelopeSum = 0.0;
                envelopeCount = 0;
            }
        }
        done += static_cast<long long>(got);
        bufLeft.insert(bufLeft.end(), left.begin(), left.end());
        bufRight.insert(bufRight.end(), right.begin(), right.end());
        const long long bufEnd = bufStart + static_cast<long long>(bufLeft.size());
        // A frame is taken once all its n samples are buffered, so frames may straddle reads.
        while (nextFrame + static_cast<long long>(n) <= bufEnd) {
            const auto at = static_cast<size_t>(nextFrame - bufStart);
            accumulator.Add(&bufLeft[at], &bufRight[at], n, s);
            nextFrame += hop;
        }
        // Keeps only what later frames need. With a wide hop the next frame can lie beyond the
        // buffer: at a hop of 110216 and a first block of 65536, everything is dropped and
        // bufStart becomes 65536, so that the frame is later found at index 44680.
        const long long keepFrom = std::min(nextFrame, bufEnd);
        const auto drop = static_cast<size_t>(keepFrom - bufStart);
        bufLeft.erase(bufLeft.begin(), bufLeft.begin() + static_cast<std::ptrdiff_t>(drop));
        bufRight.erase(bufRight.begin(), bufRight.begin() + static_cast<std::ptrdiff_t>(drop));
        bufStart = keepFrom;
    }
    // A file shorter than one frame is one zero-padded frame.
    if (s.frames == 0 && !bufLeft.empty()) {
        // No frame was taken, so nothing has been dropped and the buffer still holds the whole
        // stretch.
        accumulator.Add(bufLeft.data(), bufRight.data(), bufLeft.size(), s);
    }
    if (envelopeCount > 0) {
        sumSquares += envelopeSum;
        // The last step may be short; dividing by its own count keeps it from reading too quiet.
        result.envelope.push_back(static_cast<float>(
            std::sqrt(envelopeSum / (2.0 * static_cast<double>(envelopeCount)))));
    }
    for (int c = 0; c < columns; ++c) {
        // Negating low makes this the largest absolute value in either channel.
        result.peak =
            std::max({result.peak, -static_cast<double>(result.low[static_cast<size_t>(c)]),
                      static_cast<double>(result.high[static_cast<size_t>(c)])});
    }
    if (s.frames > 0) {
        for (auto* bins : {&s.power, &s.mid, &s.side, &s.cross}) {
            for (double& v : *bins) v /= s.frames;
        }
    }
    result.rms = done > 0 ? std::sqrt(sumSquares / (2.0 * static_cast<double>(done))) : 0.0;
}

}  // namespace

// When the file does not open, error gets the reader's message and result is left untouched.
bool AnalyseFile(const std::string& path, long long start, long long count, int columns,
                 double framesPerColumn, FileAnalysis& result, std::string& error) {
    WavReader reader(path);
    if (!reader.Ok()) {
        error = reader.Error();
        return false;
    }
    Analyse(reader, start, count, columns, framesPerColumn, result);
    return true;
}

bool AnalyseReference(const std::string& path, const aswf_render::ChainSettings& chain,
                      long long start, long long count, int columns, double framesPerColumn,
                      FileAnalysis& result, std::string& error) {
    std::string why;
    const std::string libraryPath = aswf_render::platform::LibraryPath(path, why);
    AswfHandle handle = nullptr;
    // The empty path is tested first, so AswfInit is not called with it.
    if (libraryPath.empty() || AswfInit(&handle, libraryPath.c_str()) != ASWF_OK) {
        AswfExit(handle);
        error = "the library cannot open " + path + (why.empty() ? "" : ": " + why);
        return false;
    }
    int32_t rate = 0, frames = 0;
    AswfGetFormat(handle, nullptr, &rate, nullptr, nullptr, &frames);
    // Only the stages before the stretch: the equaliser and the volume act
    // on the output at the same frequencies whatever its key, and in the
    // reference they would hold the measured shift towards none.
    aswf_render::ChainSettings before = chain;
    // At neutral tempo and pitch, output frame x is input frame x, which LibrarySource relies on
    // when it takes the input's frame count as its own length. Only the copy of the settings is
    // altered.
    before.tempo = 1.0;
    before.pitch = 1.0;
    before.eq.clear();
    before.volume = 1.0;
    aswf_render::ApplyChain(handle, before, before.mix, rate);
    LibrarySource source(handle, rate, frames);
    Analyse(source, start, count, columns, framesPerColumn, result);
    // Must follow Analyse, which reads through this handle to its end.
    AswfExit(handle);
    return true;
}

double PowerAt(const std::vector<double>& bins, const Spectra& s, double hz) {
    if (s.sampleRate <= 0) return 0.0;
    // Turns the frequency into a fractional bin: 1000 Hz at 44100 Hz and 8192 points is bin
    // 185.76. The floor matters for the cross bins, which can be negative.
    return std::max(0.0, Interpolate(bins, hz * static_cast<double>(s.fftSize) / s.sampleRate));
}

double BandPower(const std::vector<double>& bins, const Spectra& s, double lowHz, double highHz) {
    const double perBin = static_cast<double>(s.sampleRate) / static_cast<double>(s.fftSize);
    const auto first = static_cast<size_t>(std::max(0.0, std::ceil(lowHz / perBin)));
    const auto last = static_cast<size_t>(std::max(0.0, std::floor(highHz / perBin)));
    double sum = 0.0;
    size_t used = 0;
    for (size_t k = first; k <= last && k < bins.size(); ++k, ++used) sum += bins[k];
    // A band narrower than a bin may hold none: at 44100 Hz and 8192 points, 100 to 102 Hz gives
    // first = 19 and last = 18. The power at its geometric centre, bin 18.76, stands in for the
    // mean.
    if (used == 0) return PowerAt(bins, s, std::sqrt(lowHz * highHz));
    return sum / static_cast<double>(used);
}

// On a grid of equal frequency ratios a pitch change is a plain shift, so both spectra are
// resampled to 20 points per semitone and correlated at shifts of up to 500 points either way. A
// parabola refines the best shift, and for a steady tone PeakFrequency refines it again.
Measured MeasureKeyShift(const Spectra& in, const Spectra& out) {
    constexpr int kSteps = 20;  // per semitone
    constexpr int kRange = 25 * kSteps;
    const double top = std::min(0.45 * in.sampleRate, 16000.0);
    const double bottom = 30.0;
    const int points = static_cast<int>(std::floor(12.0 * kSteps * std::log2(top / bottom)));
    // At 44100 Hz the grid has 2174 points. With fewer than 1000, the widest shift would leave
    // less than half of the grid overlapping.
    if (points < 2 * kRange || in.frames == 0 || out.frames == 0) return Unmeasured("too short");
    std::vector<double> a(static_cast<size_t>(points)), b(a.size());
    for (int g = 0; g < points; ++g) {
        const double hz = bottom * std::exp2(g / (12.0 * kSteps));
        // The root turns power into magnitude, so a few strong peaks dominate the correlation
        // less.
        a[static_cast<size_t>(g)] = std::sqrt(PowerAt(in.power, in, hz));
        b[static_cast<size_t>(g)] = std::sqrt(PowerAt(out.power, out, hz));
    }
    const auto centre = [](std::vector<double>& v) {
        double mean = 0.0, energy = 0.0;
        for (double x : v) mean += x;
        mean /= static_cast<double>(v.size());
        for (double& x : v) {
            x -= mean;
            energy += x * x;
        }
        return energy;
    };
    const double ea = centre(a), eb = centre(b);
    // A flat or silent spectrum has no energy once its mean is removed, and the score would divide
    // by zero.
    if (ea <= 0.0 || eb <= 0.0) return Unmeasured("no spectrum to compare");
    std::vector<double> score(2 * kRange + 1);
    for (int shift = -kRange; shift <= kRange; ++shift) {
        double sum = 0.0;
        // Only points that lie on both grids take part. A positive shift pairs an input point with
        // a higher output one, so positive means raised pitch.
        for (int g = std::max(0, -shift); g < points && g + shift < points; ++g) {
            sum += a[static_cast<size_t>(g)] * b[static_cast<size_t>(g + shift)];
        }
        // The energies are those of the whole grid, so a wide shift gains nothing from its smaller
        // overlap.
        score[static_cast<size_t>(shift + kRange)] = sum / std::sqrt(ea * eb);
    }
    const auto best =
        static_cast<size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    if (score[best] < 0.3) return Unmeasured("no shift lays one spectrum over the other");
    double offset = 0.0;
    // At either end of the range a neighbour is missing, and the offset stays 0.
    if (best > 0 && best + 1 < score.size())
        offset = ParabolicOffset(score[best - 1], score[best], score[best + 1]);
    // Index kRange is no shift: a best index of 540 is (540 - 500) / 20 = 2 semitones.
    const double coarse = (static_cast<double>(best) - kRange + offset) / kSteps;
    Measured measured;
    measured.value = coarse;
    measured.ok = true;
    measured.resolution = 0.1;
    measured.how =
        "the shift on a log-frequency axis that best lays the input's long-term spectrum over "
        "the output's";
    // A steady tone: one component holds most of the power of each file,
    // and the ratio of its two frequencies is the key change.
    double shareIn = 0.0, shareOut = 0.0;
    const double inHz = PeakFrequency(in, 20.0, 0.5 * in.sampleRate, shareIn);
    const double near = inHz * std::exp2(coarse / 12.0);
    // Looks only half a semitone either side of where the coarse shift puts the input's peak: 440
    // Hz raised by 2 semitones is sought between about 480 and 508 Hz. If the input has no peak,
    // the range is empty and outHz is 0 as well.
    const double outHz =
        PeakFrequency(out, near * std::exp2(-0.5 / 12.0), near * std::exp2(0.5 / 12.0), shareOut);
    if (inHz > 0.0 && outHz > 0.0 && shareIn > 0.5 && shareOut > 0.5) {
        const double fine = 12.0 * std::log2(outHz / inHz);
        // The finer figure may refine the coarse one but not overrule it: a quarter of a semitone
        // or more apart, the coarse one stands.
        if (std::fabs(fine - coarse) < 0.25) {
            measured.value = fine;
            measured.resolution = 0.01;
            measured.how = "the frequency ratio of the strongest component, " +
                           aswf_render::Format("%.2f Hz", inHz) + " in the input, which holds " +
                           aswf_render::Format("%.0f%%", 100.0 * shareIn) +
                           " of its power, each placed between the spectrum's bins";
        }
    }
    return measured;
}

double PeakFrequency(const Spectra& s, double lowHz, double highHz, double& share) {
    share = 0.0;
    const size_t n = s.power.size();
    if (n < 5 || s.sampleRate <= 0) return 0.0;
    const double perBin = static_cast<double>(s.sampleRate) / static_cast<double>(s.fftSize);
    // With last held to n - 3, this keeps k - 2 and k + 2 inside the spectrum for the sums below.
    const auto first = static_cast<size_t>(std::max(2.0, std::ceil(lowHz / perBin)));
    const auto last = std::min(n - 3, static_cast<size_t>(std::max(0.0, highHz / perBin)));
    if (first > last) return 0.0;
    size_t k = first;
    for (size_t i = first; i <= last; ++i) {
        if (s.power[i] > s.power[k]) k = i;
    }
    double total = 0.0;
    for (double p : s.power) total += p;
    // Silence gives 0 Hz with share still 0, which MeasureKeyShift takes as no steady tone.
    if (!(total > 0.0) || !(s.power[k] > 0.0)) return 0.0;
    // The Hann window's main lobe spans four bins.
    share =
        (s.power[k - 2] + s.power[k - 1] + s.power[k] + s.power[k + 1] + s.power[k + 2]) / total;
    // For a sinusoid under a Hann window, the magnitudes at the peak bin
    // and its larger neighbour, in ratio a, place it at delta = (2a - 1) /
    // (a + 1) bins towards that neighbour, exactly so but for the leakage
    // of the mirrored component.
    const double at = std::sqrt(s.power[k]);
    const double below = std::sqrt(s.power[k - 1]), above = std::sqrt(s.power[k + 1]);
    const double ratio = std::max(below, above) / at;
    // A ratio of 0.5 gives 0, a tone right on the bin; 1 gives 0.5, halfway to the neighbour; 0.8
    // gives 0.33.
    const double delta = (2.0 * ratio - 1.0) / (ratio + 1.0) * (above >= below ? 1.0 : -1.0);
    return (static_cast<double>(k) + std::clamp(delta, -1.0, 1.0)) * perBin;
}

// Searches in two stages for the ratio and lag at which the mean-free envelopes correlate best:
// first coarsely over a wide range, then finely around the winner. near must be above 0, as its
// logarithm is taken. The ratio is one of envelope indices, so both envelopes need the same step
// length.
Measured MeasureTempoRatio(const FileAnalysis& in, const FileAnalysis& out, double near) {
    const std::vector<double> a = Centred(in.envelope), b = Centred(out.envelope);
    if (a.size() < 50 || b.size() < 50) return Unmeasured("too short to measure");
    double mean = 0.0, spread = 0.0;
    for (float v : in.envelope) mean += v;
    mean /= static_cast<double>(in.envelope.size());
    for (double v : a) spread += v * v;
    spread = std::sqrt(spread / static_cast<double>(a.size()));
    // Level variation under 5% of the mean leaves nothing to align; the negated test also catches
    // silence.
    if (!(mean > 0.0) || spread < 0.05 * mean) {
        return Unmeasured("the level is too steady to show a tempo");
    }
    // The output's envelope at k against the input's at ratio * k + lag:
    // the lag takes up the latency of the stages.
    const auto score = [&](double ratio, double lag, size_t length) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t k = 0; k < length; ++k) {
            const double at = ratio * static_cast<double>(k) + lag;
            // Positions rise with k, so those before the input's start are skipped, while the
            // first one past its end finishes the sum.
            if (at < 0.0) continue;
            if (at > static_cast<double>(a.size() - 1)) break;
            const double x = Interpolate(a, at);
            ab += x * b[k];
            aa += x * x;
            bb += b[k] * b[k];
        }
        // Both energies cover only the overlapping part, so the score lies between -1 and 1
        // whatever the length compared. Without energy on either side it is -1.
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : -1.0;
    };
    const double coarseStep = std::log(1.002), fineStep = std::log(1.0001);
    // The coarse search looks at the first minute, the fine one at all.
    const size_t excerpt = std::min<size_t>(b.size(), 6000);
    // Below any possible score, so the first candidate replaces it.
    double bestRatio = near, bestLag = 0.0, bestScore = -2.0;
    // Equal steps in the logarithm are equal ratios: 0.2% each, 471 of them from near / 1.6 to
    // near * 1.6, each tried at five lags.
    for (double lr = std::log(near / 1.6); lr <= std::log(near * 1.6); lr += coarseStep) {
        for (double lag : {-6.0, -3.0, 0.0, 3.0, 6.0}) {
            const double v = score(std::exp(lr), lag, excerpt);
            if (v > bestScore) {
                bestScore = v;
                bestRatio = std::exp(lr);
                bestLag = lag;
            }
        }
    }
    const double coarseRatio = bestRatio, coarseLag = bestLag;
    // Starts afresh because the coarse scores cover only the excerpt and cannot be compared with
    // those over the whole envelope.
    bestScore = -2.0;
    for (double lag = coarseLag - 3.0; lag <= coarseLag + 3.0; lag += 1.0) {
        // Reaches 0.25% either way in steps of 0.01%, more than one coarse step, so no ratio
        // between coarse candidates is missed. The lags likewise reach the neighbouring coarse
        // lags.
        for (int i = -25; i <= 25; ++i) {
            const double ratio = coarseRatio * std::exp(i * fineStep);
            const double v = score(ratio, lag, b.size());
            if (v > bestScore) {
                bestScore = v;
                bestRatio = ratio;
                bestLag = lag;
            }
        }
    }
    if (bestScore < 0.5) return Unmeasured("no tempo lays one envelope over the other");
    Measured measured;
    measured.value = bestRatio;
    measured.ok = true;
    return measured;
}

std::vector<ThirdOctave> ThirdOctaveBands(const Spectra& in, const Spectra& out) {
    std::vector<ThirdOctave> bands;
    const double nyquist = 0.5 * in.sampleRate;
    // The input's bin width is used for both spectra, so they must share sample rate and frame
    // size.
    const double perBin = static_cast<double>(in.sampleRate) / static_cast<double>(in.fftSize);
    // Centres run from 19.7 Hz to 20159 Hz, three to the octave, with 1000 Hz at n = 0.
    for (int n = -17; n <= 13; ++n) {
        ThirdOctave band{};
        band.centreHz = 1000.0 * std::exp2(n / 3.0);
        band.lowHz = band.centreHz * std::exp2(-1.0 / 6.0);
        band.highHz = band.centreHz * std::exp2(1.0 / 6.0);
        // Bands rise in frequency, so the first to cross the limit ends the list. At 44100 Hz that
        // is the last one, whose upper edge is about 22627 Hz, and 30 bands remain.
        if (band.highHz > nyquist) break;
        // Of the cross-spectrum only the bins where the channels are more
        // alike than opposed: an instrument in antiphase is no part of the
        // centre, and the bins that the averaging leaves a little either
        // side of zero must not cancel a residue.
        const auto sum = [&](const std::vector<double>& bins) {
            double total = 0.0;
            size_t used = 0;
            for (auto k = static_cast<size_t>(std::ceil(band.lowHz / perBin));
                 k < bins.size() && static_cast<double>(k) * perBin < band.highHz; ++k, ++used) {
                total += std::max(0.0, bins[k]);
            }
            // A band too narrow to hold a bin takes the interpolated power at its centre in place
            // of a sum.
            return used > 0 ? total : std::max(0.0, Interpolate(bins, band.centreHz / perBin));
        };
        band.midIn = sum(in.mid);
        band.midOut = sum(out.mid);
        band.sideIn = sum(in.side);
        band.sideOut = sum(out.side);
        band.crossIn = sum(in.cross);
        band.crossOut = sum(out.cross);
        bands.push_back(band);
    }
    return bands;
}

bool RenderEqResponse(int sampleRate, const std::vector<EqBandSetting>& bands,
                      std::vector<double>& magnitude, size_t& size, std::string& error) {
    namespace fs = std::filesystem;
    // Doubled until it lasts at least 1.4 s, up to 2^20 frames: 65536 at 44100 Hz, which sets the
    // spacing of the response's bins at 0.67 Hz.
    size = 16384;
    while (static_cast<double>(size) < 1.4 * sampleRate && size < (size_t{1} << 20)) size *= 2;
    // Boosts add up at most; the impulse leaves room for all of them.
    double boostDb = 0.0;
    for (const EqBandSetting& band : bands) boostDb += std::max(0.0, band.gainDb);
    // Half of full scale less the summed boosts; cuts do not count. Bands of +6, +6 and -3 dB add
    // up to 12 dB and give 0.126. Above about 30 dB the floor of 1/64 holds, still 512 steps of a
    // 16-bit code.
    const auto amplitude =
        static_cast<float>(std::max(0.5 * std::pow(10.0, -boostDb / 20.0), 1.0 / 64));

    // A new file of its own (created exclusively, never one that exists),
    // removed when this goes, whatever happens.
    std::error_code ignored;
    const fs::path folder = fs::temp_directory_path(ignored);
    std::optional<aswf_render::StagedFile> impulse;
    try {
        impulse.emplace(aswf_render::platform::PathText((folder.empty() ? fs::path(".") : folder) /
                                                        "aswf-report-impulse.wav"));
        if (!WriteImpulseFile(impulse->File(), sampleRate, size, amplitude)) {
            impulse->Fail("cannot write");
        }
        // Closed before the library opens the file by its path, so that the written data is there
        // to be read.
        impulse->Close();
    } catch (const aswf_render::ToolError& failure) {
        error = std::string("the impulse file: ") + failure.what();
        return false;
    }
    const std::string& path = impulse->TemporaryPath();
    AswfHandle handle = nullptr;
    std::string why;
    const std::string libraryPath = aswf_render::platform::LibraryPath(path, why);
    const int32_t opened =
        libraryPath.empty() ? ASWF_ERR_OPEN : AswfInit(&handle, libraryPath.c_str());
    std::vector<std::complex<double>> plain, filtered;
    if (opened == ASWF_OK) {
        // The baseline has to be rendered before the equaliser is set on the same handle.
        RenderMono(handle, size, plain);
        // The call takes ten bands. Slots without a setting get 0 dB, and settings beyond the
        // tenth are not passed on.
        double frequencies[10] = {}, gains[10] = {}, qs[10] = {};
        for (size_t i = 0; i < 10; ++i) {
            const bool used = i < bands.size();
            frequencies[i] = used ? bands[i].frequencyHz : 1000.0;
            gains[i] = used ? bands[i].gainDb : 0.0;
            qs[i] = used ? bands[i].q : 1.0;
        }
        AswfSetEQPrm(handle, 1, frequencies, gains, qs);
        // Comes before the second render, which starts over at frame 0, where the first began.
        AswfClrSts(handle);
        RenderMono(handle, size, filtered);
    }
    AswfExit(handle);
    // The handle goes first, because some platforms refuse to delete a file that is still open.
    impulse.reset();
    if (opened != ASWF_OK) {
        error = "the library cannot open the impulse file" + (why.empty() ? "" : ": " + why);
        return false;
    }
    const Fft fft(size);
    fft.Forward(plain);
    fft.Forward(filtered);
    double reference = 0.0;
    for (size_t k = 0; k <= size / 2; ++k) reference = std::max(reference, std::abs(plain[k]));
    // With no baseline at all, the division below would have nothing to compare with.
    if (reference <= 0.0) {
        error = "the impulse rendered as silence";
        return false;
    }
    magnitude.resize(size / 2 + 1);
    for (size_t k = 0; k <= size / 2; ++k) {
        // The neutral render is the impulse itself; dividing by it takes out
        // whatever the rest of the chain does to it.
        const double base = std::abs(plain[k]);
        // The impulse's amplitude is in both renders and cancels: 200 over 100 reads 2, a gain of
        // 6 dB. The floor at a thousandth of the strongest bin keeps a nearly empty baseline bin
        // from giving a huge quotient.
        magnitude[k] = std::abs(filtered[k]) / std::max(base, 1e-3 * reference);
    }
    return true;
}

}  // namespace aswf_report
