// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
// Fills each channel with the same sine, shifted by 7 samples per channel, so that swapped or
// duplicated channels would show in a comparison.
juce::AudioBuffer<float> sineBlock (int numChannels, int numSamples, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * std::sin (0.05f * static_cast<float> (i + 7 * ch)));
    return buffer;
}

} // namespace

TEST (Processor, HostFacingAnswers)
{
    LiftoraAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Liftora");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Untitled");
    // Renaming is ignored: the one program keeps its name, and selecting it again changes nothing.
    processor.changeProgramName (0, "Renamed");
    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getProgramName (0), "Untitled");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // The calls below dereference bus 0 in each direction, so the test stops here if either is
    // missing.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // The caller owns the new editor. It is declared after the processor and so destroyed before
    // it, as an editor must not outlive its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<LiftoraAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 400);
}

TEST (Processor, EngineStartsAtItsOwnValuesUntilPrepared)
{
    LiftoraAudioProcessor processor;
    // The parameter's default is 800, but constructing the processor does not pass it on: the
    // engine still holds its own 20 until prepareToPlay.
    EXPECT_EQ (processor.engine.freq, 20.0f);

    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.engine.freq, 800.0f);
    EXPECT_EQ (processor.engine.sampleRate, 48000.0f);
    EXPECT_EQ (processor.engine.blockSize, 256);
    EXPECT_EQ (processor.engine.numChannels, 2);
    // The processor is compared with itself, its engine against its parameters. An empty text
    // means that no setting differs.
    EXPECT_EQ (engineMismatches (processor, processor), "");
}

// Changing one parameter has to bring the whole engine up to date, not only the setting that
// belongs to it.
TEST (Processor, AnySingleChangeCopiesAllEightSettings)
{
    const std::pair<const juce::String&, float> changes[] = {
        { noiseID, -12.0f },
        { toneID, 2.0f },
        { mixID, 75.0f },
        { freqID, 3000.0f },
        { widthID, 2.5f },
        { peakID, 9.0f },
        { inputID, -3.0f },
        { outputID, 4.5f },
    };

    for (const auto& [id, value] : changes)
    {
        SCOPED_TRACE (id);
        // A new processor for each row matters: after an earlier change the engine would already
        // match. Here a change of noise alone must also move the engine's freq from 20 to 800.
        LiftoraAudioProcessor processor; // engine still at its construction values
        setParameter (processor, id, value);
        EXPECT_FLOAT_EQ (parameterValue (processor, id), value);
        EXPECT_EQ (engineMismatches (processor, processor), "");
    }
}

TEST (Processor, UnityGainsPassTheBlockThrough)
{
    LiftoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    // At a mix of 0 only the dry signal is left, and both gains stand at their default of 0 dB.
    setParameter (processor, mixID, 0.0f);

    auto block = sineBlock (2, 512, 0.8f);
    const auto original = block;
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    // The comparison allows no tolerance, so the dry path may not even introduce rounding errors.
    EXPECT_TRUE (identical (block, original));
}

TEST (Processor, GainsScaleBeforeAndAfterTheEngine)
{
    struct Case
    {
        float inputDb, outputDb, factor;
    };

    // The factor is 10 to the power of (input + output) / 20. 6 dB gives about 1.995, -24 dB gives
    // about 0.063, and 12 with -12 cancel to 1.
    const Case cases[] = {
        { 6.0f, 0.0f, 1.9952623f },
        { 0.0f, 6.0f, 1.9952623f },
        { -24.0f, 0.0f, 0.0630957f },
        { 12.0f, -12.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputDb) + " / " + juce::String (c.outputDb));
        LiftoraAudioProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        // Keeps the noise out, so the output is the input times one factor.
        setParameter (processor, mixID, 0.0f);
        setParameter (processor, inputID, c.inputDb);
        setParameter (processor, outputID, c.outputDb);

        auto block = sineBlock (2, 256, 0.5f);
        const auto original = block;
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The peak covers the whole block but says nothing about sign or position, so every
            // 17th sample is compared as well. The small tolerance allows for float rounding in
            // the gains.
            EXPECT_NEAR (block.getMagnitude (ch, 0, 256), original.getMagnitude (ch, 0, 256) * c.factor, 1.0e-5f);
            for (int i = 0; i < 256; i += 17)
                EXPECT_NEAR (block.getSample (ch, i), original.getSample (ch, i) * c.factor, 1.0e-5f);
        }
    }
}

// The LV2 description leaves the transport position out of what the plug-in takes, which spares
// hosts sending it every cycle: a processor that reads the play head needs it put back there.
TEST (Processor, NeverAsksForThePlayHead)
{
    // Counts the calls and answers with a playing transport, so a processor that asks gets a
    // usable position.
    struct CountingPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++asked;
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (128.0);
            return info;
        }

        // Mutable because getPosition is const in the base class but has to count.
        mutable int asked = 0;
    };

    // Declared before the processor, which keeps only a pointer to it, so that it is destroyed
    // later.
    CountingPlayHead playHead;
    LiftoraAudioProcessor processor;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    // A new freq before each block makes the engine take over changed settings too, not just
    // process audio.
    for (const auto freq : { 800.0f, 2000.0f, 5000.0f })
    {
        setParameter (processor, freqID, freq);
        auto block = sineBlock (2, 256, 0.5f);
        processor.processBlock (block, midi);
    }

    processor.releaseResources();
    // Read last, so that preparing, parameter changes, processing and releasing are all covered.
    EXPECT_EQ (playHead.asked, 0);
}

TEST (Processor, EmptyBlockLeavesTheEngineUntouched)
{
    LiftoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    // Each draw from the generator moves its seed on, so an unchanged seed shows that no noise was
    // produced.
    const auto seed = processor.engine.whiteRandom.getSeed();

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);

    EXPECT_EQ (processor.engine.whiteRandom.getSeed(), seed);

    // Control: a single sample does draw from the noise.
    juce::AudioBuffer<float> single (2, 1);
    single.clear();
    processor.processBlock (single, midi);
    EXPECT_NE (processor.engine.whiteRandom.getSeed(), seed);
}

TEST (Processor, MidiPassesUnchanged)
{
    LiftoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 128);

    // The positions lie near the start, in the middle and on the last sample of the 128-sample
    // block, so events lost at the end would be noticed.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 64);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 127);
    // The block is processed with the same buffer passed by reference, so the expected events have
    // to be copied first.
    const auto original = midi;

    auto block = sineBlock (2, 128, 0.25f);
    processor.processBlock (block, midi);

    // The loop advances a second iterator in step with the first, so unequal counts would run it
    // past its end.
    ASSERT_EQ (midi.getNumEvents(), original.getNumEvents());
    auto expected = original.begin();
    for (const auto metadata : midi)
    {
        const auto other = *expected++;
        EXPECT_EQ (metadata.samplePosition, other.samplePosition);
        // Lengths must agree before the byte comparison, which reads that many bytes from both
        // messages.
        ASSERT_EQ (metadata.numBytes, other.numBytes);
        EXPECT_EQ (std::memcmp (metadata.data, other.data, static_cast<size_t> (metadata.numBytes)), 0);
    }
}
