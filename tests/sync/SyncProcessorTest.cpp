// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's processor as a host drives it: its parameters reaching the riser, the play head
// it reads every block, and its saved state, hostile and foreign ones included.

#include "PluginProcessor.h"
#include "SyncSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace SyncSupport;

namespace
{
constexpr double sampleRate = 48000.0;
// At 48 kHz a block lasts 9.1875 ms, which at 137 bpm is about 0.021 quarter notes.
constexpr int blockSize = 441;

juce::AudioBuffer<float> noiseInput (int numSamples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
    return buffer;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// The output is dropped: callers look at the riser's settings or display afterwards. numSamples
// may be below the prepared block size but should not exceed it.
void processOneBlock (LiftoraSyncProcessor& processor, int numSamples = blockSize)
{
    auto buffer = noiseInput (numSamples, 3);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** A saved-state block around XML text: JUCE's header, the text and its terminator. */
juce::MemoryBlock stateBlock (const juce::String& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // writeInt is little-endian, so the length fills bytes 4 to 7 and the text starts at byte 8.
    // The case with a false length below relies on this layout. The terminator is not counted.
    out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()));
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Plain values, not 0..1, in the order of parameterIds(), so the result compares directly with
// awayFromDefaults().
std::vector<float> valuesOf (const LiftoraSyncProcessor& processor)
{
    std::vector<float> values;
    for (const auto* id : LiftoraSyncProcessor::parameterIds())
        values.push_back (parameterValue (processor, id));
    return values;
}
} // namespace

TEST (SyncProcessor, ParametersAreTheSharedRowsThenSyncsOwn)
{
    LiftoraSyncProcessor processor;
    const auto& parameters = processor.getParameters();
    // This must stop the test on a mismatch, since one parameter too many would index past the end
    // of Sync's own table below.
    ASSERT_EQ (static_cast<size_t> (parameters.size()), syncSharedRows.size() + syncParameterTable.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto index = static_cast<size_t> (i);
        // The shared rows are held as pointers and Sync's own as values, hence a choice for each
        // field. With n shared rows, parameter n reads row 0 of Sync's own table.
        const auto shared = index < syncSharedRows.size();
        const auto* id = shared ? syncSharedRows[index]->id : syncParameterTable[index - syncSharedRows.size()].id;
        const auto* name = shared ? syncSharedRows[index]->name : syncParameterTable[index - syncSharedRows.size()].name;
        const auto start = shared ? syncSharedRows[index]->start : syncParameterTable[index - syncSharedRows.size()].start;
        const auto end = shared ? syncSharedRows[index]->end : syncParameterTable[index - syncSharedRows.size()].end;
        const auto defaultValue = shared ? syncSharedRows[index]->defaultValue : syncParameterTable[index - syncSharedRows.size()].defaultValue;

        const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (id);
        EXPECT_EQ (parameter->getParameterID(), juce::String (id));
        EXPECT_EQ (parameter->getName (64), juce::String (name));
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().start, start);
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().end, end);
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), defaultValue);
        // The line above checks the declared default, this one the live value that a new processor
        // starts with.
        EXPECT_FLOAT_EQ (parameterValue (processor, id), defaultValue);
    }

    // A choice reads as its label in a host.
    const auto* length = processor.apvts.getParameter ("length");
    EXPECT_EQ (length->getText (length->getDefaultValue(), 16), "8");
    EXPECT_EQ (processor.apvts.getParameter ("tone")->getCurrentValueAsText(), "W");
}

