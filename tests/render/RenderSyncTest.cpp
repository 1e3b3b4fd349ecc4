// SPDX-License-Identifier: GPL-3.0-or-later
// liftora-render driving Liftora Sync: the song it plays as a host does, the take the same at
// every block size, Sync's presets and states, and the mistakes of the options that give the song.

#include "CommandLine.h"
#include "PluginProcessor.h"
#include "Renderer.h"
#include "SyncProcessor.h"

#include "RenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
using namespace RenderSupport;

struct RenderSyncTest : FolderTest
{
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Plans, renders and commits, as the program does.
    static juce::Result render (const juce::StringArray& arguments, RenderSummary& summary, const BlockObserver& observe = {})
    {
        RenderPlan plan;
        if (auto planned = planRender (parseArguments (arguments), plan); planned.failed())
            return planned;
        return renderFile (plan, summary, {}, observe);
    }

    // The parameters a saved state of Sync's restores, in host order.
    static std::vector<float> valuesOf (const juce::File& state)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (state.loadFileAsData (bytes)) << state.getFullPathName();
        LiftoraSyncProcessor processor;
        processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        std::vector<float> values;
        for (const auto* id : LiftoraSyncProcessor::parameterIds())
            values.push_back (processor.apvts.getRawParameterValue (id)->load());
        return values;
    }
};

/** A song as the test writes it down: from `bar` on, `bpm` quarter notes a minute, `quarters` to a bar. */
struct Section
{
    int bar;
    double bpm;
    double quarters;
};

/** Where a sample is in the song, worked out from the sections alone: the quarter note, and the
    bar (0 at the start of bar 1) with its fraction. A section begins at the first sample at or
    after its time. */
struct SongPlace
{
    double quarter, bar;
};

SongPlace placeOf (const std::vector<Section>& song, int startBar, double sample, double sampleRate, double quarterOffset = 0.0)
{
    // Song time of the start bar, and of each section's start.
    std::vector<double> seconds { 0.0 }, quarters { 0.0 };
    for (size_t i = 1; i < song.size(); ++i)
    {
        const auto bars = song[i].bar - song[i - 1].bar;
        seconds.push_back (seconds.back() + bars * song[i - 1].quarters * 60.0 / song[i - 1].bpm);
        quarters.push_back (quarters.back() + bars * song[i - 1].quarters);
    }
    size_t first = 0;
    while (first + 1 < song.size() && song[first + 1].bar <= startBar)
        ++first;
    const auto startSeconds = seconds[first] + (startBar - song[first].bar) * song[first].quarters * 60.0 / song[first].bpm;

    const auto t = startSeconds + sample / sampleRate;
    auto k = first;
    while (k + 1 < song.size() && (seconds[k + 1] - startSeconds) * sampleRate <= sample)
        ++k;
    const auto quarter = quarters[k] + (t - seconds[k]) * song[k].bpm / 60.0 + quarterOffset;
    return { quarter, song[k].bar - 1 + (quarter - quarters[k]) / song[k].quarters };
}
} // namespace

