// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"
#include "LevelMeter.h"
#include "PluginProcessor.h"
#include "Renderer.h"
#include "Sonogram.h"

#include "RenderSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using namespace RenderSupport;

// Renders through the program's own path, then checks what lands on disk. Argument lists are
// parsed into options, turned into a plan and rendered by renderOptions. The tests then read the
// audio, the saved state or the picture back from the test's folder and compare them with values
// worked out by hand. Level targets go through runTool instead, which also yields the exit code
// and the printed text, and the automation test hooks an observer into the render to see
// parameters while it runs. Loops reuse file names, so each result has to be read before the next
// render.
struct RenderTest : FolderTest
{
    // Builds a path and creates nothing, so a render that wrote no file shows up when the test
    // tries to read it.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Plans, renders and commits, as the program does.
    static juce::Result renderOptions (const RenderOptions& options, RenderSummary& summary, const BlockObserver& observeBlock = {})
    {
        RenderPlan plan;
        // A failed plan returns here, before renderFile could see a half-filled plan; the summary
        // then stays as the caller left it.
        if (auto planned = planRender (options, plan); planned.failed())
            return planned;
        return renderFile (plan, summary, {}, observeBlock);
    }

    // ASSERT_TRUE needs a void function and leaves just this one. After a failed render the
    // calling test carries on, which is why callers still assert on the files they load.
    static void renderOrFail (const juce::StringArray& arguments)
    {
        RenderSummary summary;
        const auto result = renderOptions (parseArguments (arguments), summary);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }
};

} // namespace

