/*
 * Runs the real renderer on JSON recipes with --pack and judges it from outside, by exit code,
 * printed text and the files it leaves. A recipe is written into the test's own folder, runTool
 * starts the program on it, and the results are read back from a "pack" folder beside it. One test
 * follows a good recipe through to audio, manifest and contact sheet; the other feeds in faulty
 * ones and checks the message and the removal of whatever was written.
 */
#include "RenderJob.h"
#include "RiserPack.h"

#include "RenderSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using namespace RenderSupport;

struct RenderPackTest : FolderTest
{
    // Each call overwrites the same recipe.json, so a recipe must have been run before the next is
    // written. The file lies beside the pack folder, not in it, and so stays out of the file
    // counts.
    juce::File writeRecipe (const juce::String& json) const
    {
        const auto recipe = folder.getChildFile ("recipe.json");
        recipe.replaceWithText (json);
        return recipe;
    }
};

// Between them the two risers set their level both ways (loudness, peak), and one names its format
// where the other leaves it out. One file comes of each riser and tempo, three in all.
const char* const twoRisers = R"({
  "sampleRate": 44100,
  "channels": 2,
  "risers": [
    { "name": "pink lift", "bars": 1, "tempos": [120, 140], "seed": 3,
      "settings": { "tone": "P", "mix": 100, "peak": 9 },
      "curves": { "freq": "0:200,1:12000:exp", "noise": "0:-36,0.5b:-6" },
      "loudness": -18 },
    { "name": "white-wash", "bars": 2, "tempos": [100], "seed": 9, "format": "flac", "bits": 16,
      "settings": { "mix": 80 }, "curves": { "freq": "0b:400,1.5b:6000:exp,2b:6000" }, "peak": -3 }
  ]
})";
} // namespace

