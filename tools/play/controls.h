// What the listener's keys ask for: the settings in the steps a musician
// practising with a track uses (a semitone, ten cents to meet a recording
// tuned away from A = 440 Hz, five percent of tempo, a decibel, the next
// preset), kept from the command line's settings so that stepping back
// returns exactly to them.
#pragma once

#include <string>
#include <vector>

#include "cli/chain.h"
#include "play/keys.h"

namespace aswf_play {

struct KeyEffect {
    bool settingsChanged = false;
    double seekBySeconds = 0.0;  // a move in the song
    bool toStart = false;
    bool pause = false;  // pause or resume
    bool quit = false;
};

class Controls {
public:
    // At a sampleRate above 0, a key or tempo step into settings that the
    // library renders as silence at that rate is not taken.
    explicit Controls(const aswf_render::ChainSettings& initial, int sampleRate = 0);

    KeyEffect Press(Key key);

    const aswf_render::ChainSettings& Settings() const { return settings_; }
    // The tempo the speed trainer set: the tempo keys step from there.
    void TakeTempo(double tempo);

    double Semitones() const;  // the key change in all
    double VolumeDb() const;   // -inf for silence
    const std::string& EqName() const { return eqChoices_[eqChoice_].name; }

private:
    struct EqChoice {
        std::string name;
        std::vector<aswf_render::EqBand> bands;
    };
    void Update();
    // Takes back a step, to the count it was, that leads to silence.
    void KeepSounding(int& steps, int was);

    aswf_render::ChainSettings initial_;
    int sampleRate_ = 0;
    aswf_render::ChainSettings settings_;
    int keySteps_ = 0;        // semitones added by the keys
    int centSteps_ = 0;       // of 10 cents
    double pitchBase_ = 1.0;  // where the key steps count from
    double tempoBase_ = 1.0;  // where the tempo steps count from
    int tempoSteps_ = 0;      // of 5 percent
    int volumeSteps_ = 0;     // of 1 dB
    std::vector<EqChoice> eqChoices_;
    size_t eqChoice_ = 0;
};

}  // namespace aswf_play
