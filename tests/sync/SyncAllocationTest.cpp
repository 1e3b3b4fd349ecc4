// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's processBlock allocates nothing once prepared, as the song moves, jumps, loops and
// stops and every parameter moves (counted by AllocationCounting.h).

#include "BlockAllocations.h"
#include "SyncSupport.h"

#include <gtest/gtest.h>

using namespace SyncSupport;

TEST (SyncAllocation, ProcessBlockAllocatesNothingOncePrepared)
{
    if (! canCount)
        GTEST_SKIP() << "allocations are counted only with glibc";

    constexpr int preparedSize = 512;

    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (layout.getDescription());
        LiftoraSyncProcessor processor;
        SongPlayHead head;
        processor.setPlayHead (&head);
        ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
        processor.prepareToPlay (48000.0, preparedSize);

        auto ppq = 0.0;
        const auto total = processBlockAllocations (processor, layout.size(), preparedSize, [&] (int block, int numSamples, juce::Random& random)
            {
                // As hosts do around a stop, on the audio thread: after every 13th block.
                if (block % 13 == 1)
                    processor.reset();

                // Every parameter now and then, a jump, a loop, a stop and blocks without a position.
                if (block % 7 == 0)
                    for (const auto* id : LiftoraSyncProcessor::parameterIds())
                    {
                        auto* parameter = processor.apvts.getParameter (id);
                        parameter->setValueNotifyingHost (random.nextFloat());
                    }

                ppq = block % 97 == 0 ? 64.0 * random.nextDouble() : ppq + numSamples / 48000.0 * 2.0;
                auto position = playing (ppq);
                position.setIsLooping (block % 3 == 0);
                position.setLoopPoints (juce::AudioPlayHead::LoopPoints { ppq, ppq + 0.01 });
                position.setIsPlaying (block % 11 != 0);
                head.position = block % 5 == 0 ? juce::Optional<juce::AudioPlayHead::PositionInfo>() : position; });

        EXPECT_EQ (total, 0);
    }
}
