#include "cut_check.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "aswf.h"
#include "call_script.h"
#include "render_checks.h"

namespace aswf::fuzz {

namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// From a rate that holds one stretch block per frame up to 768 kHz, on both
// sides of the high engine's lowest rate and of the vocal stage's block
// sizes.
constexpr int32_t kRates[] = {25,    100,   999,   7999,  8000,   11025,  15999,  22050,
                              32000, 44100, 48000, 64000, 127999, 192000, 384000, 768000};
// Long enough for a stretch at pitch 4 to read ahead well past a few
// thousand output frames, short enough that the file costs nothing to make.
constexpr int32_t kMaxFrames = 8192;
// Frames of work in a run, over all its handles (see WorkPerFrame): two
// spans of a few thousand frames at a pitch near 3, or a few frames at
// 25 Hz with the vocal stage under a stretch.
constexpr int64_t kRunFrames = 1 << 15;
constexpr int kMaxSteps = 64;

struct Settings {
    bool high = false;
    double speed = 1.0;
    double pitch = 1.0;
    int32_t vcutMode = 0;
    double vcutLow = 0, vcutHigh = 0, vcutLimit = 0;
    bool eq = false;
    double ll = 1, lr = 0, rl = 0, rr = 1;
    double volume = 1.0;
};

std::string SettingsText(const Settings& s) {
    std::string text = s.high ? "high engine" : "exact engine";
    text += ", speed " + Number(s.speed) + ", pitch " + Number(s.pitch);
    if (s.vcutMode != 0) {
        text += ", vocal mode " + Number(s.vcutMode) + " (" + Number(s.vcutLow) + ", " +
                Number(s.vcutHigh) + ", " + Number(s.vcutLimit) + ")";
    }
    if (s.eq) text += ", equaliser on";
    if (s.ll != 1 || s.lr != 0 || s.rl != 0 || s.rr != 1) {
        text += ", matrix " + Number(s.ll) + " " + Number(s.lr) + " " + Number(s.rl) + " " +
                Number(s.rr);
    }
    if (s.volume != 1) text += ", volume " + Number(s.volume);
    return text;
}

std::string WaveText(const WaveChoice& c) {
    std::string text = Number(c.rate) + " Hz, " + (c.channels == 2 ? "stereo" : "mono") + ", " +
                       Number(c.coding.bits) + "-bit " + (c.coding.tag == 3 ? "float" : "PCM") +
                       ", " + Number(c.frames) + " frames, content " +
                       Number(static_cast<int32_t>(c.content));
    if (c.poisonFrame >= 0) {
        text += ", " + Number(c.poisonValue) + " at frame " + Number(c.poisonFrame) + " channel " +
                Number(c.poisonChannel);
    }
    return text;
}

// A request of a piece: a count of 0 or less must write nothing, and one
// with no buffer must change nothing at all, wherever it points.
struct Piece {
    int32_t count;
    bool noBuffer;
    int32_t noBufferPosition;
};

struct Run {
    const WaveChoice* choice;
    AswfHandle whole;    // renders each span in one request
    AswfHandle cut;      // the same span in pieces
    AswfHandle clean;    // as whole, on the file with the non-finite sample 0; or null
    bool localityArmed;  // every span so far rendered where a sample stays local
    double lastRatio;    // speed * pitch and pitch of the span before, for the locality
    double lastPitch;    // window: a change takes effect at the next stretch block
    Settings settings;
    int64_t position;  // where the next span starts
    int64_t framesLeft;
    std::deque<std::string> trace;
};

void Note(Run& r, std::string call) {
    r.trace.push_back(std::move(call));
    if (r.trace.size() > 16) r.trace.pop_front();
}

std::string WithContext(const Run& r, const std::string& failure) {
    std::string text = failure + "\n  settings: " + SettingsText(r.settings) +
                       "\n  file: " + WaveText(*r.choice) + "\n  after:";
    for (const std::string& call : r.trace) text += "\n    " + call;
    return text;
}

// The same call on every handle, with the same result expected of each.
template <typename Call>
std::string Each(Run& r, const std::string& text, int32_t expected, Call call) {
    Note(r, text);
    for (const AswfHandle h : {r.whole, r.cut, r.clean}) {
        if (h == nullptr) continue;
        if (const int32_t result = call(h); result != expected) {
            return text + " returned " + Number(result) + ", expected " + Number(expected);
        }
    }
    return "";
}

int32_t TakePieceSize(ByteSource& source) {
    constexpr int32_t kSmall[] = {0, 1, 2, 3, 5, 7};
    const uint8_t kind = TakeByte(source);
    if (kind < 6) return kSmall[kind];
    if (kind < 128) return 2 * (kind - 6) + 9;
    return TakeU16(source);
}

// Pieces that tile count frames exactly (pieces of 0 or less and those
// with no buffer cover nothing), in one of four plans: one size repeated,
// a seeded random mix, sizes listed in the input, or the span whole. The
// maxPieces-th piece takes what is left.
std::vector<Piece> TakePieces(ByteSource& source, int32_t count, int64_t maxPieces,
                              std::string* plan) {
    std::vector<Piece> pieces;
    int64_t left = count;
    const uint8_t mode = TakeByte(source) % 4;
    // A request for no frames still runs the chain (a pending reset is
    // taken there), so an empty span is the same one request in both.
    if (count <= 0) {
        *plan = "one request";
        pieces.push_back({count, false, 0});
        return pieces;
    }
    if (mode == 0) {
        const int32_t size = std::max(1, TakePieceSize(source));
        *plan = "pieces of " + Number(size);
        while (left > 0) {
            const auto n = static_cast<int32_t>(
                std::min<int64_t>(std::ssize(pieces) + 1 < maxPieces ? size : left, left));
            pieces.push_back({n, false, 0});
            left -= n;
        }
    } else if (mode == 1) {
        uint64_t state = TakeU32(source);
        *plan = "random pieces, seed " + Number(static_cast<int64_t>(state));
        while (left > 0) {
            if (std::ssize(pieces) + 1 >= maxPieces) {
                pieces.push_back({static_cast<int32_t>(left), false, 0});
                break;
            }
            const uint64_t r = NextRandom(state);
            const auto pick = static_cast<int64_t>(r >> 8);
            int64_t n = 0;
            switch (r % 16) {
                case 0: {
                    constexpr int32_t kEmpty[] = {0, -1, kInt32Min, 0};
                    pieces.push_back({kEmpty[pick % 4], false, 0});
                    continue;
                }
                case 1:
                    n = 1;
                    break;
                case 2:
                    n = 2;
                    break;
                case 3:
                    n = 3;
                    break;
                case 4:
                    n = 5;
                    break;
                case 5:
                    n = 7;
                    break;
                case 6:
                case 7:
                case 8:
                case 9:
                    n = pick % 32 * 2 + 1;
                    break;
                case 10:
                case 11:
                case 12:
                    n = 1 + pick % left;
                    break;
                case 13:
                    n = pick % 2048 * 2 + 1;
                    break;
                case 14:
                    pieces.push_back({static_cast<int32_t>(1 + pick % 4096), true,
                                      static_cast<int32_t>(pick >> 16)});
                    continue;
                default:
                    n = left;
                    break;
            }
            n = std::min(n, left);
            pieces.push_back({static_cast<int32_t>(n), false, 0});
            left -= n;
        }
    } else if (mode == 2) {
        const int listed = TakeByte(source) % 16;
        *plan = "pieces";
        for (int i = 0; i < listed && left > 0 && i + 1 < maxPieces; ++i) {
            const int64_t n = std::min<int64_t>(TakePieceSize(source), left);
            plan->append(" ").append(Number(n));
            pieces.push_back({static_cast<int32_t>(n), false, 0});
            left -= n;
        }
        if (left > 0) {
            plan->append(" ").append(Number(left));
            pieces.push_back({static_cast<int32_t>(left), false, 0});
        }
    } else {
        *plan = "one request";
        pieces.push_back({count, false, 0});
    }
    return pieces;
}

int64_t TakeJump(const Run& r, ByteSource& source) {
    const int64_t small = static_cast<int16_t>(TakeU16(source));
    switch (TakeByte(source) % 6) {
        case 0:
            return small;
        case 1:
            return r.choice->frames + small % 512;
        case 2:
            return -(small & 0x7FFF);
        case 3:
            return static_cast<int32_t>(TakeU32(source));
        case 4:
            return r.position - (small & 0xFFF);
        default:
            return r.position + (small & 0xFFF);
    }
}

int32_t TakeSpanCount(ByteSource& source) {
    const uint8_t kind = TakeByte(source);
    if (kind < 64) return 1 + TakeByte(source) % 64;
    if (kind < 250) return TakeU16(source);
    return static_cast<int32_t>(TakeU32(source) % (1u << 20));
}

int32_t TakeBits(ByteSource& source) {
    const uint8_t kind = TakeByte(source);
    return kind < 128 ? 16 : kind < 250 ? 8 : TakeInt(source);
}

int32_t TakeChannels(ByteSource& source) {
    const uint8_t kind = TakeByte(source);
    return kind < 128 ? 2 : kind < 250 ? 1 : TakeInt(source);
}

// Where one non-finite sample must stay near its own frame: the high
// engine's stretch places each block from the file near its own position
// alone (where the exact engine's, whose search starts from where the block
// before ended, carries any change of a sample to every block after it), at
// the speeds and rates where it does so; its pitch filter is short. Not
// through a stage whose block spans a large part of a second (the vocal
// stage's) or whose memory decays slowly (the equaliser's).
bool KeepsSamplesLocal(const Settings& s, const WaveChoice& wave) {
    const bool placedLocally =
        s.high && wave.rate >= 8000 && (s.speed == 1.0 || (s.speed >= 1.0 / 64 && s.speed <= 2.5));
    return placedLocally && (s.vcutMode == 0 || wave.channels == 1) && !s.eq;
}

// Output frames within a few stretch blocks of where the sample plays,
// under the settings of this span or the one before.
bool NearSample(const Run& r, int64_t frame) {
    const double rate = r.choice->rate;
    const double sample = static_cast<double>(r.choice->poisonFrame);
    for (const auto& [ratio, pitch] :
         {std::pair{r.settings.speed * r.settings.pitch, r.settings.pitch},
          std::pair{r.lastRatio, r.lastPitch}}) {
        const double reach = rate * (0.2 / pitch + 0.1 / ratio) + 64;
        if (std::fabs(static_cast<double>(frame) - sample / ratio) <= reach) return true;
    }
    return false;
}

std::string FirstDifference(const Request& q, const std::vector<int32_t>& a,
                            const std::vector<int32_t>& b, const char* aName, const char* bName,
                            const Run* locality) {
    const size_t perFrame = q.channels == 2 ? 2 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        const int64_t frame = int64_t{q.position} + static_cast<int64_t>(i / perFrame);
        if (locality != nullptr && NearSample(*locality, frame)) continue;
        return Describe(q) + ": frame " + Number(frame) + " (" +
               Number(static_cast<int64_t>(i / perFrame)) + " into the span), channel " +
               Number(static_cast<int64_t>(i % perFrame)) + ": " + aName + " gave " + Number(a[i]) +
               ", " + bName + " " + Number(b[i]);
    }
    if (a.size() != b.size()) return Describe(q) + ": the pieces gave a different count of codes";
    return "";
}

