// What the player offers for practice, apart from the sound: the loop's
// option and keys, the speed trainer's steps, lyrics read from LRC files
// of every quality, the file of remembered settings, and the fine key.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/chain.h"
#include "cli/exit_codes.h"
#include "play/controls.h"
#include "play/keys.h"
#include "play/loop.h"
#include "play/lyrics.h"
#include "play/remember.h"

namespace {

using namespace aswf_play;

// A time is seconds, minutes and seconds, or a count of frames marked by an f. Whatever cannot
// form a loop throws while the option is being parsed.
TEST(Loop, OptionTakesTheRenderersTimesAndRefusesWhatMakesNoLoop) {
    const LoopOption a = ParseLoopOption("1:05-1:12.5");
    // 1:05 is 60 + 5 = 65 seconds, and 1:12.5 is 72.5.
    EXPECT_EQ(a.start.seconds, 65.0);
    EXPECT_EQ(a.end.seconds, 72.5);
    const LoopOption frames = ParseLoopOption("44100f-88200f");
    // With inFrames set, the position is in the frames field and not in seconds.
    EXPECT_TRUE(frames.start.inFrames);
    EXPECT_EQ(frames.end.frames, 88200);
    // In turn: nothing, no dash, no end, no start, an end before the start, a loop of only 0.1 s,
    // three parts, no numbers, and 75 seconds after a minute.
    for (const char* bad :
         {"", "12", "12-", "-12", "20-12", "12-12.1", "1-2-3", "a-b", "1:75-2:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseLoopOption(bad), aswf_render::ToolError);
    }
}

// Resolve gives the loop to play, or nothing if the loop is off or unusable. Its second argument
// is the song's length in seconds, which stands in for an end that was not set.
TEST(Loop, KeysSetEndsAtThePlayheadAndTheLoopKeepsWithinTheSong) {
    LoopControls keys;
    EXPECT_FALSE(Resolve(keys.Loop(), 30.0));
    keys.SetStart(4.0);
    EXPECT_FALSE(Resolve(keys.Loop(), 30.0)) << "a start alone does not loop";
    keys.Toggle();
    ASSERT_TRUE(Resolve(keys.Loop(), 30.0));
    EXPECT_EQ(Resolve(keys.Loop(), 30.0)->endSeconds, 30.0) << "to the song's end";
    // Switched off again first, so that the loop found below can only have been turned on by
    // SetEnd.
    keys.Toggle();
    keys.SetEnd(6.0);
    ASSERT_TRUE(Resolve(keys.Loop(), 30.0)) << "b turns the loop on";
    // One nudge is a tenth of a second: the end goes from 6.0 to 5.9 and the start from 4.0 to
    // 3.9.
    keys.NudgeEnd(-kLoopNudgeSeconds);
    keys.NudgeStart(-kLoopNudgeSeconds);
    EXPECT_NEAR(Resolve(keys.Loop(), 30.0)->startSeconds, 3.9, 1e-12);
    EXPECT_NEAR(Resolve(keys.Loop(), 30.0)->endSeconds, 5.9, 1e-12);
    EXPECT_EQ(LoopWords(keys.Loop(), 30.0), "0:03.9 - 0:05.9");
    // Leaves 3.95 - 3.9 = 0.05 s. The end is stored all the same, and LoopWords says why it does
    // not loop, with 3.95 rounded to 0:04.0.
    keys.SetEnd(3.95);
    EXPECT_FALSE(Resolve(keys.Loop(), 30.0)) << "shorter than the shortest loop";
    EXPECT_EQ(LoopWords(keys.Loop(), 30.0), "0:03.9 - 0:04.0 (too short)");
    // An end before the start is neither swapped nor dropped, so the player can show it as it was
    // set.
    keys.SetEnd(2.0);
    EXPECT_EQ(LoopWords(keys.Loop(), 30.0), "0:03.9 - 0:02.0 (end before start)");
}

// The trainer's three values are whether it is on, the target tempo and the step.
TEST(Loop, TrainerStepsTowardsItsTargetAndStaysThere) {
    const SpeedTrainer trainer{true, 1.0, 0.05};
    double tempo = 0.7;
    std::vector<double> seen;
    // Each result is the next input, and the list is compared exactly. In doubles 0.8 + 0.05 is
    // not the double 0.85, so bare repeated addition would fail here.
    for (int i = 0; i < 8; ++i) seen.push_back(tempo = NextTrainerTempo(tempo, trainer));
    EXPECT_EQ(seen, (std::vector<double>{0.75, 0.8, 0.85, 0.9, 0.95, 1.0, 1.0, 1.0}));
    // A full step would give 1.03, so this one is cut short at 1.0.
    EXPECT_EQ(NextTrainerTempo(0.98, trainer), 1.0) << "never past the target";
    EXPECT_EQ(NextTrainerTempo(1.2, trainer), 1.15) << "down to a target below";
    EXPECT_EQ(NextTrainerTempo(0.7, SpeedTrainer{false, 1.0, 0.05}), 0.7);
}

// The text starts with a UTF-8 byte order mark and ends its lines with CR LF; neither may count as
// a bad line or show up in the lyrics.
TEST(Lyrics, ReadsTagsRepeatsOffsetsAndWordTimes) {
    const Lyrics lyrics = ParseLrc(
        "\xEF\xBB\xBF[ti:Song]\r\n[ar:Someone]\r\n[offset:+500]\r\n"
        "[00:10.00][01:10.5]chorus\r\n[00:05.25]<00:05.25>one <00:05.75>two<00:06.100>\r\n"
        "[00:20]\r\n");
    EXPECT_EQ(lyrics.badLines, 0);
    // The line with two stamps becomes two entries, and entries are sorted by time, not by place
    // in the file: 4.75, 9.5, 19.5 and 70.0 after the offset.
    ASSERT_EQ(lyrics.lines.size(), 4u);
    EXPECT_DOUBLE_EQ(lyrics.lines[0].startSeconds, 4.75);  // shown half a second sooner
    EXPECT_EQ(lyrics.lines[0].text, "one two");
    // Three word tags but two words: the last tag has no text after it.
    ASSERT_EQ(lyrics.lines[0].words.size(), 2u);
    // The offset applies to word times as well: 5.75 - 0.5 = 5.25.
    EXPECT_DOUBLE_EQ(lyrics.lines[0].words[1].startSeconds, 5.25);
    EXPECT_EQ(lyrics.lines[1].text, "chorus");
    EXPECT_EQ(lyrics.lines[2].text, "") << "a timed empty line ends the one before";
    EXPECT_DOUBLE_EQ(lyrics.lines[3].startSeconds, 70.0);
    EXPECT_EQ(lyrics.lines[3].text, "chorus");
}

// A bad line costs only itself. Bad tags count too, such as an offset that is no number, while
// blank lines do not.
TEST(Lyrics, KeepsWhatParsesOfAMalformedFile) {
    const struct {
        const char* text;
        size_t lines;
        int bad;
        // Counted from 1; 0 means that no line was bad.
        int firstBad;
    } cases[] = {
        {"[00:01.00]fine\nno tag here\n[00:02.00]also fine\n", 2, 1, 2},
        {"[00:01.00]fine\n[00:xx.00]bad stamp\n[00:61.00]bad seconds\n[00:03.00", 1, 3, 2},
        {"[00:01.00]<00:01.50 cut word tag\n[00:02.00]ok\n", 1, 1, 1},
        {"[offset:soon]\n[00:01.00]ok\n", 1, 1, 1},
        {"\x01\xff\xfe binary\n\n\n", 0, 1, 1},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Lyrics lyrics = ParseLrc(c.text);
        EXPECT_EQ(lyrics.lines.size(), c.lines);
        EXPECT_EQ(lyrics.badLines, c.bad);
        EXPECT_EQ(lyrics.firstBadLine, c.firstBad);
    }
    // 0xC3 opens a two-byte UTF-8 character that the newline cuts off. It becomes a question mark
    // as the Escape does, and the harmless [2J stays as text.
    EXPECT_EQ(ParseLrc("[00:01.00]a\x1b[2Jb\xc3\n").lines.at(0).text, "a?[2Jb?")
        << "no escape reaches the terminal";
    EXPECT_EQ(LyricsNote("x.lrc", ParseLrc("[00:01]a\nb\nc\n")),
              "x.lrc: 2 lines not understood (the first is line 2)");
}

// A line or word counts from its exact start time on: at 2.99 one word is sung, at 3.0 two.
TEST(Lyrics, LocatesTheLineAndTheWordsSung) {
    const Lyrics lyrics = ParseLrc("[00:02.00]<00:02.00>a <00:03.00>b\n[00:05.00]c\n");
    const struct {
        double seconds;
        // Empty before the first line for current, and after the last line for next.
        std::optional<size_t> current, next;
        // Stays 0 for a line without word times, as at 5.0.
        size_t words;
    } cases[] = {
        {0.0, std::nullopt, 0, 0}, {2.0, 0, 1, 1}, {2.99, 0, 1, 1}, {3.0, 0, 1, 2},
        {5.0, 1, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const LyricsPlace place = LocateLyrics(lyrics, c.seconds);
        EXPECT_EQ(place.current, c.current);
        EXPECT_EQ(place.next, c.next);
        EXPECT_EQ(place.wordsSung, c.words);
    }
}

// WithRemembered takes the file's whole text and returns it with one entry set. An entry is found
// by the song's name and size together.
TEST(Remember, AnEntryReadsBackAndReplacesTheOldOne) {
    Remembered r;
    // This pitch has no short decimal form, so it reads back equal only if enough digits are
    // written.
    r.pitch = std::exp2(2.1 / 12.0);
    r.tempo = 0.8;
    r.vocalMode = 1;
    r.eq = "bass";
    r.volume = 0.5;
    r.formant = "keep";
    r.loopStart = 12.5;
    r.loopEnd = 20.25;
    r.loopOn = true;
    std::string text = "someone's own line, kept\n";
    text = WithRemembered(text, "song.wav", 1234, Remembered{});
    text = WithRemembered(text, "song.wav", 1234, r);
    // Same size but another name: this must add an entry and leave the one for song.wav alone.
    text = WithRemembered(text, "other.wav", 1234, Remembered{});
    const auto back = FindRemembered(text, "song.wav", 1234);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pitch, r.pitch) << "bit for bit";
    EXPECT_EQ(back->tempo, 0.8);
    EXPECT_EQ(back->vocalMode, 1);
    EXPECT_EQ(back->eq, "bass");
    EXPECT_EQ(back->formant, "keep");
    EXPECT_EQ(back->loopEnd, 20.25);
    EXPECT_TRUE(back->loopOn);
    EXPECT_FALSE(FindRemembered(text, "song.wav", 1235)) << "another size is another song";
    EXPECT_NE(text.find("someone's own line, kept\n"), std::string::npos);
    // The first and the last match are at the same place, so the default entry written before was
    // replaced.
    EXPECT_EQ(text.find("song.wav\t1234\t"), text.rfind("song.wav\t1234\t")) << "one entry";
    // One value that does not parse, here tempo=x, and the entry gives nothing at all, not the
    // part that could be read.
    EXPECT_FALSE(FindRemembered("song.wav\t1234\tpitch=9 tempo=x\n", "song.wav", 1234));
}

TEST(Remember, KeepsTheMostRecentSongs) {
    std::string text;
    // Twenty songs too many, so song0 to song19 have to go.
    for (size_t i = 0; i < kMaxRemembered + 20; ++i) {
        text = WithRemembered(text, "song" + std::to_string(i), 1, Remembered{});
    }
    EXPECT_FALSE(FindRemembered(text, "song0", 1));
    EXPECT_TRUE(FindRemembered(text, "song" + std::to_string(kMaxRemembered + 19), 1));
    // The oldest song still kept; dropping one too many would lose it.
    EXPECT_TRUE(FindRemembered(text, "song20", 1));
}

// The 2 after the semicolon is how terminals mark Shift, which sets these apart from the plain
// arrows that step a whole semitone.
TEST(FineKey, ShiftArrowsStepTenCentsAndZeroGivesTheSongsOwnKeyAndTempo) {
    std::string bytes = "\x1b[1;2A\x1b[1;2A\x1b[1;2B0";
    const std::vector<Key> keys = TakeKeys(bytes, true);
    EXPECT_EQ(keys, (std::vector<Key>{Key::kCentsUp, Key::kCentsUp, Key::kCentsDown, Key::kReset}));
    aswf_render::ChainSettings initial;
    initial.pitch = std::exp2(-2.0 / 12.0);
    initial.tempo = 0.8;
    Controls controls(initial, 44100);
    controls.Press(Key::kCentsUp);
    controls.Press(Key::kCentsUp);
    controls.Press(Key::kCentsUp);
    controls.Press(Key::kKeyUp);
    controls.Press(Key::kFaster);
    // Three fine steps of 0.1 and one whole semitone add up; the semitone step must not round the
    // fine ones away.
    EXPECT_NEAR(controls.Semitones(), -2.0 + 1.0 + 0.3, 1e-12);
    // The keys had reached 0.85. The next step has to start from the tempo taken over, giving 0.95
    // and not 0.9.
    controls.TakeTempo(0.9);  // the trainer's
    controls.Press(Key::kFaster);
    EXPECT_DOUBLE_EQ(controls.Settings().tempo, 0.95);
    // Reset goes to the neutral values, not back to the initial -2 semitones and 0.8.
    EXPECT_TRUE(controls.Press(Key::kReset).settingsChanged);
    EXPECT_EQ(controls.Settings().pitch, 1.0) << "the library's neutral key, bit for bit";
    EXPECT_EQ(controls.Settings().tempo, 1.0);
    controls.Press(Key::kCentsDown);
    EXPECT_NEAR(controls.Semitones(), -0.1, 1e-12) << "steps count from there";
}

}  // namespace