TEST_F (RenderTest, SameSeedGivesTheSameBytes)
{
    // Holds all but the seed and the output path, so those are the sole differences between the
    // three renders. At 0.5 s there are 22050 samples per channel, which blocks of 300 do not
    // divide: 73 full blocks and a last one of 150.
    const juce::StringArray common { "--silence", "0.5", "--sample-rate", "44100", "--set", "tone=P", "--set", "mix=100", "--sweep", "freq=200:12000:exp", "--block", "300" };

    // Two file names with one seed: the whole files are compared, headers included, so a name or a
    // time of writing stored in the file would break the test.
    for (const auto* name : { "a.wav", "b.wav" })
    {
        auto arguments = common;
        arguments.addArray (juce::StringArray { "--seed", "7", "-o", file (name).getFullPathName() });
        renderOrFail (arguments);
    }

    auto other = common;
    other.addArray (juce::StringArray { "--seed", "8", "-o", file ("c.wav").getFullPathName() });
    renderOrFail (other);

    juce::MemoryBlock a, b, c;
    ASSERT_TRUE (file ("a.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("b.wav").loadFileAsData (b));
    ASSERT_TRUE (file ("c.wav").loadFileAsData (c));
    // Guards against two empty files counting as equal. 22050 samples in 2 channels of 3 bytes
    // make 132300 bytes of audio, and the header must come on top.
    EXPECT_GT (a.getSize(), 44100u * 2 * 3 / 2);
    EXPECT_TRUE (a == b);
    // Shows that the seed reaches the noise; without this, a render that ignored the seed would
    // pass the comparison above.
    EXPECT_FALSE (a == c);
}

TEST_F (RenderTest, TransparentSettingsReturnTheInputBitExact)
{
    // The fixed seed repeats the same input on each run, with samples from -0.5 up to just below
    // 0.5.
    juce::Random random (42);
    juce::AudioBuffer<float> input (2, 10000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i, random.nextFloat() - 0.5f);
    writeFloatWav (file ("in.wav"), input, 96000.0);

    // No sample rate is given, so the output has to take 96000 from the input. 32-bit output
    // avoids rounding to integer steps, which would spoil a bit-exact comparison. Blocks of 256
    // leave a short last one: 39 blocks cover 9984 samples and 16 remain.
    renderOrFail ({ "--input", file ("in.wav").getFullPathName(), "--set", "mix=0", "--set", "peak=0", "--bits", "32", "--block", "256", "-o", file ("out.wav").getFullPathName() });

    double sampleRate = 0.0;
    const auto output = readAudio (file ("out.wav"), &sampleRate);
    EXPECT_EQ (sampleRate, 96000.0);
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
    // Compares bits rather than values, so even 0.0 turning into -0.0 fails. The channel and
    // length assertions above must come first, because memcmp reads 10000 floats from both buffers
    // regardless.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (output.getReadPointer (channel), input.getReadPointer (channel), sizeof (float) * 10000), 0) << "channel " << channel;
}

TEST_F (RenderTest, EnergyCentreRisesWithAnExponentialSweep)
{
    renderOrFail ({ "--silence", "3", "--channels", "1", "--sample-rate", "48000", "--set", "mix=100", "--set", "width=4", "--sweep", "freq=200:12000:exp", "--seed", "3", "-o", file ("sweep.wav").getFullPathName(), "--spectrogram", file ("sweep.png").getFullPathName() });

    const auto output = readAudio (file ("sweep.wav"));
    const Sonogram spectrogram (output.getReadPointer (0), output.getNumSamples(), 48000.0);
    // With at least 51 frames each fifth holds 10 or more, so the division by frames / 5 below
    // cannot be by zero.
    ASSERT_GT (spectrogram.getNumFrames(), 50);

    // The centre of each fifth of the render lies above the one before.
    double previous = 0.0;
    const auto frames = spectrogram.getNumFrames();
    for (int part = 0; part < 5; ++part)
    {
        double sum = 0.0;
        // Multiplying before dividing makes the fifths meet without gaps or overlaps: 52 frames
        // split at 0, 10, 20, 31, 41 and 52.
        for (int frame = part * frames / 5; frame < (part + 1) * frames / 5; ++frame)
            sum += spectrogram.getEnergyCentreHz (frame);
        const auto centre = sum / (frames / 5);
        // The sweep rises by a factor of 60, so about 60^(1/5) = 2.27 from one fifth to the next;
        // 1.3 leaves room for the spread of the noise. The first fifth is compared with 0 and just
        // has to be positive.
        EXPECT_GT (centre, previous * 1.3) << "part " << part;
        previous = centre;
    }

    // An image that cannot be loaded has width and height 0, so a missing picture fails on its
    // size.
    const auto picture = juce::ImageFileFormat::loadFrom (file ("sweep.png"));
    EXPECT_EQ (picture.getWidth(), 1200);
    EXPECT_EQ (picture.getHeight(), 600);
}

TEST_F (RenderTest, StateWrittenAndReadBackGivesTheSameParameters)
{
    const auto first = file ("first.state"), second = file ("second.state");
    renderOrFail ({ "--silence", "0.1", "--set", "freq=1234", "--set", "tone=B", "--set", "output=-3.5", "--set", "width=2.5", "-o", file ("1.wav").getFullPathName(), "--save-state", first.getFullPathName() });
    // Gets its settings from the first state alone, with no --set, so a value lost in loading
    // makes the second state differ.
    renderOrFail ({ "--silence", "0.1", "--state", first.getFullPathName(), "-o", file ("2.wav").getFullPathName(), "--save-state", second.getFullPathName() });

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_TRUE (a == b);

    // A fresh processor starts from its defaults, so the values set above can come from nowhere
    // but the state. This catches a setting dropped by both renders alike, which equal bytes would
    // hide.
    LiftoraAudioProcessor processor;
    processor.setStateInformation (b.getData(), static_cast<int> (b.getSize()));
    const auto value = [&] (const juce::String& id)
    { return processor.apvts.getRawParameterValue (id)->load(); };
    EXPECT_EQ (value (freqID), 1234.0f);
    // The choice named B on the command line is held as a number, here 2.
    EXPECT_EQ (value (toneID), 2.0f);
    EXPECT_FLOAT_EQ (value (outputID), -3.5f);
    EXPECT_FLOAT_EQ (value (widthID), 2.5f);
    // Neither render sets mix, so this checks that an untouched parameter passes through both
    // states unchanged.
    EXPECT_EQ (value (mixID), 50.0f);
}

// Every factory preset, named as a user types it, sets all eight values; --set changes one of them
// further; and on its own noise the preset stays at or below full scale over a full sweep.
TEST_F (RenderTest, PresetsSetTheirValuesAndStayBelowFullScaleOverAFullSweep)
{
    for (const auto& preset : presetTable)
    {
        SCOPED_TRACE (preset.name);
        const auto state = file ("preset.state");
        // The 32-bit format matters to the peak check: integer samples cannot go above full scale
        // and would hide an overshoot. The upper-cased name must still find its preset.
        renderOrFail ({ "--bars", "8", "--bpm", "128", "--preset", juce::String (preset.name).toUpperCase(), "--sweep", "freq=20:20000:exp", "--set", "input=-3", "--bits", "32", "--seed", "1", "-o", file ("sweep.wav").getFullPathName(), "--save-state", state.getFullPathName() });

        const auto sweep = readAudio (file ("sweep.wav"));
        // 8 bars of 4 beats at 128 BPM last 15 s, which is 720000 samples at 48 kHz.
        ASSERT_EQ (sweep.getNumSamples(), 720000);
        EXPECT_LE (peakOf (sweep), 1.0f);

        juce::MemoryBlock saved;
        ASSERT_TRUE (state.loadFileAsData (saved));
        LiftoraAudioProcessor processor;
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        // parameterTable and a preset's values share one order, so the same index serves both;
        // reordering one alone would check values against the wrong parameters.
        for (size_t i = 0; i < numParameters; ++i)
        {
            const juce::String id (parameterTable[i].id);
            if (id == "freq")
                continue; // swept: at the last block's start, just below 20 kHz
            // The explicit --set must win over the preset's own input value.
            const auto expected = id == "input" ? -3.0f : preset.values[i];
            EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (id)->load(), expected) << id;
        }
    }
}

TEST_F (RenderTest, BarsAtATempoLastExactlyThatManySamples)
{
    struct Case
    {
        const char* bars;
        const char* bpm;
        const char* beatsPerBar;
        const char* sampleRate;
        int expected;
    };

    // The length is bars * beats * 60 / BPM * rate, rounded once at the end. For the second case,
    // 9 beats of 0.6 s make 5.4 s, times 44100 gives 238140.
    const Case cases[] = {
        { "8", "128", "4", "48000", 720000 }, // 15 s exactly
        { "3", "100", "3", "44100", 238140 }, // 5.4 s in 3/4
        { "7", "133", "4", "48000", 606316 }, // 606315.79: the tempo does not divide the rate
        { "2", "97", "4", "44100", 218227 }, // 218226.80
        { "1", "448", "4", "22050", 11813 }, // 11812.5: halves round up
        { "0.5", "120", "4", "48000", 48000 }, // half a bar
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bars) + " bars at " + c.bpm + " BPM, " + c.beatsPerBar + " beats, " + c.sampleRate + " Hz");
        const auto out = file ("bars.wav");
        renderOrFail ({ "--bars", c.bars, "--bpm", c.bpm, "--beats-per-bar", c.beatsPerBar, "--sample-rate", c.sampleRate, "--channels", "1", "-o", out.getFullPathName() });
        // Counts the samples in the file itself, so a last block padded to full size or dropped
        // would show.
        EXPECT_EQ (readAudio (out).getNumSamples(), c.expected);
    }
}

