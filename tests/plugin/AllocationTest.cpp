// SPDX-License-Identifier: GPL-3.0-or-later
// Heap allocations on the audio thread, counted by AllocationCounting.h.

#include "../engine/ReferenceRiser.h"
#include "BlockAllocations.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Sets a parameter from a value in its own units. The id must name a parameter that apvts holds,
// since the returned pointer is used unchecked.
void setParameter (LiftoraAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The host-facing setter takes the normalised 0 to 1 scale, so a plain value such as a
    // frequency in Hz has to pass through the parameter's own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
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

    // A count of nothing proves something only if the counter works, so this demands at least
    // three allocations from a rendering known to make them.
    EXPECT_GE (allocationsDuring ([&]
                   { riser.process (buffer); }),
        3);
    // The volatile pointer makes the store observable; without it the compiler may drop the new
    // expression and the count would be 0.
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

    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (layout.getDescription());
        LiftoraAudioProcessor processor;
        // The layout has to be in place before prepareToPlay, which prepares the processor for the
        // channels it then has.
        ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
        processor.prepareToPlay (48000.0, preparedSize);

        const auto total = processBlockAllocations (processor, layout.size(), preparedSize, [&] (int block, int, juce::Random& random)
            {
                // Every setting moves now and then.
                if (block % 7 == 0)
                {
                    // nextFloat stays below 1, so noise lands between -36 and 0, and each line
                    // below likewise stays in its parameter's range.
                    setParameter (processor, noiseID, -36.0f * random.nextFloat());
                    setParameter (processor, toneID, static_cast<float> (random.nextInt (3)));
                    setParameter (processor, mixID, 100.0f * random.nextFloat());
                    setParameter (processor, freqID, 20.0f + 19980.0f * random.nextFloat());
                    setParameter (processor, widthID, 0.1f + 3.9f * random.nextFloat());
                    setParameter (processor, peakID, 24.0f * random.nextFloat());
                    setParameter (processor, inputID, -24.0f + 48.0f * random.nextFloat());
                    setParameter (processor, outputID, -24.0f + 48.0f * random.nextFloat());
                } });

        EXPECT_EQ (total, 0);
    }
}
