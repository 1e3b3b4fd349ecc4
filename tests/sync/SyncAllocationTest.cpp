// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's processBlock allocates nothing once prepared, as the song moves, jumps, loops and
// stops and every parameter moves (counted by AllocationCounting.h).

#include "AllocationCounting.h"
#include "SyncSupport.h"

#include <gtest/gtest.h>

using namespace SyncSupport;

TEST (SyncAllocation, ProcessBlockAllocatesNothingOncePrepared)
{
    if (! canCount)
        GTEST_SKIP() << "allocations are counted only with glibc";

    constexpr int preparedSize = 512;
    const int sizes[] = { preparedSize, 1, 0, 333, 64, preparedSize - 1, 2 };

    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (layout.getDescription());
        LiftoraSyncProcessor processor;
        SongPlayHead head;
        processor.setPlayHead (&head);
        ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
        processor.prepareToPlay (48000.0, preparedSize);

        juce::Random random (42);
        juce::AudioBuffer<float> storage (layout.size(), preparedSize);
        juce::MidiBuffer midi;
        long total = 0;
        auto ppq = 0.0;

        for (int block = 0; block < 3000; ++block)
        {
            // From this thread, outside the counted call: every parameter now and then, a jump,
            // a loop, a stop and blocks without a position.
            if (block % 7 == 0)
                for (const auto* id : LiftoraSyncProcessor::parameterIds())
                {
                    auto* parameter = processor.apvts.getParameter (id);
                    parameter->setValueNotifyingHost (random.nextFloat());
                }

            const auto numSamples = sizes[static_cast<size_t> (block) % std::size (sizes)];
            ppq = block % 97 == 0 ? 64.0 * random.nextDouble() : ppq + numSamples / 48000.0 * 2.0;
            auto position = playing (ppq);
            position.setIsLooping (block % 3 == 0);
            position.setLoopPoints (juce::AudioPlayHead::LoopPoints { ppq, ppq + 0.01 });
            position.setIsPlaying (block % 11 != 0);
            head.position = block % 5 == 0 ? juce::Optional<juce::AudioPlayHead::PositionInfo>() : position;

            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), layout.size(), numSamples);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            const auto counted = allocationsDuring ([&]
                { processor.processBlock (buffer, midi); });

            // The first block after prepare may still settle; from then on nothing may allocate.
            if (block > 0)
                total += counted;

            if (block % 13 == 0)
                processor.reset(); // as hosts do around a stop, on the audio thread
        }

        EXPECT_EQ (total, 0);
    }
}
