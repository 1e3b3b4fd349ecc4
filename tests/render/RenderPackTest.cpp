// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelMeter.h"
#include "RiserPack.h"
#include "SystemCalls.h"

#include "RenderSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace RenderSupport;

// Gives each test a scratch folder, named folder and taken from FolderTest. The tool runs as a
// separate process, so a test hands it recipes as files and judges it by exit code, printed text
// and what lies on disk afterwards.
struct RenderPackTest : FolderTest
{
    // Each call overwrites the same recipe.json, so a test may hold only one written recipe at a
    // time, and a run must have finished with the earlier one before the next is written.
    juce::File writeRecipe (const juce::String& json) const
    {
        const auto recipe = folder.getChildFile ("recipe.json");
        recipe.replaceWithText (json);
        return recipe;
    }
};

// Two risers that make three files: the first has two tempos, the second one. Between them they
// cover WAV and FLAC, a loudness and a peak target, and curve positions both as fractions and in
// bars. The text holds accented letters, so it must be read with fromUTF8.
const char* const twoRisers = R"({
  "sampleRate": 44100,
  "channels": 2,
  "risers": [
    { "name": "pink lift", "bars": 1, "tempos": [120, 140], "seed": 3,
      "settings": { "tone": "P", "mix": 100, "peak": 9 },
      "curves": { "freq": "0:200,1:12000:exp", "noise": "0:-36,0.5b:-6" },
      "loudness": -18 },
    { "name": "été-wash", "bars": 2, "tempos": [100], "seed": 9, "format": "flac", "bits": 16,
      "settings": { "mix": 80 }, "curves": { "freq": "0b:400,1.5b:6000:exp,2b:6000" }, "peak": -3 }
  ]
})";
} // namespace

