// SPDX-License-Identifier: GPL-3.0-or-later
// Heap allocations on the audio thread, counted by AllocationCounting.h.

#include "../engine/ReferenceRiser.h"
#include "AllocationCounting.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
void setParameter (LiftoraAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void fill (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}
} // namespace

TEST (Allocation, TheCounterSeesTheAllocationsOfAPlainRendering)
{
    if (! canCount)
        GTEST_SKIP() << "allocations are counted only with glibc";

    reference::Riser riser;
    riser.prepare (48000.0, 512, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    EXPECT_GE (allocationsDuring ([&]
                   { riser.process (buffer); }),
        3);
    static int* volatile kept = nullptr;
    EXPECT_EQ (allocationsDuring ([&]
                   { kept = new int (3); }),
        1);
    delete kept;
}

TEST (Allocation, ProcessBlockAllocatesNothingOncePrepared)
{
    if (! canCount)
        GTEST_SKIP() << "allocations are counted only with glibc";

    constexpr int preparedSize = 512;
    const int sizes[] = { preparedSize, 1, 0, 333, 64, preparedSize - 1, 2 };

    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (layout.getDescription());
        LiftoraAudioProcessor processor;
        ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
        processor.prepareToPlay (48000.0, preparedSize);

        juce::Random random (42);
        juce::AudioBuffer<float> storage (layout.size(), preparedSize);
        juce::MidiBuffer midi;
        long total = 0;

        for (int block = 0; block < 3000; ++block)
        {
            // Every setting moves now and then, from this thread, outside the counted call.
            if (block % 7 == 0)
            {
                setParameter (processor, noiseID, -36.0f * random.nextFloat());
                setParameter (processor, toneID, static_cast<float> (random.nextInt (3)));
                setParameter (processor, mixID, 100.0f * random.nextFloat());
                setParameter (processor, freqID, 20.0f + 19980.0f * random.nextFloat());
                setParameter (processor, widthID, 0.1f + 3.9f * random.nextFloat());
                setParameter (processor, peakID, 24.0f * random.nextFloat());
                setParameter (processor, inputID, -24.0f + 48.0f * random.nextFloat());
                setParameter (processor, outputID, -24.0f + 48.0f * random.nextFloat());
            }

            const auto numSamples = sizes[static_cast<size_t> (block) % std::size (sizes)];
            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), layout.size(), numSamples);
            fill (buffer, random);

            const auto counted = allocationsDuring ([&]
                { processor.processBlock (buffer, midi); });

            // The first block after prepare may still settle; from then on nothing may allocate.
            if (block > 0)
                total += counted;
        }

        EXPECT_EQ (total, 0);
    }
}