TEST_F (RenderTest, AutomationReachesTheParametersAtEachBlockStart)
{
    // Each case names the values a parameter must hold at a block that starts at a fraction of the render.
    struct Case
    {
        juce::StringArray arguments;
        const juce::String* parameter;
        // Takes the block's first sample divided by the render's length, from 0 to just below 1,
        // and returns the value in the parameter's own unit.
        std::function<double (double position)> expected;
    };

    // 0.5 s at 40 kHz in blocks of 1000: block starts at every twentieth of the render.
    const juce::StringArray fractions { "--silence", "0.5", "--sample-rate", "40000", "--block", "1000" };
    // Four bars at 150 BPM in 48 kHz: 6.4 s, bars of 76800 samples, blocks of 512 that do not fall on them.
    const juce::StringArray bars { "--bars", "4", "--bpm", "150", "--sample-rate", "48000", "--block", "512" };

    // The base is taken by value, so adding curves leaves the shared list as it was for the next
    // case.
    const auto with = [] (juce::StringArray base, const juce::StringArray& more)
    {
        base.addArray (more);
        return base;
    };

    // An exponential segment moves by equal ratios: freq from 100 to 10000 stands at 1000 halfway,
    // where a straight line would give 5050. Outside its points a curve holds the nearest value,
    // so width stays 0.5 until 0.25 and 2 after 0.75. Both peak segments grow fourfold, so one
    // power describes them. Points in bars are divided by the four bars of the render: 1b is 0.25
    // and 3.5b is 0.875, so noise half a bar in, at 0.125, is -36 + 30 * 0.5 = -21.
    const Case cases[] = {
        { with (fractions, { "--curve", "mix=0:0,0.5:100,1:50" }), &mixID, [] (double p)
            { return p < 0.5 ? 200.0 * p : 100.0 - 100.0 * (p - 0.5); } },
        { with (fractions, { "--curve", "freq=0:100,1:10000:exp" }), &freqID, [] (double p)
            { return 100.0 * std::pow (100.0, p); } },
        { with (fractions, { "--curve", "width=0.25:0.5,0.75:2" }), &widthID, [] (double p)
            { return 0.5 + 1.5 * juce::jlimit (0.0, 1.0, (p - 0.25) / 0.5); } },
        { with (fractions, { "--curve", "peak=0:1,0.5:4:exp,1:16:exp" }), &peakID, [] (double p)
            { return std::pow (4.0, p / 0.5); } },
        // Several at once: a noise fade-in over the first bar, a mix ramp and a freq sweep.
        { with (bars, { "--curve", "noise=0b:-36,1b:-6", "--curve", "mix=0:20,3.5b:100", "--sweep", "freq=200:12000:exp" }), &noiseID, [] (double p)
            { return -36.0 + 30.0 * juce::jmin (1.0, p * 4.0); } },
        { with (bars, { "--curve", "noise=0b:-36,1b:-6", "--curve", "mix=0:20,3.5b:100", "--sweep", "freq=200:12000:exp" }), &mixID, [] (double p)
            { return 20.0 + 80.0 * juce::jmin (1.0, p / 0.875); } },
        { with (bars, { "--curve", "noise=0b:-36,1b:-6", "--curve", "mix=0:20,3.5b:100", "--sweep", "freq=200:12000:exp" }), &freqID, [] (double p)
            { return 200.0 * std::pow (60.0, p); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ") + " -> " + *c.parameter);
        auto arguments = c.arguments;
        arguments.addArray (juce::StringArray { "-o", file ("curve.wav").getFullPathName() });

        std::vector<std::pair<juce::int64, float>> seen;
        RenderSummary summary;
        // The observer reads the parameter during the render, as the written audio could not show
        // its exact value. It is handed the base class, and the cast holds only while the renderer
        // runs a LiftoraAudioProcessor.
        const auto result = renderOptions (parseArguments (arguments), summary, [&] (juce::int64 firstSample, const juce::AudioProcessor& processor)
            { seen.emplace_back (firstSample, static_cast<const LiftoraAudioProcessor&> (processor).apvts.getRawParameterValue (*c.parameter)->load()); });
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto blockSize = arguments[arguments.indexOf ("--block") + 1].getIntValue();
        // The parameters snap to their steps: 1 Hz for freq, 0.01 for the others.
        const auto halfStep = *c.parameter == freqID ? 0.5 : 0.005;
        // Divides rounding up, so a partial last block would count as well. Here 20000 samples in
        // blocks of 1000 give 20 calls, and 307200 in blocks of 512 give 600.
        ASSERT_EQ (static_cast<juce::int64> (seen.size()), (summary.numSamples + blockSize - 1) / blockSize);
        for (size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_EQ (seen[i].first, static_cast<juce::int64> (i) * blockSize);
            const auto expected = c.expected (static_cast<double> (seen[i].first) / static_cast<double> (summary.numSamples));
            // Snapping to the nearest step moves a value by at most half a step; the extra 0.0001
            // covers float rounding.
            EXPECT_NEAR (seen[i].second, expected, halfStep + 1.0e-4) << "block " << i;
        }
    }
}

TEST_F (RenderTest, LevelTargetsAreMetInTheWrittenFile)
{
    struct Case
    {
        const char* option;
        double target;
        const char* name;
        const char* bits;
    };

    const Case cases[] = {
        { "--loudness", -16.0, "loud.wav", "24" },
        { "--loudness", -23.0, "loud.flac", "16" },
        { "--loudness", -9.5, "loud-float.wav", "32" },
        { "--peak", -1.0, "peak.aiff", "24" },
        { "--peak", 3.0, "peak-float.wav", "32" }, // float may go above full scale
        { "--true-peak", -1.0, "true-peak.wav", "24" },
        { "--true-peak", -2.0, "true-peak.flac", "16" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " " + juce::String (c.target) + " " + c.name);
        const auto out = file (c.name);
        // Runs through runTool because the printed measurement and gain are checked along with the
        // file.
        const auto [exitCode, printed] = runTool ({ "--bars", "2", "--bpm", "128", "--set", "tone=P", "--set", "mix=100", "--set", "peak=9", "--sweep", "freq=200:12000:exp", "--seed", "4", "--bits", c.bits, c.option, juce::String (c.target), "-o", out.getFullPathName() });
        ASSERT_EQ (exitCode, 0) << printed;
        EXPECT_TRUE (printed.contains ("measured") && printed.contains ("gain")) << printed;

        double sampleRate = 0.0;
        const auto written = readAudio (out, &sampleRate);
        ASSERT_GT (written.getNumSamples(), 0);
        if (juce::String (c.option) == "--loudness")
        {
            const auto loudness = measureLoudness (written, sampleRate);
            // The loudness is optional, so it must be known to exist before it is dereferenced
            // below.
            ASSERT_TRUE (loudness.has_value());
            EXPECT_NEAR (*loudness, c.target, 0.1);
        }
        else if (juce::String (c.option) == "--true-peak")
        {
            LevelMeter meter (written.getNumChannels(), sampleRate, true);
            meter.add (written, written.getNumSamples());
            ASSERT_TRUE (meter.truePeak().has_value());
            // Measured on the written file, so the tolerance also has to cover the rounding to 16
            // or 24 bits. A gain worked out from the sample peak would leave this value above the
            // target.
            EXPECT_NEAR (juce::Decibels::gainToDecibels (*meter.truePeak()), c.target, 0.05);
            EXPECT_LT (meter.samplePeak(), *meter.truePeak()) << "between the samples, the wave rises higher";
        }
        else
        {
            // A target of 3 dB means a peak of about 1.41, which is why that case is written as
            // 32-bit float.
            EXPECT_NEAR (juce::Decibels::gainToDecibels (static_cast<double> (peakOf (written))), c.target, 0.01);
        }
    }
}

TEST_F (RenderTest, WavFilesCarryTheirTempoForDaws)
{
    // Two seconds at 48 kHz. Silence will do, since these cases check the metadata and not the
    // sound.
    juce::AudioBuffer<float> twoSeconds (2, 96000);
    twoSeconds.clear();
    writeFloatWav (file ("in.wav"), twoSeconds, 48000.0);

    struct Case
    {
        juce::StringArray arguments;
        const char* tempo;
        const char* beats;
        const char* numerator;
    };

    // Beats are bars times beats per bar, so 3 bars of 3 give 9. For the input file they come from
    // its length: 2 s at 120 BPM hold 4.
    const Case cases[] = {
        { { "--bars", "2", "--bpm", "140" }, "140", "8", "4" },
        { { "--bars", "3", "--bpm", "90", "--beats-per-bar", "3" }, "90", "9", "3" },
        { { "--bars", "1", "--bpm", "127.5" }, "127.5", "4", "4" },
        // An input file brings its own length; the tempo alone says how many beats it holds.
        { { "--input", file ("in.wav").getFullPathName(), "--bpm", "120" }, "120", "4", "4" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        arguments.addArray (juce::StringArray { "-o", file ("tagged.wav").getFullPathName() });
        renderOrFail (arguments);

        juce::StringPairArray metadata;
        readAudio (file ("tagged.wav"), nullptr, &metadata);
        // Compared as numbers, so the way the tempo is written out does not matter here; the text
        // checks below do fix it, as "127.5 BPM" or "140 BPM" without decimals.
        EXPECT_EQ (metadata[juce::WavAudioFormat::acidTempo].getDoubleValue(), juce::String (c.tempo).getDoubleValue());
        EXPECT_EQ (metadata[juce::WavAudioFormat::acidBeats], c.beats);
        EXPECT_EQ (metadata[juce::WavAudioFormat::acidNumerator], c.numerator);
        EXPECT_EQ (metadata[juce::WavAudioFormat::acidDenominator], "4");
        EXPECT_EQ (metadata[juce::WavAudioFormat::acidOneShot], "0");
        EXPECT_EQ (metadata[juce::WavAudioFormat::acidStretch], "1");
        EXPECT_TRUE (metadata[juce::WavAudioFormat::riffInfoComment2].startsWith (juce::String (c.tempo) + " BPM")) << metadata.getDescription();
        EXPECT_TRUE (metadata[juce::WavAudioFormat::bwavDescription].startsWith (juce::String (c.tempo) + " BPM")) << metadata.getDescription();
    }

    // Without a tempo there is nothing to tell a DAW.
    renderOrFail ({ "--silence", "0.1", "-o", file ("plain.wav").getFullPathName() });
    juce::StringPairArray metadata;
    readAudio (file ("plain.wav"), nullptr, &metadata);
    // Asks for the key itself, because reading a missing one just gives an empty string.
    EXPECT_FALSE (metadata.containsKey (juce::WavAudioFormat::acidTempo));
}

TEST_F (RenderTest, EveryFormatHoldsTheFloatRenderAtItsBitDepth)
{
    // Each format is rendered anew, so the fixed seed is what makes the samples comparable. The
    // peak of -0.5 dB, about 0.944, keeps the integer formats from clipping, which would push
    // samples away from the float render.
    const juce::StringArray riser { "--bars", "1", "--bpm", "120", "--sample-rate", "44100", "--set", "mix=100", "--set", "width=3", "--sweep", "freq=300:9000:exp", "--seed", "11", "--peak", "-0.5" };
    const auto renderAs = [&] (const juce::String& name, const char* bits)
    {
        auto arguments = riser;
        arguments.addArray (juce::StringArray { "--bits", bits, "-o", file (name).getFullPathName() });
        renderOrFail (arguments);
        return readAudio (file (name));
    };

    const auto reference = renderAs ("float.wav", "32");
    // One bar of 4 beats at 120 BPM is 2 s, or 88200 samples at 44.1 kHz.
    ASSERT_EQ (reference.getNumSamples(), 88200);

    for (const auto* bits : { "16", "24" })
    {
        SCOPED_TRACE (juce::String (bits) + "-bit");
        // The number of steps from 0 to full scale: 2^15 = 32768 for 16 bits and 2^23 = 8388608
        // for 24.
        const auto fullScale = std::ldexp (1.0, juce::String (bits).getIntValue() - 1);
        const auto wav = renderAs (juce::String ("int") + bits + ".wav", bits);

        for (const auto* extension : { ".flac", ".aiff" })
        {
            SCOPED_TRACE (extension);
            const auto other = renderAs (juce::String ("int") + bits + extension, bits);
            // Length and channels must match before the loops below index both buffers by the
            // reference's size.
            ASSERT_EQ (other.getNumSamples(), reference.getNumSamples());
            ASSERT_EQ (other.getNumChannels(), reference.getNumChannels());

            // Mismatches are counted and reported once per kind, instead of one failure for each
            // sample.
            int offGrid = 0, offReference = 0, offWav = 0;
            for (int channel = 0; channel < reference.getNumChannels(); ++channel)
                for (int i = 0; i < reference.getNumSamples(); ++i)
                {
                    const auto sample = static_cast<double> (other.getSample (channel, i));
                    const auto steps = sample * fullScale;
                    // No tolerance is needed: a float holds a 24-bit integer divided by a power of
                    // two exactly, so a true 16-bit sample of 0.25 gives exactly 8192 steps.
                    offGrid += steps != std::round (steps);
                    // Rounding may go either way, so up to one whole step of difference is
                    // allowed.
                    offReference += std::abs (steps - reference.getSample (channel, i) * fullScale) > 1.0;
                    // FLAC and AIFF store integer samples without loss, so they must equal the WAV
                    // of the same depth exactly.
                    offWav += other.getSample (channel, i) != wav.getSample (channel, i);
                }
            EXPECT_EQ (offGrid, 0) << "samples between the steps of the bit depth";
            EXPECT_EQ (offReference, 0) << "samples more than one step from the float render";
            EXPECT_EQ (offWav, 0) << "samples unlike the WAV file of the same depth";
        }
    }
}