// Takes one good pack from start to end: the manifest is checked against the recipe, and the audio
// files against the manifest.
TEST_F (RenderPackTest, TwoRisersGiveTheirFilesManifestAndContactSheet)
{
    // Into a folder that is created with the folder above it, as mkdir -p creates them.
    const auto out = folder.getChildFile ("out/pack");
    const auto [exitCode, printed] = runTool ({ "--pack", writeRecipe (juce::String::fromUTF8 (twoRisers)).getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (exitCode, 0) << printed;
    EXPECT_FALSE (printed.contains ("%")) << "no progress bar off a terminal";

    struct Expected
    {
        const char* file;
        double tempo;
        // Bars times four beats times 60 over the tempo, at 44100 Hz. One bar at 120 lasts 2 s, so
        // 88200; one at 140 lasts 240/140 s, so 75600; two at 100 last 4.8 s, so 211680.
        int samples;
        // Null where there is no beat count to compare: the acid metadata belongs to WAV files,
        // and the third file is FLAC.
        const char* beats;
    };
    // In the order the manifest must list them, since the loop below pairs the two by index:
    // risers as in the recipe, and each riser's tempos in turn.
    const Expected expected[] = {
        { "pink lift-120bpm.wav", 120.0, 88200, "4" },
        { "pink lift-140bpm.wav", 140.0, 75600, "4" },
        { "été-wash-100bpm.flac", 100.0, 211680, nullptr },
    };

    juce::var manifest;
    ASSERT_TRUE (juce::JSON::parse (out.getChildFile ("pack.json").loadFileAsString(), manifest).wasOk());
    // Points into the manifest variable, which must outlive it; it is null when the field is not
    // an array.
    const auto* files = manifest["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& want = expected[i];
        const auto& entry = (*files)[i];
        SCOPED_TRACE (want.file);
        EXPECT_EQ (entry["file"].toString(), juce::String::fromUTF8 (want.file));
        EXPECT_EQ (static_cast<double> (entry["tempo"]), want.tempo);
        EXPECT_EQ (static_cast<int> (entry["samples"]), want.samples);

        juce::StringPairArray metadata;
        const auto audio = readAudio (out.getChildFile (juce::String::fromUTF8 (want.file)), nullptr, &metadata);
        // Stops the test on a wrong length, because the level measurements below would then
        // describe some other audio.
        ASSERT_EQ (audio.getNumSamples(), want.samples);
        EXPECT_EQ (audio.getNumChannels(), 2);
        if (want.beats != nullptr)
        {
            EXPECT_EQ (metadata[juce::WavAudioFormat::acidBeats], want.beats);
        }

        // What the manifest says was measured is what the file holds.
        const auto loudness = measureLoudness (audio, 44100.0);
        // The measurement may yield no value, so this must hold before it is dereferenced on the
        // next line.
        ASSERT_TRUE (loudness.has_value());
        EXPECT_NEAR (static_cast<double> (entry["loudnessLufs"]), *loudness, 0.1);
        EXPECT_NEAR (static_cast<double> (entry["peakDbfs"]), juce::Decibels::gainToDecibels (static_cast<double> (peakOf (audio))), 0.05);
    }

    // The targets the recipe asked for were reached. Index 0 is the first riser at 120 BPM; index
    // 2 is the second riser, because the first one takes up two entries.
    EXPECT_NEAR (static_cast<double> ((*files)[0]["loudnessLufs"]), -18.0, 0.1);
    EXPECT_NEAR (static_cast<double> ((*files)[2]["peakDbfs"]), -3.0, 0.05);
    EXPECT_EQ (static_cast<int> ((*files)[1]["seed"]), 3);
    // The recipe names no block size, so this value is one the tool filled in and recorded by
    // itself.
    EXPECT_EQ (static_cast<int> ((*files)[1]["block"]), 512);
    EXPECT_TRUE (manifest["generator"].toString().startsWith ("liftora-render ")) << manifest["generator"].toString();
    EXPECT_EQ ((*files)[1]["settings"]["tone"].toString(), "P");
    // The curve is recorded as the text the recipe gave, not as a rewritten form of it.
    EXPECT_EQ ((*files)[2]["curves"]["freq"].toString(), "0b:400,1.5b:6000:exp,2b:6000");

    const auto sheet = juce::ImageFileFormat::loadFrom (out.getChildFile ("contact-sheet.png"));
    // One column of 480 pixels for each of the three files, so 1440 wide and 208 high.
    EXPECT_EQ (sheet.getWidth(), 3 * 480);
    EXPECT_EQ (sheet.getHeight(), 180 + 28);

    // Folders are counted along with files, so a leftover of either kind in the pack's folder
    // raises the count and fails here.
    EXPECT_EQ (out.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 5) << "three risers, manifest, contact sheet";
}

// Each case must fail with a single short line that names the fault, and must not create the
// output folder. The later parts keep the recipe good and make the folder the problem instead.
TEST_F (RenderPackTest, BadRecipesAreRefusedBeforeAnythingIsRenderedAndLeaveNothingBehind)
{
    const auto out = folder.getChildFile ("pack");
    // Puts a good riser ahead of the one under test. Messages must therefore say riser 2, a second
    // riser called one at 120 BPM collides with one-120bpm.wav, and a fault in the last riser
    // still has to be found before the first is rendered.
    const auto riser = [] (const juce::String& fields)
    { return "{ \"risers\": [ { \"name\": \"one\", \"bars\": 1, \"tempos\": [120] }, { " + fields + " } ] }"; };
    // Goes 60000 levels deep against a limit of 16. The innermost object of the second form has no
    // value, so the depth has to be reported before the parser reaches that syntax error.
    const auto nested = [] (const char* open, const char* close)
    { return "{\"risers\":" + juce::String::repeatedString (open, 60000) + juce::String::repeatedString (close, 60000) + "}"; };
    // Three hundred risers of one file each. Names count from 0 and risers from 1, so the first
    // one past the limit of 256 is riser 257, named r256.
    juce::StringArray many;
    for (int i = 0; i < 300; ++i)
        many.add ("{ \"name\": \"r" + juce::String (i) + "\", \"bars\": 1, \"tempos\": [120] }");

    struct Case
    {
        juce::String recipe;
        // A part of the expected line, not all of it. Quoted text is cut to 60 characters: where
        // the quotation mark counts too, 59 letters follow it, and 200000 letters are reported as
        // 200001 characters.
        juce::String message;
    };

    // Some values sit where a simpler check would slip. 4294967297 is 2 to the 32nd plus 1, so cut
    // to 32 bits it would pass as one channel. The unfinished recipe has 31 characters, so its
    // error is at column 32. In the last case 290 bars last 69600 s divided by the tempo: the
    // first four tempos come to about 12984 s, under the 14400 s of four hours, and only the fifth
    // takes the total to about 15884 s.
    const Case cases[] = {
        { "{ \"risers\": [ { \"name\": \"one\", ", "not valid JSON: parse error at line 1, column 32: syntax error while parsing object key" },
        { "[1, 2]", "expected an object" },
        { "{ \"sampleRate\": 48000 }", "field 'risers': missing" },
        { "{ \"channels\": 4294967297, \"risers\": [ { \"name\": \"one\", \"bars\": 1, \"tempos\": [120] } ] }", "field 'channels': expected 1 or 2, got 4294967297" },
        { nested ("[", "]"), "not valid JSON: nested more than 16 levels deep" },
        { nested ("{\"a\":", "}"), "not valid JSON: nested more than 16 levels deep" },
        { "{ \"risers\": [], \"risers\": [] }", "not valid JSON: the key \"risers\" is given twice in one object" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"bars\": 3"), "the key \"bars\" is given twice" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120]") + " garbage", "not valid JSON: parse error at line 1" },
        { riser ("\"name\": \"two\", \"bars\": 2"), "riser 2 ('two'), field 'tempos': missing" },
        { riser ("\"bars\": 2, \"tempos\": [120]"), "riser 2, field 'name': missing" },
        { riser ("\"name\": \"two\", \"tempos\": [120]"), "riser 2 ('two'), field 'bars': missing" },
        { riser ("\"name\": \"two\", \"bars\": 0, \"tempos\": [120]"), "field 'bars': must be above 0" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [1200]"), "field 'tempos': each tempo must be a number from 20 to 999" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [\"fast\"]"), "field 'tempos'" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"format\": \"mp3\""), "field 'format': unknown format" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"format\": \"take.wav\""), "field 'format': unknown format" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"format\": \"flac\", \"bits\": 32"), "field 'bits'" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"tempo\": 3"), "field 'tempo': unknown field" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"preset\": \"Loud\""), "riser 2 ('two'), field 'preset': no factory preset is named \"Loud\"" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"preset\": \"" + juce::String::repeatedString ("Loud", 1000) + "\""), "field 'preset': no factory preset is named \"LoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLou... [cut: 4002 characters] (liftora-render" },
        // A riser of Liftora Sync's: its presets and parameters.
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"plugin\": \"Sync\""), "field 'plugin': expected \"liftora\" or \"sync\", got \"Sync\"" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"plugin\": \"sync\", \"preset\": \"Pink Lift\""), "field 'preset': no factory preset of Liftora Sync is named \"Pink Lift\" (liftora-render --plugin sync --list-presets" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"plugin\": \"sync\", \"settings\": { \"freq\": 800 }"), "field 'settings.freq': unknown parameter 'freq' (known to Liftora Sync:" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"plugin\": \"sync\", \"settings\": { \"length\": 3 }"), "field 'settings.length': '3' is not one of 1, 2, 4, 8, 16, 32 bars" },
        // What a message quotes of the recipe is cut, and says so.
        { "{ \"risers\": [ { \"name\": \"" + juce::String::repeatedString ("a", 200000), "missing closing quote; last read: '\"" + juce::String::repeatedString ("a", 59) + "... [cut: 200001 characters]'" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"" + juce::String::repeatedString ("k", 100000) + "\": 1"), "field '" + juce::String::repeatedString ("k", 60) + "... [cut: 100000 characters]': unknown field" },
        { "{ \"" + juce::String::repeatedString ("k", 100000) + "\": 1, \"risers\": [] }", "unknown field '" + juce::String::repeatedString ("k", 60) + "... [cut: 100000 characters]'" },
        { "{ \"" + juce::String::repeatedString ("k", 100000) + "\": 1, \"" + juce::String::repeatedString ("k", 100000) + "\": 1 }", "the key \"" + juce::String::repeatedString ("k", 60) + "... [cut: 100000 characters]\" is given twice" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"curves\": { \"mix\": \"0:0,0.5:1,0.2:3\" }"), "field 'curves.mix': curve positions must increase" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"curves\": { \"mix\": \"0b:0,3b:10\" }"), "field 'curves.mix': position 3b is outside the riser's 2 bars" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"curves\": { \"colour\": \"0:0,1:1\" }"), "riser 2 ('two'), field 'curves.colour': unknown parameter 'colour'" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"settings\": { \"mix\": 150 }"), "riser 2 ('two'), field 'settings.mix': value 150 for 'mix' is outside its range 0 to 100" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"settings\": { \"mix\": 50 }, \"curves\": { \"mix\": \"0:0,1:100\" }"), "field 'curves.mix': 'mix' is in settings as well" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"settings\": { \"mix\": [] }"), "field 'settings.mix'" },
        // Every control character is refused where it is, never turned into another on its way to a file name.
        { riser ("\"name\": \"nul\\u0000b\", \"bars\": 2, \"tempos\": [120]"), "riser 2, field 'name': must not hold control characters or any of / \\ : * ? \" < > |: it names files (character 4 is U+0000)" },
        { riser ("\"name\": \"tab\\tb\", \"bars\": 2, \"tempos\": [120]"), "field 'name': must not hold control characters or any of / \\ : * ? \" < > |: it names files (character 4 is U+0009)" },
        { riser ("\"name\": \"del\\u007fb\", \"bars\": 2, \"tempos\": [120]"), "(character 4 is U+007F)" },
        { riser ("\"name\": \"nel\\u0085b\", \"bars\": 2, \"tempos\": [120]"), "(character 4 is U+0085)" },
        { riser ("\"name\": \"\\u00e9\\u2028b\", \"bars\": 2, \"tempos\": [120]"), "(character 2 is U+2028)" },
        { riser ("\"name\": \"\\u2029\", \"bars\": 2, \"tempos\": [120]"), "(character 1 is U+2029)" },
        { riser ("\"name\": \"a/two\", \"bars\": 2, \"tempos\": [120]"), "(character 2 is '/')" },
        { riser ("\"name\": \"..\", \"bars\": 2, \"tempos\": [120]"), "field 'name': must not start with '.'" },
        { riser ("\"name\": \"" + juce::String::repeatedString ("a", 101) + "\", \"bars\": 2, \"tempos\": [120]"), "field 'name': at most 100 bytes, got 101" },
        { riser ("\"name\": \"one\", \"bars\": 2, \"tempos\": [120]"), "already makes one-120bpm.wav" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"peak\": -1, \"loudness\": -14"), "give one of peak, truePeak or loudness" },
        { "{ \"risers\": [ " + many.joinIntoString (", ") + " ] }", "riser 257 ('r256'): the pack would hold more than 256 files" },
        { riser ("\"name\": \"two\", \"bars\": 290, \"tempos\": [20, 21, 22, 23, 24]"), "the pack would last more than 4 hours of audio" },
    };

    for (const auto& c : cases)
    {
        // Some recipes run to hundreds of thousands of characters, so only their start is put into
        // the failure output.
        SCOPED_TRACE (c.recipe.substring (0, 200));
        const auto [exitCode, printed] = runTool ({ "--pack", writeRecipe (c.recipe).getFullPathName(), "-o", out.getFullPathName() });
        EXPECT_EQ (exitCode, 1);
        EXPECT_TRUE (printed.contains (c.message)) << printed;
        EXPECT_EQ (juce::StringArray::fromLines (printed.trim()).size(), 1) << printed;
        EXPECT_LT (printed.length(), 400) << "a line of readable length";
        // All cases share this folder, so it has to be absent after every one of them for the next
        // to mean anything.
        EXPECT_FALSE (out.exists());
    }

    // The recipe is good here and only the folder is wrong. Nothing can be created under /proc,
    // whichever user runs the test.
    const auto unwritable = runTool ({ "--pack", writeRecipe (riser ("\"name\": \"two\", \"bars\": 1, \"tempos\": [120]")).getFullPathName(), "-o", "/proc/liftora-pack-test" });
    EXPECT_EQ (unwritable.first, 1);
    EXPECT_TRUE (unwritable.second.contains ("cannot write the pack into /proc/liftora-pack-test")) << unwritable.second;

    // Every shape of a pack's folder that can never be written is found before the first sample.
    ASSERT_TRUE (folder.getChildFile ("file").replaceWithText ("a file"));
    // A link that points to itself, so resolving any path through it ends in the system's error
    // for too many links.
    ASSERT_EQ (::symlink ("loop", folder.getChildFile ("loop").getFullPathName().toRawUTF8()), 0);
    // Each name is relative to the test's folder and is paired with the end of the expected
    // message. The path through missing/.. fails because the system looks up missing before it
    // steps back. A name of 300 characters is over the usual limit of 255 for one path component,
    // both directly in an existing folder and below one still to be created.
    const std::pair<juce::String, juce::String> folders[] = {
        { "file", "file: it is a file" },
        { "file/pack", "file/pack: not a directory" },
        { "loop/pack", "loop/pack: too many levels of symbolic links" },
        { "missing/../pack", "missing/../pack: no such file or directory" },
        { juce::String::repeatedString ("p", 300), "] ...pppppppppppppppppppppppppppppppppppppppp: file name too long" },
        { "missing/" + juce::String::repeatedString ("p", 300), "] ...pppppppppppppppppppppppppppppppppppppppp: file name too long" },
    };
    const auto goodRecipe = writeRecipe (riser ("\"name\": \"two\", \"bars\": 1, \"tempos\": [120]")).getFullPathName();
    for (const auto& [name, message] : folders)
    {
        SCOPED_TRACE (name.substring (0, 40));
        // The path is joined as text on purpose: getChildFile would resolve the two dots itself,
        // and missing/../pack would reach the tool as the perfectly writable pack.
        const auto [exitCode, printed] = runTool ({ "--pack", goodRecipe, "-o", folder.getFullPathName() + "/" + name });
        EXPECT_EQ (exitCode, 1);
        EXPECT_TRUE (printed.contains ("cannot write the pack into ") && printed.contains (message)) << printed;
        EXPECT_LT (printed.length(), 400) << printed;
    }
    // The folder pack would appear if the tool had simplified missing/../pack, and missing if it
    // had begun to create folders before it found the name below too long.
    EXPECT_FALSE (folder.getChildFile ("pack").exists() || folder.getChildFile ("missing").exists());

    // The recipe in the folder, named pack.json: the manifest would replace it.
    const auto recipe = writeRecipe (riser ("\"name\": \"two\", \"bars\": 1, \"tempos\": [120]"));
    // Moves the recipe to the very path the manifest would take, then the run below uses that same
    // folder for its output.
    ASSERT_TRUE (recipe.moveFileTo (folder.getChildFile ("pack.json")));
    const auto overRecipe = runTool ({ "--pack", folder.getChildFile ("pack.json").getFullPathName(), "-o", folder.getFullPathName() });
    EXPECT_EQ (overRecipe.first, 1);
    EXPECT_TRUE (overRecipe.second.contains ("pack.json: it is the recipe, which would be lost")) << overRecipe.second;
}