std::string Span(Run& r, ByteSource& source) {
    int32_t count = TakeSpanCount(source);
    const int32_t bits = TakeBits(source), channels = TakeChannels(source);
    const Settings& s = r.settings;
    const int handles = r.clean != nullptr ? 3 : 2;
    const int64_t cost = handles * WorkPerFrame(s.speed, s.pitch, s.vcutMode, s.high,
                                                r.choice->channels, r.choice->rate);
    const int64_t position = std::clamp<int64_t>(r.position, kInt32Min, kInt32Max);
    count = static_cast<int32_t>(std::min<int64_t>(
        {count, std::max<int64_t>(1, r.framesLeft / cost), int64_t{kInt32Max} - position}));
    // The high engine's vocal stage computes a block for every request at
    // speed 1 and a pitch other than 1 (a fault being fixed): charged per
    // piece there, the runs that cut finely stay short.
    int64_t pieceCost = 0;
    if (s.high && s.speed == 1.0 && s.pitch != 1.0 && s.vcutMode != 0 && r.choice->channels == 2) {
        pieceCost = VocalBlockFrames(r.choice->rate, true);
    }
    r.framesLeft -= count * cost;
    const int64_t maxPieces =
        pieceCost > 0 ? std::max<int64_t>(1, r.framesLeft / pieceCost) : int64_t{kInt32Max};
    std::string plan;
    const std::vector<Piece> pieces = TakePieces(source, count, maxPieces, &plan);
    r.framesLeft -= std::ssize(pieces) * pieceCost;
    const Request whole{static_cast<int32_t>(position), count, bits, channels};
    Note(r, Describe(whole) + ", " + plan);
    r.position = position + count;

    std::vector<int32_t> wholeCodes, cutCodes, codes;
    if (std::string failure = RenderGuarded(r.whole, whole, &wholeCodes); !failure.empty()) {
        return failure;
    }
    int64_t at = position;
    for (const Piece& p : pieces) {
        if (p.noBuffer) {
            if (const int32_t result =
                    AswfGetData(r.cut, nullptr, p.noBufferPosition, p.count, bits, channels);
                result != ASWF_OK) {
                return "AswfGetData with no buffer returned " + Number(result);
            }
            continue;
        }
        const Request piece{static_cast<int32_t>(at), p.count, bits, channels};
        if (std::string failure = RenderGuarded(r.cut, piece, &codes); !failure.empty()) {
            return failure + " (a piece of " + plan + ")";
        }
        cutCodes.insert(cutCodes.end(), codes.begin(), codes.end());
        if (p.count > 0) at += p.count;
    }
    if (std::string failure =
            FirstDifference(whole, wholeCodes, cutCodes, "one request", plan.c_str(), nullptr);
        !failure.empty()) {
        return "the handle that cuts (this span into " + plan + ") differs, " + failure;
    }

    if (r.clean != nullptr) {
        r.localityArmed = r.localityArmed && KeepsSamplesLocal(s, *r.choice);
        if (std::string failure = RenderGuarded(r.clean, whole, &codes); !failure.empty()) {
            return failure;
        }
        if (r.localityArmed) {
            if (std::string failure =
                    FirstDifference(whole, wholeCodes, codes, "the file", "with that sample 0", &r);
                !failure.empty()) {
                return "a non-finite sample reached far from its frame: " + failure;
            }
        }
    }
    r.lastRatio = s.speed * s.pitch;
    r.lastPitch = s.pitch;
    return "";
}

