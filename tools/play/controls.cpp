/*
 * Turns key presses into requests handed back in a KeyEffect (seek, pause, quit) or into changes
 * of the chain's settings. Key, tempo and volume are kept as whole counts of steps from a base,
 * and Update rebuilds settings_ from those counts, so no rounding builds up over many presses.
 * Press tests a step before counting it, lets KeepSounding undo a key or tempo step that would
 * render silence, then calls Update and reports whether anything changed. Vocal mode and formant
 * live in settings_ alone, which Update leaves as they are.
 */
#include "play/controls.h"

#include <cmath>
#include <limits>

namespace aswf_play {

namespace {

using aswf_render::EqBand;

// The keys keep the tempo and the key change within what plays well; a
// value given on the command line beyond them stays as it is until a key
// moves it back.
constexpr double kSlowestTempo = 0.25;
constexpr double kFastestTempo = 4.0;
constexpr double kTempoStep = 0.05;
constexpr int kCentStep = 10;
constexpr double kQuietestDb = -60.0;
constexpr double kLoudestDb = 12.0;

// Exact and in order: the same bands listed in another order count as different.
bool SameBands(const std::vector<EqBand>& a, const std::vector<EqBand>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].frequencyHz != b[i].frequencyHz || a[i].gainDb != b[i].gainDb ||
            a[i].q != b[i].q || a[i].octaves != b[i].octaves) {
            return false;
        }
    }
    return true;
}

}  // namespace

Controls::Controls(const aswf_render::ChainSettings& initial, int sampleRate)
    : initial_(initial),
      sampleRate_(sampleRate),
      settings_(initial),
      pitchBase_(initial.pitch),
      tempoBase_(initial.tempo) {
    // Off, then the presets in the help's order; bands of the command line
    // that are no preset come first, as they were given.
    eqChoices_.push_back({"off", {}});
    for (const aswf_render::EqPreset& preset : aswf_render::EqPresets()) {
        eqChoices_.push_back({std::string(preset.name), preset.bands});
    }
    // One past the end stands for "no match yet". No bands on the command line match "off".
    eqChoice_ = eqChoices_.size();
    for (size_t i = 0; i < eqChoices_.size(); ++i) {
        if (SameBands(eqChoices_[i].bands, initial.eq)) eqChoice_ = i;
    }
    if (eqChoice_ == eqChoices_.size()) {
        eqChoices_.insert(eqChoices_.begin(),
                          {std::to_string(initial.eq.size()) +
                               (initial.eq.size() == 1 ? " band" : " bands") + " as given",
                           initial.eq});
        eqChoice_ = 0;
    }
}

double Controls::Semitones() const { return 12.0 * std::log2(settings_.pitch); }