// Makes a pack, then runs again into the same folder with runs that fail or are stopped partway,
// and compares the folder with a snapshot taken before them.
TEST_F (RenderPackTest, ARunThatFailsOrIsInterruptedLeavesThePreviousPackAsItWas)
{
    // A previous run's pack, and a file of the user's own beside it.
    const auto out = folder.getChildFile ("pack");
    // The first riser stays the same and succeeds, so the second alone decides how the run ends,
    // and by then there is finished work that must not show up in the folder.
    const auto recipe = [this] (const juce::String& secondRiser)
    {
        return writeRecipe ("{ \"sampleRate\": 22050, \"channels\": 1, \"risers\": [ { \"name\": \"one\", \"bars\": 1, \"tempos\": [120], \"seed\": 1 }, " + secondRiser + " ] }");
    };
    ASSERT_EQ (runTool ({ "--pack", recipe ("{ \"name\": \"two\", \"bars\": 1, \"tempos\": [120], \"seed\": 2 }").getFullPathName(), "-o", out.getFullPathName() }).first, 0);
    out.getChildFile ("keep.txt").replaceWithText ("mine");
    const auto before = snapshot (out);
    // Two takes, the manifest, the contact sheet and the user's file. Without this check a poor
    // first pack would still match itself later on.
    ASSERT_EQ (before.size(), 5u) << describe (before);

    // The second riser's loudness target is found to clip only once it has been rendered.
    const auto [exitCode, printed] = runTool ({ "--pack", recipe ("{ \"name\": \"two\", \"bars\": 1, \"tempos\": [120], \"settings\": { \"mix\": 100, \"noise\": 0 }, \"loudness\": 0 }").getFullPathName(), "-o", out.getFullPathName() });
    EXPECT_EQ (exitCode, 1);
    EXPECT_TRUE (printed.contains ("riser 'two' at 120 BPM: --loudness 0 LUFS needs")) << printed;
    EXPECT_TRUE (snapshot (out) == before) << describe (snapshot (out));

    // The same into folders it had to create: they go again.
    const auto created = runTool ({ "--pack", recipe ("{ \"name\": \"two\", \"bars\": 1, \"tempos\": [120], \"settings\": { \"mix\": 100, \"noise\": 0 }, \"loudness\": 0 }").getFullPathName(), "-o", folder.getChildFile ("new/deeper").getFullPathName() });
    EXPECT_EQ (created.first, 1) << created.second;
    EXPECT_FALSE (folder.getChildFile ("new").exists());

    // Interrupted once the first riser is done and the second, a long one, is on its way.
    for (const auto signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signal);
        // 400 bars at 120 BPM are 800 s of audio, long enough for the signal to arrive while the
        // second riser is still being made.
        ToolProcess tool ({ "--pack", recipe ("{ \"name\": \"two\", \"bars\": 400, \"tempos\": [120], \"seed\": 3 }").getFullPathName(), "-o", out.getFullPathName() });
        ASSERT_TRUE (tool.started());
        // Waits for a second staged file instead of a fixed time, so the signal comes neither
        // before the first riser is done nor at a moment that depends on the machine's speed.
        ASSERT_TRUE (waitFor ([&]
            { return stagedFiles (out) >= 2; }));
        tool.signal (signal);
        EXPECT_EQ (tool.wait(), 128 + signal);
        // Looked at only after wait has returned, so the tool can no longer be changing the
        // folder.
        EXPECT_TRUE (snapshot (out) == before) << describe (snapshot (out));
    }
}