TEST (SyncProcessor, EachParameterReachesItsSetting)
{
    LiftoraSyncProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto values = awayFromDefaults();
    // Values away from the defaults show up a setting that is never written, which would otherwise
    // match by chance.
    setAll (processor, values);
    processOneBlock (processor);

    // In host order.
    const auto& s = processor.riser.settings;
    // The order must match parameterIds(), as the loop pairs them by index. A new parameter needs
    // its setting added here, or the size check stops the test. The comparison is exact, so a
    // value has to arrive without any rounding.
    const float settings[] { s.noiseDb, s.tone, s.mix, s.width, s.peakDb, s.inputDb, s.outputDb, s.length, s.startBar, s.mode, s.fromHz, s.toHz, s.curve, s.swellDb };
    ASSERT_EQ (std::size (settings), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (settings[i], values[i]) << LiftoraSyncProcessor::parameterIds()[i];
}

TEST (SyncProcessor, ThePlayHeadDrivesTheRise)
{
    struct Case
    {
        const char* song;
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        // Separates a missing play head from one that returns no position: both leave the position
        // empty, and both must report noPosition.
        bool hasPlayHead;
        SyncStatus status;
        // The fraction of the current pass. A pass is 8 bars of 4 quarter notes, 32 in all, so
        // quarter note 16 gives 0.5, and 40 gives 1.25, of which the finished pass drops out to
        // leave 0.25. Stopped at 8 it still reads 0.25.
        double progress;
    };

    auto stopped = playing (8.0);
    stopped.setIsPlaying (false);

    // The default rise: 8 bars from bar 1, 200 Hz to 8000 Hz in octaves, repeating.
    const Case cases[] {
        { "at the song's start", playing (0.0), true, SyncStatus::following, 0.0 },
        { "at bar 5, half way", playing (16.0), true, SyncStatus::following, 0.5 },
        { "at bar 11, a quarter into the second pass", playing (40.0), true, SyncStatus::following, 0.25 },
        { "stopped at bar 3", stopped, true, SyncStatus::stopped, 0.25 },
        { "a play head without a position", {}, true, SyncStatus::noPosition, 0.0 },
        { "no play head", {}, false, SyncStatus::noPosition, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.song);
        // A new processor for each case, because one that has had a position carries on from it,
        // and the cases without a position would then not read noPosition.
        LiftoraSyncProcessor processor;
        SongPlayHead head;
        head.position = c.position;
        if (c.hasPlayHead)
            processor.setPlayHead (&head);
        processor.prepareToPlay (sampleRate, blockSize);

        processOneBlock (processor, 64); // within one grid step of its start

        EXPECT_EQ (processor.riser.display.status.load(), static_cast<int> (c.status));
        EXPECT_NEAR (processor.riser.display.progress, c.progress, 1.0e-6);
        // The range spans a factor of 8000 / 200 = 40, so equal progress multiplies the frequency
        // equally: 0.25 gives about 503 Hz and 0.5 about 1265 Hz. Without a position it rests at
        // 200 Hz.
        EXPECT_NEAR (processor.riser.display.frequency, 200.0 * std::pow (40.0, c.progress), 0.01);
    }
}

TEST (SyncProcessor, APositionGivenOnceIsFollowedFromThen)
{
    // LV2 hosts may send the position only when it changes: blocks without one continue the
    // last, through bar lines and in the bar count JUCE's LV2 client gives alone.
    auto lv2Position = [] (double ppq)
    {
        auto info = playing (ppq, 137.0);
        // Clearing the bar start leaves the bar count as the only word on where the bar lies.
        info.setPpqPositionOfLastBarStart ({});
        return info;
    };

    for (const auto& first : { playing (3.5, 137.0), lv2Position (3.5) })
    {
        SCOPED_TRACE (first.getPpqPositionOfLastBarStart().hasValue() ? "bar start and count" : "bar count only");
        LiftoraSyncProcessor everyBlock, onlyFirst;
        SongPlayHead everyHead, firstHead;
        everyBlock.setPlayHead (&everyHead);
        onlyFirst.setPlayHead (&firstHead);

        for (auto* processor : { &everyBlock, &onlyFirst })
        {
            processor->prepareToPlay (sampleRate, blockSize);
            // Both risers draw their noise from the same seed; otherwise the outputs would differ
            // whatever the position did.
            processor->riser.reseed (11);
            setParameter (*processor, "length", 1.0f); // two bars: a bar miscounted moves the rise by half
        }

        juce::MidiBuffer midi;
        for (int block = 0; block < 500; ++block) // across two bar lines
        {
            // Worked out from the block number rather than summed, so no rounding error builds up.
            // From 3.5, block 23 starts at about 3.983 and block 24 at about 4.003, so the first
            // bar line falls inside a block. The last block starts near 13.97.
            const auto ppq = *first.getPpqPosition() + block * blockSize / sampleRate * 137.0 / 60.0;
            auto expected = first.getPpqPositionOfLastBarStart().hasValue() ? playing (ppq, 137.0) : lv2Position (ppq);
            everyHead.position = expected;
            // From block 1 on this head answers with no position, and its processor has to count
            // on from block 0 alone.
            firstHead.position = block == 0 ? juce::Optional<juce::AudioPlayHead::PositionInfo> (first) : juce::nullopt;

            // processBlock works in place, so each processor needs a buffer of its own. The shared
            // seed makes the two inputs equal, and it changes with every block.
            auto a = noiseInput (blockSize, block);
            auto b = noiseInput (blockSize, block);
            everyBlock.processBlock (a, midi);
            onlyFirst.processBlock (b, midi);

            ASSERT_EQ (onlyFirst.riser.display.status.load(), everyBlock.riser.display.status.load()) << "block " << block;
            // Compares bits, not values within a tolerance: a continued position that drifted
            // enough to change a single sample fails. The ASSERT stops at the first block that
            // differs.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * blockSize), 0) << "block " << block;
        }
    }
}

TEST (SyncProcessor, StateRoundTripsUnderItsOwnRoot)
{
    LiftoraSyncProcessor original;
    setAll (original, awayFromDefaults());
    juce::MemoryBlock saved;
    original.getStateInformation (saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), LiftoraSyncProcessor::stateType);

    LiftoraSyncProcessor restored;
    restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    // Exact equality: the text form of the state must bring back every float unchanged.
    EXPECT_EQ (valuesOf (restored), awayFromDefaults());

    juce::MemoryBlock again;
    restored.getStateInformation (again);
    // Saving the restored processor must give the same bytes, so loading may neither add to the
    // state nor reorder it.
    EXPECT_EQ (again, saved);
}