std::string Step(Run& r, ByteSource& source) {
    Settings& s = r.settings;
    switch (TakeByte(source) % 16) {
        case 0: {
            const uint8_t kind = TakeByte(source);
            const int32_t mode = kind < 120   ? ASWF_QUALITY_HIGH
                                 : kind < 240 ? ASWF_QUALITY_EXACT
                                              : TakeInt(source);
            const bool known = mode == ASWF_QUALITY_EXACT || mode == ASWF_QUALITY_HIGH;
            if (known) s.high = mode == ASWF_QUALITY_HIGH;
            return Each(r, "AswfSetQuality(" + Number(mode) + ")", known ? ASWF_OK : ASWF_ERR_ARG,
                        [&](AswfHandle h) { return AswfSetQuality(h, mode); });
        }
        case 1: {
            const double ratio = TakeDouble(source);
            const bool inRange = ratio >= ASWF_PITCH_MIN && ratio <= ASWF_PITCH_MAX;
            if (inRange) s.pitch = ratio;
            return Each(r, "AswfSetPitch(" + Number(ratio) + ")",
                        inRange ? ASWF_OK : ASWF_ERR_PITCH,
                        [&](AswfHandle h) { return AswfSetPitch(h, ratio); });
        }
        case 2: {
            const double ratio = TakeDouble(source);
            s.speed = ratio;
            return Each(r, "AswfSetSpeed(" + Number(ratio) + ")", ASWF_OK,
                        [&](AswfHandle h) { return AswfSetSpeed(h, ratio); });
        }
        case 3: {
            s.vcutMode = TakeInt(source);
            s.vcutLow = TakeDouble(source);
            s.vcutHigh = TakeDouble(source);
            s.vcutLimit = TakeDouble(source);
            return Each(r,
                        "AswfSetVcut(" + Number(s.vcutMode) + ", " + Number(s.vcutLow) + ", " +
                            Number(s.vcutHigh) + ", " + Number(s.vcutLimit) + ")",
                        ASWF_OK, [&](AswfHandle h) {
                            return AswfSetVcut(h, s.vcutMode, s.vcutLow, s.vcutHigh, s.vcutLimit);
                        });
        }
        case 4: {
            const EqCall eq = TakeEqCall(source);
            s.eq = eq.enable != 0;
            return Each(r, eq.text, ASWF_OK, [&](AswfHandle h) {
                return AswfSetEQPrm(h, eq.enable, eq.frequencies, eq.gains, eq.qs);
            });
        }
        case 5: {
            s.ll = TakeDouble(source);
            s.lr = TakeDouble(source);
            s.rl = TakeDouble(source);
            s.rr = TakeDouble(source);
            return Each(r,
                        "AswfSetCh(" + Number(s.ll) + ", " + Number(s.lr) + ", " + Number(s.rl) +
                            ", " + Number(s.rr) + ")",
                        ASWF_OK,
                        [&](AswfHandle h) { return AswfSetCh(h, s.ll, s.lr, s.rl, s.rr); });
        }
        case 6: {
            s.volume = TakeDouble(source);
            return Each(r, "AswfSetVolume(" + Number(s.volume) + ")", ASWF_OK,
                        [&](AswfHandle h) { return AswfSetVolume(h, s.volume); });
        }
        case 7:
            return Each(r, "AswfClrSts()", ASWF_OK, [](AswfHandle h) { return AswfClrSts(h); });
        case 8:
            r.position = TakeJump(r, source);
            Note(r, "jump to " + Number(r.position));
            return "";
        default:
            return Span(r, source);
    }
}

