// The player's keys: the bytes terminals send for them, and the settings
// they step through.
#include "play/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/chain.h"
#include "compare.h"
#include "play/keys.h"

namespace {

using aswf_play::Controls;
using aswf_play::Key;
using aswf_play::TakeKeys;
using aswf_render::ChainSettings;

// Each row goes to TakeKeys as one read. The keys must come back in the order of the bytes, and
// the string must be left empty.
TEST(Keys, EachKeyInTheFormsTerminalsSend) {
    const struct {
        const char* bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {Key::kKeyUp, Key::kKeyDown, Key::kForward, Key::kBack}},
        {"\x1bOA\x1bOD", {Key::kKeyUp, Key::kBack}},  // application cursor mode
        {"\x1b[5~\x1b[6~", {Key::kBackFar, Key::kForwardFar}},
        {"\x1b[1~\x1b[7~\x1b[H\x1bOH", {Key::kStart, Key::kStart, Key::kStart, Key::kStart}},
        {"\x1b[1;5C\x1b[5;2~", {Key::kForward, Key::kBackFar}},  // with Ctrl, Shift
        {" []vVeE+=-_qQ",
         {Key::kPause, Key::kSlower, Key::kFaster, Key::kVocal, Key::kVocal, Key::kEq, Key::kEq,
          Key::kLouder, Key::kLouder, Key::kQuieter, Key::kQuieter, Key::kQuit, Key::kQuit}},
        {"fF", {Key::kFormant, Key::kFormant}},
        {"x\x1b[F\x1b[3~\x1bz", {}},  // keys the player has no use for
    };
    for (const auto& c : cases) {
        // The + 1 needs at least one byte in each row; with an empty string it would point past
        // the terminator.
        SCOPED_TRACE(c.bytes + 1);
        // TakeKeys removes what it has read from the string it is given, so each row works on a
        // copy.
        std::string bytes = c.bytes;
        EXPECT_EQ(TakeKeys(bytes, false), c.keys);
        // Bytes without a meaning must be consumed too: the last row gives no keys and still has
        // to leave nothing behind.
        EXPECT_EQ(bytes, "");
    }
}

// The second argument decides what happens to an unfinished sequence: false keeps it in the string
// for the next read, true gives it up.
TEST(Keys, ASequenceCutByTheReadWaitsForItsEnd) {
    std::string bytes = "v\x1b[";
    EXPECT_EQ(TakeKeys(bytes, false), std::vector<Key>{Key::kVocal});
    EXPECT_EQ(bytes, "\x1b[");
    // The two bytes kept and these two make \x1b[6~, which is one key and not four separate
    // characters.
    bytes.append("6~");
    EXPECT_EQ(TakeKeys(bytes, false), std::vector<Key>{Key::kForwardFar});
    // Nothing more came: a lone Escape is no key and does not block the next.
    std::string lone(1, '\x1b');
    EXPECT_EQ(TakeKeys(lone, true), std::vector<Key>{});
    EXPECT_EQ(lone, "");
}

// Steps up and down have to cancel exactly. The final comparison is of bits, so rounding that
// builds up from step to step would fail it.
TEST(Controls, SteppingBackReturnsToTheCommandLinesSettingsBitForBit) {
    ChainSettings initial;
    initial.pitch = std::exp2(-2.0 / 12.0);
    initial.tempo = 0.9;
    initial.volume = 0.7;
    initial.eq = {{60.0, 6.0, 3.0}, {120.0, 4.0, 4.0}};  // the bass preset
    Controls controls(initial);
    EXPECT_EQ(controls.EqName(), "bass");
    for (const Key key : {Key::kKeyUp, Key::kKeyUp, Key::kKeyUp, Key::kFaster, Key::kFaster,
                          Key::kLouder, Key::kQuieter, Key::kQuieter}) {
        // None of these steps reaches a limit, so each must report a change.
        EXPECT_TRUE(controls.Press(key).settingsChanged);
    }
    // Two semitones down and three steps up: -2 + 3 = 1.
    EXPECT_NEAR(controls.Semitones(), 1.0, 1e-9);
    EXPECT_EQ(controls.Settings().tempo, 1.0);  // 0.9 + 2 x 5 %: neutral again
    // The reverse of the first list. Volume went one up and two down there, so a single step up
    // brings it back.
    for (const Key key :
         {Key::kKeyDown, Key::kKeyDown, Key::kKeyDown, Key::kSlower, Key::kSlower, Key::kLouder}) {
        controls.Press(key);
    }
    const ChainSettings& back = controls.Settings();
    EXPECT_TRUE(
        aswf::test::SameBits(std::vector<double>{initial.pitch, initial.tempo, initial.volume},
                             std::vector<double>{back.pitch, back.tempo, back.volume}));
    // Off and the five presets, round to bass again.
    std::vector<std::string> names;
    // The round has six stops when the starting bands equal a preset, so six presses end where
    // they began.
    for (int i = 0; i < 6; ++i) {
        controls.Press(Key::kEq);
        names.push_back(controls.EqName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"treble", "vocal", "loudness", "telephone", "off",
                                               "bass"}));
    EXPECT_EQ(controls.Settings().eq.size(), 2u);
}

// The band given here matches no preset, so it gets a name of its own and a stop of its own in the
// round.
TEST(Controls, KeysStopAtTheLimitsAndBandsAsGivenStayInTheRound) {
    ChainSettings initial;
    initial.eq = {{3000.0, -4.0, 1.0, 1.0}};
    Controls controls(initial);
    EXPECT_EQ(controls.EqName(), "1 band as given");
    // Thirty semitone steps from the neutral key would reach 30; the key has to stop at 24.
    for (int i = 0; i < 30; ++i) controls.Press(Key::kKeyUp);
    EXPECT_NEAR(controls.Semitones(), 24.0, 1e-9);
    EXPECT_FALSE(controls.Press(Key::kKeyUp).settingsChanged);
    // From 1.0 the floor of 0.25 is 15 steps of 0.05 away; the other 15 presses must leave it
    // there and not go below zero.
    for (int i = 0; i < 30; ++i) controls.Press(Key::kSlower);
    EXPECT_NEAR(controls.Settings().tempo, 0.25, 1e-12);
    for (int i = 0; i < 80; ++i) controls.Press(Key::kQuieter);
    // The volume is a linear factor, so the floor of -60 dB is 0.001.
    EXPECT_NEAR(20.0 * std::log10(controls.Settings().volume), -60.0, 1e-9);
    // One press more than in the test above: off, five presets and the bands as given make seven
    // stops.
    for (int i = 0; i < 7; ++i) controls.Press(Key::kEq);
    EXPECT_EQ(controls.EqName(), "1 band as given");
    for (const int mode : {1, 2, 0}) {
        controls.Press(Key::kVocal);
        EXPECT_EQ(controls.Settings().vocalMode, mode);
    }
    for (const int mode : {ASWF_FORMANT_KEEP, ASWF_FORMANT_MOVE}) {
        EXPECT_TRUE(controls.Press(Key::kFormant).settingsChanged);
        EXPECT_EQ(controls.Settings().formant, mode);
    }
    // Moves within the song come back in the result of Press, for the caller to carry out.
    EXPECT_EQ(controls.Press(Key::kForwardFar).seekBySeconds, 30.0);
    EXPECT_TRUE(controls.Press(Key::kStart).toStart);
}

}  // namespace