TEST_F (RenderPackTest, APackOfAnySizeHoldsFewFilesOpenAtATime)
{
    juce::StringArray tempos;
    // 900 to 999 gives 100 tempos, ending at the highest tempo a recipe may hold, and each makes
    // its own file.
    for (int bpm = 900; bpm < 1000; ++bpm)
        tempos.add (juce::String (bpm));
    const auto recipe = writeRecipe ("{ \"sampleRate\": 22050, \"channels\": 1, \"risers\": [ { \"name\": \"r\", \"bars\": 1, \"tempos\": [" + tempos.joinIntoString (", ") + "] } ] }");
    const auto out = folder.getChildFile ("pack");
    // The shell lowers its own limit to 64 open files and then replaces itself with the tool,
    // which inherits it. The lone dash fills $0, so that "$@" is exactly the tool and its
    // arguments. Keeping all 100 takes open at once would go over the limit.
    const auto [exitCode, printed] = runTool ({ "--pack", recipe.getFullPathName(), "-o", out.getFullPathName() }, { "bash", "-c", "ulimit -n 64; exec \"$@\"", "-" });
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 102) << "100 takes, the manifest and the contact sheet";
}

// Calls the recipe parser directly, so nothing is rendered. The cases are the two ends of a signed
// 32-bit integer, the first value beyond each, and a fraction.
TEST_F (RenderPackTest, ASeedIsTakenOverTheWholeRangeTheCommandLineTakes)
{
    const struct
    {
        // Kept as text because two of the values do not fit an int; it is pasted into the recipe
        // as a bare number.
        const char* seed;
        bool taken;
    } cases[] = { { "-2147483648", true }, { "2147483647", true }, { "-2147483649", false }, { "2147483648", false }, { "1.5", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        Recipe recipe;
        const auto parsed = parseRecipe (std::string ("{ \"risers\": [ { \"name\": \"one\", \"bars\": 1, \"tempos\": [120], \"seed\": ") + c.seed + " } ] }", recipe);
        ASSERT_EQ (parsed.wasOk(), c.taken) << parsed.getErrorMessage();
        // Compared as text with what was written, which shows a seed that was accepted but wrapped
        // or rounded.
        if (c.taken)
            EXPECT_EQ (juce::String (recipe.risers[0].seed), c.seed);
        else
            EXPECT_TRUE (parsed.getErrorMessage().contains ("field 'seed': expected a whole number from -2147483648 to 2147483647")) << parsed.getErrorMessage();
    }
}

// Runs the tool twice over the same outputs. The first run creates them and their modes are
// checked and then changed; the second replaces them and must keep the changed modes. This covers
// the three outputs of a single take and the three kinds of file in a pack.
TEST_F (RenderPackTest, AReplacedOutputKeepsItsPermissionsAndANewOneHasTheUsualMode)
{
    const auto pack = folder.getChildFile ("pack");
    const auto recipe = writeRecipe (R"({ "sampleRate": 22050, "risers": [ { "name": "one", "bars": 1, "tempos": [120] } ] })");
    const juce::StringArray single { "--silence", "0.2", "--seed", "1", "-o", folder.getChildFile ("take.wav").getFullPathName(), "--spectrogram",
                                     folder.getChildFile ("take.png").getFullPathName(), "--save-state", folder.getChildFile ("take.state").getFullPathName() };
    const juce::StringArray packed { "--pack", recipe.getFullPathName(), "-o", pack.getFullPathName() };

    struct Case
    {
        juce::File output;
        const juce::StringArray& run;
        // The three modes within a run differ from each other and from 0664, so neither a fresh
        // file's mode nor one taken from a neighbouring output can pass as kept.
        mode_t privateMode;
    };
    const Case cases[] = {
        { folder.getChildFile ("take.wav"), single, 0600 },
        { folder.getChildFile ("take.png"), single, 0640 },
        { folder.getChildFile ("take.state"), single, 0604 },
        { pack.getChildFile ("one-120bpm.wav"), packed, 0600 },
        { pack.getChildFile ("pack.json"), packed, 0620 },
        { pack.getChildFile ("contact-sheet.png"), packed, 0660 },
    };
    const auto modeOf = [] (const juce::File& file)
    {
        struct stat status {};
        // The mask drops the file type and keeps the permission bits. A file that can't be read
        // gives 0, which matches none of the expected modes.
        return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };

    // A umask that the old fixed mode of 0644 would not follow.
    const auto previousMask = ::umask (002);
    for (const auto* run : { &single, &packed })
        ASSERT_EQ (runTool (*run).first, 0);
    for (const auto& c : cases)
    {
        EXPECT_EQ (modeOf (c.output), 0664u) << c.output.getFileName();
        ASSERT_EQ (::chmod (c.output.getFullPathName().toRawUTF8(), c.privateMode), 0);
    }

    // The mask is still 002 here, so an output that was created anew without taking over the old
    // mode would come out as 0664 and fail below.
    for (const auto* run : { &single, &packed })
        ASSERT_EQ (runTool (*run).first, 0);
    ::umask (previousMask);
    for (const auto& c : cases)
        EXPECT_EQ (modeOf (c.output), static_cast<unsigned> (c.privateMode)) << c.output.getFileName();
}

// The test itself plays the other run by holding the folder's lock, starts the tool, reads its
// waiting message, and only then lets go and checks the finished pack.
TEST_F (RenderPackTest, ARunWaitsForAnotherMovingItsFilesIntoTheSameFolder)
{
    const auto out = folder.getChildFile ("pack");
    // The folder has to be there already, since the lock is taken on it before the tool starts.
    ASSERT_TRUE (out.createDirectory());
    const auto recipe = writeRecipe (R"({ "sampleRate": 22050, "risers": [ { "name": "one", "bars": 1, "tempos": [120, 130] } ] })");

    // Another run is moving its files into the folder: it holds the folder as every run does.
    auto other = std::make_unique<sys::FolderLock> (out.getFullPathName().toRawUTF8());
    ASSERT_TRUE (other->tryLock());

    // This one's standard error is a terminal, which is told why it waits.
    const auto terminal = ::posix_openpt (O_RDWR | O_NOCTTY);
    ASSERT_GE (terminal, 0);
    // This and unlockpt must both succeed before the other side can be opened by name.
    ASSERT_EQ (::grantpt (terminal), 0);
    ASSERT_EQ (::unlockpt (terminal), 0);
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    const std::string terminalName = ::ptsname (terminal);
    std::vector<std::string> words { LIFTORA_RENDER_PATH, "--pack", recipe.getFullPathName().toStdString(), "-o", out.getFullPathName().toStdString(), "--quiet" };
    std::vector<char*> argv;
    // By reference, since argv stores pointers into these strings; words must not change or go
    // away until the process has been spawned.
    for (auto& word : words)
        argv.push_back (word.data());
    // The argument list has to end in a null pointer.
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Opened in the child only. If the test held this side open as well, there would still be a
    // writer after the tool ended, and the read loop below could block for good.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = -1;
    // Returns the error number itself instead of setting errno; 0 means the process was started.
    ASSERT_EQ (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);

    // What it says, until it says it waits or ends (a terminal reads EIO once its last writer is gone).
    const std::string waiting = "liftora-render: waiting for another liftora-render writing into " + out.getFullPathName().toStdString();
    std::string said;
    char buffer[256];
    // Output is gathered in said before it is searched, so a message split over several reads is
    // still found. An interrupted read is tried again, and any other error ends the loop.
    for (ssize_t got; said.find (waiting) == std::string::npos && (got = ::read (terminal, buffer, sizeof (buffer))) != 0;)
        if (got > 0)
            said.append (buffer, static_cast<size_t> (got));
        else if (errno != EINTR)
            break;
    EXPECT_NE (said.find (waiting), std::string::npos) << said;
    // The tool has just said that it is waiting and the lock is still held, so this does not
    // depend on timing.
    EXPECT_FALSE (out.getChildFile ("pack.json").exists()) << "moved in while the other run held the folder";

    // Has to come before waitpid: the tool would otherwise wait for the lock while the test waits
    // for the tool.
    other.reset(); // the other run is done
    int status = 0;
    // Tries again only when a signal interrupted the wait. The terminal is closed after this, so
    // the tool can write to it until it ends.
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    ::close (terminal);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;

    const auto manifest = nlohmann::json::parse (out.getChildFile ("pack.json").loadFileAsString().toStdString());
    juce::StringArray beside;
    for (const auto& entry : manifest["files"])
        beside.add (juce::String (entry["file"].get<std::string>()));
    // One bar at two tempos makes two takes, listed in the order of the tempos.
    EXPECT_EQ (beside.joinIntoString (","), "one-120bpm.wav,one-130bpm.wav");
    for (const auto& name : beside)
        EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;
    // After a run that had to wait, everything staged has been moved into place or removed.
    EXPECT_EQ (stagedFiles (out), 0);
}