// A take of a song whose tempo and meter change (and one from its middle): the frequency the
// engine is given at each sample is the rise's curve at the bar of that sample's grid point,
// counted in the song's own meters. Blocks of one sample show every sample's frequency.
TEST_F (RenderSyncTest, TheRiseFollowsTheSongThroughItsTempoAndMeterChanges)
{
    const std::vector<Section> song { { 1, 240.0, 4.0 }, { 3, 233.0, 4.0 }, { 4, 233.0, 3.0 } };
    const juce::String songText = "1:240:4/4,3:233,4:233:3/4";
    // The rise: two bars from bar 2, again every two, slowly then fast, 200 Hz to 5 kHz.
    constexpr int length = 2, startBar = 2;
    constexpr double from = 200.0, to = 5000.0;
    constexpr double sampleRate = 22050.0;

    struct Case
    {
        int renderStartBar;
        double bars;
    };
    for (const auto& c : { Case { 1, 5.0 }, Case { 3, 2.5 } })
    {
        SCOPED_TRACE ("from bar " + juce::String (c.renderStartBar));
        std::vector<std::pair<juce::int64, float>> given; // the frequency the block before this sample had
        RenderSummary summary;
        const auto result = render ({ "--plugin", "sync", "--song", songText, "--start-bar", juce::String (c.renderStartBar), "--bars", juce::String (c.bars), "--channels", "1", "--sample-rate", juce::String (sampleRate), "--block", "1", "--set", "length=2", "--set", "startbar=2", "--set", "curve=slow-fast", "--set", "from=200", "--set", "to=5000", "--set", "mode=REPEAT", "--seed", "1", "--bits", "32", "-o", path ("take.wav") },
            summary,
            [&] (juce::int64 firstSample, const juce::AudioProcessor& processor)
            {
            if (firstSample > 0)
                given.emplace_back (firstSample - 1, static_cast<const LiftoraSyncProcessor&> (processor).riser.engines[0].freq);
        });
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        // The length: the bars of the song from the start bar, to the nearest sample.
        const auto end = placeOf (song, c.renderStartBar, 0.0, sampleRate).bar + c.bars;
        juce::int64 expectedSamples = 0;
        while (placeOf (song, c.renderStartBar, static_cast<double> (expectedSamples) + 0.5, sampleRate).bar < end)
            ++expectedSamples;
        EXPECT_EQ (summary.numSamples, expectedSamples);
        ASSERT_EQ (static_cast<juce::int64> (given.size()), summary.numSamples - 1);

        int restarts = 0;
        auto previousProgress = -1.0;
        for (const auto& [sample, frequency] : given)
        {
            // The grid point at or before the sample: 128 to a quarter note.
            const auto place = placeOf (song, c.renderStartBar, static_cast<double> (sample), sampleRate);
            const auto gridQuarter = std::floor (place.quarter * 128.0 + 1.0e-6) / 128.0;
            const auto bar = placeOf (song, c.renderStartBar, static_cast<double> (sample), sampleRate, gridQuarter - place.quarter).bar;
            const auto into = (bar - (startBar - 1)) / length;
            const auto progress = into - std::floor (into);
            restarts += progress == 0.0 && previousProgress != 0.0 ? 1 : 0;
            previousProgress = progress;
            const auto expected = static_cast<float> (from * std::pow (to / from, progress * progress));
            ASSERT_FLOAT_EQ (frequency, expected) << "sample " << sample << ", bar " << bar;
        }
        // From bar 1: the rise starts at bar 2 and again at bar 4, where 3/4 begins; from bar 3 at 4.
        EXPECT_EQ (restarts, c.renderStartBar == 1 ? 2 : 1);
    }
}

// The same song and seed give the same samples at every block size: a block where the tempo or
// meter changes is cut there, and every block's position comes from the song, not from the last.
TEST_F (RenderSyncTest, ATakeIsTheSameAtEveryBlockSize)
{
    // Changes between samples (123 and 150 BPM at 44.1 kHz), the meter carried on, then changed.
    const juce::String songText = "1:123,3:150:7/8,4:97:3/4";
    std::optional<juce::AudioBuffer<float>> first;
    for (const auto* block : { "1", "64", "441", "4096" })
    {
        SCOPED_TRACE (juce::String ("block ") + block);
        const auto take = file (juce::String ("take-") + block + ".wav");
        RenderSummary summary;
        const auto result = render ({ "--plugin", "sync", "--song", songText, "--bars", "5", "--sample-rate", "44100", "--preset", "Bar Whoosh", "--set", "curve=hertz", "--block", block, "--seed", "9", "--bits", "32", "-o", take.getFullPathName() },
            summary);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        juce::StringPairArray tags;
        const auto audio = readAudio (take, nullptr, &tags);
        // 2 bars of 4/4 at 123, one of 7/8 at 150, two of 3/4 at 97.
        EXPECT_EQ (audio.getNumSamples(), std::llround ((8.0 * 60.0 / 123.0 + 3.5 * 60.0 / 150.0 + 6.0 * 60.0 / 97.0) * 44100.0));
        EXPECT_GT (peakOf (audio), 0.01f);
        // The tags give the tempo and meter it starts with; the text gives the song.
        EXPECT_EQ (tags[juce::WavAudioFormat::acidTempo].getDoubleValue(), 123.0);
        EXPECT_EQ (tags[juce::WavAudioFormat::acidNumerator], "4");
        EXPECT_EQ (tags[juce::WavAudioFormat::acidDenominator], "4");
        EXPECT_EQ (tags[juce::WavAudioFormat::acidBeats], "18"); // quarter notes: 8 + 3.5 + 6, rounded
        EXPECT_TRUE (tags[juce::WavAudioFormat::bwavDescription].startsWith ("song 1:123:4/4,3:150:7/8,4:97:3/4, from bar 1, 5.00 bars")) << tags.getDescription();

        if (! first)
        {
            first = audio;
            continue;
        }
        ASSERT_EQ (audio.getNumSamples(), first->getNumSamples());
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (channel, i), first->getSample (channel, i)) << "channel " << channel << ", sample " << i;
    }
}