// The file: coding, channels, rate, length, layout and contents as the
// script harness reads them (a refused file is not asked for: it renders
// silence whatever the cuts), then for a float file perhaps one NaN or
// infinite sample.
WaveChoice TakeCutWave(ByteSource& source) {
    WaveChoice c = TakeWaveChoice(source, kRates, sizeof kRates / sizeof kRates[0], kMaxFrames);
    c.layout &= 0x7F;
    const uint8_t poison = TakeByte(source);
    if (poison >= 192 && c.coding.tag == 3 && c.frames > 0) {
        constexpr double kValues[] = {
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN()};
        c.poisonValue = kValues[poison & 3];
        c.poisonChannel = c.channels == 2 ? (poison >> 2) & 1 : 0;
        c.poisonFrame = TakeU16(source) % c.frames;
    }
    return c;
}

// A file of no frames is refused; its handles render silence, alike.
std::string Open(AswfHandle* handle, const std::string& path, const ScriptWave& wave) {
    const int32_t result = AswfInit(handle, path.c_str());
    const int32_t expected = wave.valid ? ASWF_OK : ASWF_ERR_FORMAT;
    if (result == expected) return "";
    return "AswfInit returned " + Number(result) + ", expected " + Number(expected);
}

}  // namespace

std::string RunCutInput(CutFiles& files, const uint8_t* data, size_t size) {
    ByteSource source = MakeByteSource(data, size);
    const WaveChoice choice = TakeCutWave(source);
    const ScriptWave wave = MakeWave(choice);
    if (!files.played.Write(wave.bytes.data(), wave.bytes.size())) return "";
    const bool poisoned = choice.poisonFrame >= 0;
    if (poisoned) {
        WaveChoice clean = choice;
        clean.poisonValue = 0.0;
        const ScriptWave cleanWave = MakeWave(clean);
        if (!files.clean.Write(cleanWave.bytes.data(), cleanWave.bytes.size())) return "";
    }
    Run r{&choice, nullptr, nullptr, nullptr, poisoned, 1.0, 1.0, Settings{}, 0, kRunFrames, {}};
    std::string failure = Open(&r.whole, files.played.Path(), wave);
    if (failure.empty()) failure = Open(&r.cut, files.played.Path(), wave);
    if (failure.empty() && poisoned) failure = Open(&r.clean, files.clean.Path(), wave);
    for (int step = 0; failure.empty() && step < kMaxSteps && r.framesLeft > 0; ++step) {
        if (IsExhausted(source)) break;
        failure = Step(r, source);
    }
    for (const AswfHandle h : {r.whole, r.cut, r.clean}) {
        if (h != nullptr && AswfExit(h) != ASWF_OK && failure.empty()) failure = "AswfExit failed";
    }
    return failure.empty() ? failure : WithContext(r, failure);
}

}  // namespace aswf::fuzz