double Controls::VolumeDb() const {
    // Written as a negation so that a NaN volume counts as silence too, and the logarithm never
    // sees zero.
    if (!(settings_.volume > 0.0)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(settings_.volume);
}

void Controls::Update() {
    // At zero steps each setting is the command line's own value, bit for
    // bit: a tempo of 1 and a key of 0 are the library's neutral settings.
    const int cents = keySteps_ * 100 + centSteps_ * kCentStep;
    // Two semitones up and three steps of ten cents make 230 cents, a factor of 2^(230/1200),
    // about 1.142.
    settings_.pitch = cents == 0 ? pitchBase_ : pitchBase_ * std::exp2(cents / 1200.0);
    // Rounded to six decimals, since 0.05 has no exact binary form and a sum of steps could miss a
    // plain value such as 1.15 by a hair.
    settings_.tempo = tempoSteps_ == 0
                          ? tempoBase_
                          : std::round((tempoBase_ + kTempoStep * tempoSteps_) * 1e6) / 1e6;
    if (volumeSteps_ == 0) {
        settings_.volume = initial_.volume;
    } else {
        // Silence has no decibel value to step from, so it counts as -61 dB: the first step up
        // lands on -60 dB, the quietest the keys go.
        const double baseDb =
            initial_.volume > 0.0 ? 20.0 * std::log10(initial_.volume) : kQuietestDb - 1.0;
        settings_.volume = std::pow(10.0, (baseDb + volumeSteps_) / 20.0);
    }
    settings_.eq = eqChoices_[eqChoice_].bands;
}

// The old steps are dropped because the new base already holds the whole tempo; keeping them would
// add them twice.
void Controls::TakeTempo(double tempo) {
    tempoBase_ = tempo;
    tempoSteps_ = 0;
    Update();
}

// Update puts the tried step into settings_ for the test. A refused step resets only the count, so
// settings_ still holds the silent values until the caller runs Update again, as Press does at its
// end. With a sampleRate_ of 0 nothing is refused.
void Controls::KeepSounding(int& steps, int was) {
    Update();
    if (sampleRate_ > 0 && aswf_render::StretchRendersSilence(settings_, sampleRate_)) {
        steps = was;
    }
}

KeyEffect Controls::Press(Key key) {
    KeyEffect effect;
    // Copied now, because KeepSounding may already overwrite settings_ before the comparison at
    // the end.
    const aswf_render::ChainSettings before = settings_;
    switch (key) {
        case Key::kPause:
            effect.pause = true;
            return effect;
        case Key::kQuit:
            effect.quit = true;
            return effect;
        case Key::kBack:
            effect.seekBySeconds = -5.0;
            return effect;
        case Key::kForward:
            effect.seekBySeconds = 5.0;
            return effect;
        case Key::kBackFar:
            effect.seekBySeconds = -30.0;
            return effect;
        case Key::kForwardFar:
            effect.seekBySeconds = 30.0;
            return effect;
        case Key::kStart:
            effect.toStart = true;
            return effect;
        case Key::kKeyUp:
        case Key::kKeyDown:
        case Key::kCentsUp:
        case Key::kCentsDown: {
            const bool fine = key == Key::kCentsUp || key == Key::kCentsDown;
            const int step = key == Key::kKeyUp || key == Key::kCentsUp ? 1 : -1;
            int& steps = fine ? centSteps_ : keySteps_;
            const int was = steps;
            const int cents =
                keySteps_ * 100 + centSteps_ * kCentStep + step * (fine ? kCentStep : 100);
            const double pitch = pitchBase_ * std::exp2(cents / 1200.0);
            // A step out of range is not counted; otherwise the count would run on past the limit
            // and need as many presses to come back.
            if (aswf_render::PitchInRange(pitch)) steps += step;
            KeepSounding(steps, was);
            break;
        }
        // Volume, equaliser, vocal mode and formant stay. With both bases at 1, later steps count
        // from there and no longer from the command line's values.
        case Key::kReset:
            // The song's own key and tempo, as the page's reset: the
            // library's neutral settings, so those stages are bypassed.
            keySteps_ = 0;
            centSteps_ = 0;
            tempoSteps_ = 0;
            pitchBase_ = 1.0;
            tempoBase_ = 1.0;
            break;
        case Key::kLoopStart:
        case Key::kLoopEnd:
        case Key::kLoopToggle:
        case Key::kLoopStartEarlier:
        case Key::kLoopEndEarlier:
        case Key::kTrainer:
        case Key::kHelp:
            return effect;  // the loop's and the screen's, not the chain's
        case Key::kSlower:
        case Key::kFaster: {
            const int step = key == Key::kFaster ? 1 : -1;
            const int was = tempoSteps_;
            const double tempo = tempoBase_ + kTempoStep * (tempoSteps_ + step);
            // The slack lets a limit itself be reached: fifteen steps down from 1.0 should give
            // 0.25 but may come out a rounding error below it.
            const bool inside = tempo >= kSlowestTempo - 1e-9 && tempo <= kFastestTempo + 1e-9;
            // Out of range on the command line, a step back towards it is taken.
            const bool towards = (step > 0 && settings_.tempo < kSlowestTempo) ||
                                 (step < 0 && settings_.tempo > kFastestTempo);
            if (inside || towards) tempoSteps_ += step;
            KeepSounding(tempoSteps_, was);
            break;
        }
        case Key::kLouder:
        case Key::kQuieter: {
            const int step = key == Key::kLouder ? 1 : -1;
            const double db = VolumeDb() + step;
            const bool silent = !(settings_.volume > 0.0);
            // Nothing is quieter than silence; a step counted here would only have to be undone
            // before sound returns.
            if (silent && step < 0) break;
            // Beyond the limits only a step back towards them is taken: from +20 dB down to +19 is
            // allowed, up to +21 is not.
            if ((db >= kQuietestDb && db <= kLoudestDb) || silent ||
                (step < 0 && db > kLoudestDb) || (step > 0 && db < kQuietestDb)) {
                volumeSteps_ += step;
            }
            break;
        }
        case Key::kVocal:
            // Cycles 0, 1, 2, 0. Returns without Update, which has nothing to rebuild for this
            // setting.
            settings_.vocalMode = (settings_.vocalMode + 1) % 3;
            effect.settingsChanged = true;
            return effect;
        case Key::kFormant:
            settings_.formant =
                settings_.formant == ASWF_FORMANT_MOVE ? ASWF_FORMANT_KEEP : ASWF_FORMANT_MOVE;
            effect.settingsChanged = true;
            return effect;
        case Key::kEq:
            eqChoice_ = (eqChoice_ + 1) % eqChoices_.size();
            break;
    }
    Update();
    // The equaliser key reports a change even when the next choice has equal bands.
    effect.settingsChanged = settings_.pitch != before.pitch || settings_.tempo != before.tempo ||
                             settings_.volume != before.volume ||
                             !SameBands(settings_.eq, before.eq) || key == Key::kEq;
    return effect;
}

}  // namespace aswf_play