TEST_F (RenderPackTest, TwoRisersGiveTheirFilesManifestAndContactSheet)
{
    const auto out = folder.getChildFile ("pack");
    const auto [exitCode, printed] = runTool ({ "--pack", writeRecipe (twoRisers).getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (exitCode, 0) << printed;
    EXPECT_FALSE (printed.contains ("%")) << "no progress bar off a terminal";

    struct Expected
    {
        const char* file;
        double tempo;
        int samples;
        const char* beats;
    };
    // Lengths follow from bars of four beats at 44100 Hz: 1 bar at 120 BPM is 4 * 60 / 120 = 2 s,
    // or 88200 samples; 2 bars at 100 BPM last 4.8 s, or 211680. The rows stand in manifest order,
    // by riser and then tempo, because the loop pairs them by index. The FLAC row has no beats,
    // since the acid fields belong to WAV.
    const Expected expected[] = {
        { "pink lift-120bpm.wav", 120.0, 88200, "4" },
        { "pink lift-140bpm.wav", 140.0, 75600, "4" },
        { "white-wash-100bpm.flac", 100.0, 211680, nullptr },
    };

    juce::var manifest;
    ASSERT_TRUE (juce::JSON::parse (out.getChildFile ("pack.json").loadFileAsString(), manifest).wasOk());
    const auto* files = manifest["files"].getArray();
    ASSERT_NE (files, nullptr);
    // Entries 0 to 2 are indexed from here on, so a wrong count has to stop the test.
    ASSERT_EQ (files->size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& want = expected[i];
        const auto& entry = (*files)[i];
        SCOPED_TRACE (want.file);
        EXPECT_EQ (entry["file"].toString(), want.file);
        EXPECT_EQ (static_cast<double> (entry["tempo"]), want.tempo);
        EXPECT_EQ (static_cast<int> (entry["samples"]), want.samples);

        juce::StringPairArray metadata;
        const auto audio = readAudio (out.getChildFile (want.file), nullptr, &metadata);
        // readAudio gives an empty buffer for a file it can't open, so a file that was not written
        // ends the test here, before anything is measured.
        ASSERT_EQ (audio.getNumSamples(), want.samples);
        EXPECT_EQ (audio.getNumChannels(), 2);
        if (want.beats != nullptr)
        {
            EXPECT_EQ (metadata[juce::WavAudioFormat::acidBeats], want.beats);
        }

        // What the manifest says was measured is what the file holds.
        const auto loudness = measureLoudness (audio, 44100.0);
        ASSERT_TRUE (loudness.has_value());
        EXPECT_NEAR (static_cast<double> (entry["loudnessLufs"]), *loudness, 0.1);
        EXPECT_NEAR (static_cast<double> (entry["peakDbfs"]), juce::Decibels::gainToDecibels (static_cast<double> (peakOf (audio))), 0.05);
    }

    // The loop shows that manifest and file agree; these two show that the levels asked for were
    // reached. Entry 2 is the white-wash, as the first riser's two tempos fill entries 0 and 1.
    EXPECT_NEAR (static_cast<double> ((*files)[0]["loudnessLufs"]), -18.0, 0.1);
    EXPECT_NEAR (static_cast<double> ((*files)[2]["peakDbfs"]), -3.0, 0.05);
    EXPECT_EQ (static_cast<int> ((*files)[1]["seed"]), 3);
    EXPECT_EQ ((*files)[1]["settings"]["tone"].toString(), "P");
    EXPECT_EQ ((*files)[2]["curves"]["freq"].toString(), "0b:400,1.5b:6000:exp,2b:6000");

    const auto sheet = juce::ImageFileFormat::loadFrom (out.getChildFile ("contact-sheet.png"));
    EXPECT_EQ (sheet.getWidth(), 3 * 480);
    EXPECT_EQ (sheet.getHeight(), 180 + 28);

    EXPECT_EQ (out.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 5) << "three risers, manifest, contact sheet";
}

TEST_F (RenderPackTest, BadRecipesAreRefusedAndLeaveNothingBehind)
{
    const auto out = folder.getChildFile ("pack");
    // Puts a good riser, one bar at 120 BPM, ahead of the one under test. The faulty one is
    // therefore number 2 in the messages, and a second 'one' at 120 BPM collides with
    // one-120bpm.wav.
    const auto riser = [] (const juce::String& fields)
    { return "{ \"risers\": [ { \"name\": \"one\", \"bars\": 1, \"tempos\": [120] }, { " + fields + " } ] }"; };

    struct Case
    {
        juce::String recipe;
        const char* message;
    };

    const Case cases[] = {
        { "{ \"risers\": [ { \"name\": \"one\", ", "not valid JSON" },
        { "[1, 2]", "expected an object" },
        { "{ \"sampleRate\": 48000 }", "field 'risers': missing" },
        { riser ("\"name\": \"two\", \"bars\": 2"), "riser 2 ('two'), field 'tempos': missing" },
        { riser ("\"bars\": 2, \"tempos\": [120]"), "riser 2, field 'name': missing" },
        { riser ("\"name\": \"two\", \"tempos\": [120]"), "riser 2 ('two'), field 'bars': missing" },
        { riser ("\"name\": \"two\", \"bars\": 0, \"tempos\": [120]"), "field 'bars': must be above 0" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [1200]"), "field 'tempos': each tempo must be a number from 20 to 999" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [\"fast\"]"), "field 'tempos'" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"format\": \"mp3\""), "field 'format': unknown format" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"format\": \"flac\", \"bits\": 32"), "field 'bits'" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"tempo\": 3"), "field 'tempo': unknown field" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"curves\": { \"mix\": \"0:0,0.5:1,0.2:3\" }"), "field 'curves.mix': curve positions must increase" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"curves\": { \"mix\": \"0b:0,3b:10\" }"), "field 'curves': position 3b" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"settings\": { \"mix\": [] }"), "field 'settings.mix'" },
        { riser ("\"name\": \"../two\", \"bars\": 2, \"tempos\": [120]"), "field 'name'" },
        { riser ("\"name\": \"one\", \"bars\": 2, \"tempos\": [120]"), "already makes one-120bpm.wav" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"peak\": -1, \"loudness\": -14"), "not both" },
        // Read correctly, but refused while rendering: the first riser's file must go again.
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"settings\": { \"mix\": 200 }"), "riser 'two' at 120 BPM: value 200 for 'mix' is outside its range" },
        { riser ("\"name\": \"two\", \"bars\": 2, \"tempos\": [120], \"settings\": { \"colour\": 1 }"), "riser 'two' at 120 BPM: unknown parameter 'colour'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        const auto [exitCode, printed] = runTool ({ "--pack", writeRecipe (c.recipe).getFullPathName(), "-o", out.getFullPathName() });
        EXPECT_NE (exitCode, 0);
        EXPECT_TRUE (printed.contains (c.message)) << printed;
        EXPECT_EQ (juce::StringArray::fromLines (printed.trim()).size(), 1) << printed;
        // The folder itself must be gone too, which also gives the next case the same start.
        EXPECT_FALSE (out.exists());
    }

    // An existing folder is kept, and so is what was in it; only the pack's own files go.
    ASSERT_TRUE (out.createDirectory());
    out.getChildFile ("keep.txt").replaceWithText ("mine");
    const auto [exitCode, printed] = runTool ({ "--pack", writeRecipe (riser ("\"name\": \"two\", \"bars\": 1, \"tempos\": [120], \"settings\": { \"mix\": 200 }")).getFullPathName(), "-o", out.getFullPathName() });
    EXPECT_NE (exitCode, 0);
    EXPECT_TRUE (printed.contains ("riser 'two'")) << printed;
    // That one entry is keep.txt. Hidden files are left out here and counted on the next line,
    // where a staged .part file would show.
    EXPECT_EQ (out.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*").size(), 1);
    EXPECT_EQ (out.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);

    // This recipe is good, so the refusal comes from the output path: /proc takes no new folders,
    // not even from root.
    const auto unwritable = runTool ({ "--pack", writeRecipe (riser ("\"name\": \"two\", \"bars\": 1, \"tempos\": [120]")).getFullPathName(), "-o", "/proc/liftora-pack-test" });
    EXPECT_NE (unwritable.first, 0);
    EXPECT_TRUE (unwritable.second.contains ("cannot write the pack")) << unwritable.second;
}