TEST (SyncProcessor, ForeignAndHostileStatesLeaveEveryValueInRange)
{
    const juce::String declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
    const auto document = [&] (const juce::String& root, const juce::String& children)
    { return stateBlock (declaration + "<" + root + ">" + children + "</" + root + ">"); };

    // All 300 elements are opened and then closed, so the XML is well formed and its depth is the
    // only thing to refuse it for.
    juce::String deep;
    for (int i = 0; i < 300; ++i)
        deep << "<a>";
    for (int i = 0; i < 300; ++i)
        deep << "</a>";

    juce::MemoryBlock garbage (1000);
    juce::Random (5).fillBitsRandomly (garbage.getData(), garbage.getSize());

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        // Whether the state is expected to change the values. A refused one must leave them all
        // alone; a taken one must change at least one and keep every value in range.
        bool taken;
    };
    const Case cases[] {
        { "Liftora's state", document ("PARAMETERS", R"(<PARAM id="noise" value="-30.0"/><PARAM id="freq" value="900"/>)"), false },
        { "an empty block", {}, false },
        { "random bytes", garbage, false },
        { "a length past the block", [&]
            { auto b = document (LiftoraSyncProcessor::stateType, "");
              // Puts the claimed length above two thousand million, far beyond the block, while
              // the sign bit stays clear so that it still reads as a positive number.
              static_cast<char*> (b.getData())[7] = 0x7f; // the length's top byte
              return b; }(),
            false },
        { "a property twice", document (LiftoraSyncProcessor::stateType, R"(<PARAM id="from" value="300" value="400"/>)"), false },
        { "elements nested past the limit", document (LiftoraSyncProcessor::stateType, deep), false },
        { "values no number or out of range",
            document (LiftoraSyncProcessor::stateType,
                R"(<PARAM id="from" value="nan"/><PARAM id="to" value="inf"/><PARAM id="swell" value="-1e999999999"/>)"
                R"(<PARAM id="startbar" value="1e999999999"/><PARAM id="length" value="-7"/><PARAM id="curve" value="2.6"/>)"
                R"(<PARAM id="mode" value="abc"/><PARAM id="noise" value="-inf"/><PARAM id="width"/>)"),
            true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiftoraSyncProcessor processor;
        SongPlayHead head;
        head.position = playing (10.0);
        processor.setPlayHead (&head);
        processor.prepareToPlay (sampleRate, blockSize);
        // Set before the load, so that a refused state can be told from one that reset everything
        // to the defaults.
        setAll (processor, awayFromDefaults());

        processor.setStateInformation (c.block.getData(), static_cast<int> (c.block.getSize()));

        const auto values = valuesOf (processor);
        if (! c.taken)
            EXPECT_EQ (values, awayFromDefaults());
        else
            EXPECT_NE (values, awayFromDefaults());

        // Checked for refused states too. The bounds come from each parameter's own range, so a
        // changed table needs no change here.
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto range = processor.apvts.getParameter (LiftoraSyncProcessor::parameterIds()[i])->getNormalisableRange();
            EXPECT_TRUE (std::isfinite (values[i]) && values[i] >= range.start && values[i] <= range.end) << LiftoraSyncProcessor::parameterIds()[i] << " = " << values[i];
        }

        // The one buffer goes round, so each block takes the last one's output as its input, and
        // the check after the loop sees the result of all 20.
        auto buffer = noiseInput (blockSize, 1);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
            processor.processBlock (buffer, midi);
        EXPECT_TRUE (allFinite (buffer));
    }
}

TEST (SyncProcessor, LiftoraDoesNotTakeSyncsState)
{
    LiftoraSyncProcessor sync;
    setAll (sync, awayFromDefaults());
    juce::MemoryBlock saved;
    sync.getStateInformation (saved);

    // The reverse of the first case above, where Sync refuses a state under Liftora's root. Here
    // readState must return an invalid tree for Sync's state.
    LiftoraAudioProcessor liftora;
    EXPECT_FALSE (liftora.readState (saved.getData(), static_cast<int> (saved.getSize())).isValid());
}