// A preset sets every parameter of Sync's (the shared rows from its sound); --save-state writes
// Sync's state, and a take from it is the take it was saved from.
TEST_F (RenderSyncTest, APresetAndASavedStateStartSyncsTake)
{
    const auto& preset = syncPresetTable[1];
    const juce::StringArray common { "--plugin", "sync", "--bpm", "128", "--bars", "2", "--seed", "4", "--bits", "32" };
    RenderSummary summary;

    auto fromPreset = common;
    fromPreset.addArray ({ "--preset", juce::String (preset.name).toLowerCase(), "--set", "swell=-3", "--save-state", path ("preset.state"), "-o", path ("preset.wav") });
    ASSERT_TRUE (render (fromPreset, summary).wasOk());
    auto expected = syncPresetValues (preset);
    expected[syncSharedRows.size() + SyncRow::swell] = -3.0f;
    const auto saved = valuesOf (file ("preset.state"));
    ASSERT_EQ (saved.size(), expected.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_FLOAT_EQ (saved[i], expected[i]) << LiftoraSyncProcessor::parameterIds()[i];

    auto fromState = common;
    fromState.addArray ({ "--state", path ("preset.state"), "--save-state", path ("again.state"), "-o", path ("again.wav") });
    ASSERT_TRUE (render (fromState, summary).wasOk());
    EXPECT_EQ (valuesOf (file ("again.state")), saved);
    const auto a = readAudio (file ("preset.wav")), b = readAudio (file ("again.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        EXPECT_EQ (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * static_cast<size_t> (a.getNumSamples())), 0);

    // The list is Sync's bank.
    const auto [code, listed] = runTool ({ "--plugin", "sync", "--list-presets" });
    EXPECT_EQ (code, 0);
    for (const auto& entry : syncPresetTable)
        EXPECT_TRUE (listed.contains (entry.name)) << listed;
    EXPECT_FALSE (listed.contains (presetTable[0].name)) << listed;
}

// A recipe's riser may be Sync's: the pack's take is the command line's, and pack.json says whose.
TEST_F (RenderSyncTest, APackRendersSyncsRisers)
{
    const auto recipe = file ("recipe.json");
    ASSERT_TRUE (recipe.replaceWithText (R"({ "risers": [ { "name": "whoosh", "bars": 2, "tempos": [120], "plugin": "sync", "preset": "bar whoosh",
        "settings": { "length": "2", "curve": "Hertz" }, "curves": { "noise": "0b:-24,1b:-6" } } ] })"));
    const auto [code, printed] = runTool ({ "--pack", recipe.getFullPathName(), "-o", path ("pack") });
    ASSERT_EQ (code, 0) << printed;

    RenderSummary summary;
    ASSERT_TRUE (render ({ "--plugin", "sync", "--bpm", "120", "--bars", "2", "--preset", "Bar Whoosh", "--set", "length=2", "--set", "curve=hertz", "--curve", "noise=0b:-24,1b:-6", "--seed", "1", "-o", path ("take.wav") },
        summary)
                     .wasOk());
    const auto packed = readAudio (file ("pack/whoosh-120bpm.wav")), take = readAudio (file ("take.wav"));
    ASSERT_EQ (packed.getNumSamples(), take.getNumSamples());
    EXPECT_GT (peakOf (take), 0.01f);
    for (int channel = 0; channel < take.getNumChannels(); ++channel)
        EXPECT_EQ (std::memcmp (packed.getReadPointer (channel), take.getReadPointer (channel), sizeof (float) * static_cast<size_t> (take.getNumSamples())), 0);

    const auto manifest = juce::JSON::parse (file ("pack/pack.json"));
    EXPECT_EQ (manifest["files"][0]["plugin"].toString(), "sync") << file ("pack/pack.json").loadFileAsString();
    EXPECT_EQ (manifest["files"][0]["preset"].toString(), "Bar Whoosh");
}

TEST_F (RenderSyncTest, EveryMistakeOfTheSongAndThePluginGivesOneLine)
{
    {
        LiftoraAudioProcessor liftora;
        juce::MemoryBlock state;
        liftora.getStateInformation (state);
        ASSERT_TRUE (file ("liftora.state").replaceWithData (state.getData(), state.getSize()));
        LiftoraSyncProcessor sync;
        sync.getStateInformation (state);
        ASSERT_TRUE (file ("sync.state").replaceWithData (state.getData(), state.getSize()));
        // Sync's own root, but no parameter in it: restoring it would change nothing.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement (LiftoraSyncProcessor::stateType), state);
        ASSERT_TRUE (file ("empty.state").replaceWithData (state.getData(), state.getSize()));
    }
    const auto out = path ("take.wav");
    const juce::StringArray sync { "--plugin", "sync", "--bpm", "120", "--bars", "2", "-o", out };
    const auto with = [] (juce::StringArray base, const juce::StringArray& more)
    {
        base.addArray (more);
        return base;
    };
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };
    const Case cases[] = {
        { { "--plugin", "sync", "--bars", "4", "-o", out }, 2, "Liftora Sync follows a song: give its tempo with --bpm B or --song BAR:BPM[:N/D],..." },
        { { "--plugin", "sync", "--input", path ("liftora.state"), "-o", out }, 2, "Liftora Sync follows a song" },
        { { "--plugin", "Sync", "--bars", "4", "--bpm", "120", "-o", out }, 2, "--plugin: expects liftora or sync, got 'Sync'" },
        { { "--bpm", "120", "--song", "1:120", "--bars", "2", "-o", out }, 2, "cannot be combined with" },
        { { "--song", "2:120", "--bars", "2", "-o", out }, 2, "--song: the song's first entry must be at bar 1, not bar 2" },
        { { "--song", "1:120,5:130,3:140", "--bars", "2", "-o", out }, 2, "--song: the song's bars must increase: bar 3 comes after bar 5" },
        { { "--song", "1:120,4.5:130", "--bars", "2", "-o", out }, 2, "--song: '4.5' is not a bar: a whole number from 1 to 9999" },
        { { "--song", "1:10", "--bars", "2", "-o", out }, 2, "--song: '10' is not a tempo from 20 to 999" },
        { { "--song", "1:120:7/9", "--bars", "2", "-o", out }, 2, "--song: '7/9' is not a meter" },
        { { "--song", "1:120:4-4", "--bars", "2", "-o", out }, 2, "--song: '4-4' is not a meter" },
        { { "--song", "1:120:4/4:2", "--bars", "2", "-o", out }, 2, "--song: a song's entry is BAR:BPM or BAR:BPM:N/D, got '1:120:4/4:2'" },
        { { "--song", "1:120", "--beats-per-bar", "3", "--bars", "2", "-o", out }, 2, "--beats-per-bar is the meter of --bpm" },
        { { "--song", "1:120,2:20", "--bars", "1000", "-o", out }, 2, "1000 bars of the song would last 11990 s; the longest render is 3600 s" },
        { { "--song", "1:120,3:60", "--bars", "3", "--curve", "mix=0b:0,4b:100", "-o", out }, 2, "curve position 4b for 'mix' is outside the render (3.00 bars)" },
        { { "--bpm", "120", "--bars", "2", "--start-bar", "0", "-o", out }, 2, "--start-bar: expects a whole number from 1 to 9999, got '0'" },
        { { "--silence", "1", "--start-bar", "3", "-o", out }, 2, "--start-bar is a bar of the song: add --bpm B or --song" },
        { with (sync, { "--set", "length=3" }), 2, "--set length=3: '3' is not one of 1, 2, 4, 8, 16, 32 bars" },
        { with (sync, { "--sweep", "length=1:64" }), 2, "'64' is not one of 1, 2, 4, 8, 16, 32 bars" },
        { with (sync, { "--set", "mode=sometimes" }), 2, "'sometimes' is not a number" },
        { with (sync, { "--set", "freq=800" }), 2, "unknown parameter 'freq' (known to Liftora Sync: noise tone mix width peak input output length startbar mode from to curve swell)" },
        { with (sync, { "--set", "startbar=1000" }), 2, "value 1000 for 'startbar' is outside its range 1 to 999" },
        { { "--bpm", "120", "--bars", "2", "--set", "length=4", "-o", out }, 2, "unknown parameter 'length' (known: noise tone mix freq width peak input output)" },
        { with (sync, { "--preset", "Pink Lift" }), 2, "--preset: no factory preset of Liftora Sync is named 'Pink Lift' (liftora-render --plugin sync --list-presets lists them)" },
        { { "--plugin", "sync", "--list-presets", "--bpm", "120" }, 2, "--list-presets lists the presets and takes no other option; --bpm does not apply" },
        // Each plug-in refuses the other's state, saying whose it is: exit 1.
        { with (sync, { "--state", path ("liftora.state") }), 1, "liftora.state is Liftora's state, not Liftora Sync's: render it with --plugin liftora" },
        { { "--bpm", "120", "--bars", "2", "--state", path ("sync.state"), "-o", out }, 1, "sync.state is Liftora Sync's state, not Liftora's: render it with --plugin sync" },
        { with (sync, { "--state", path ("empty.state") }), 1, "empty.state is not a saved Liftora Sync state: it holds none of the parameters" },
    };

    for (const auto& c : cases)
        expectRefused (c.arguments, c.exitCode, c.message, folder);

    // What the rows refuse, written right, renders: labels in any case, length in bars.
    const auto [exitCode, printed] = runTool (with (sync, { "--set", "length=4", "--set", "curve=SLOW-FAST", "--set", "tone=p", "--quiet" }));
    EXPECT_EQ (exitCode, 0) << printed;
}
