// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation tests' run of a prepared processor: many blocks of changing sizes, each counted
// by AllocationCounting.h (include this in the one file that includes that).
#pragma once

#include "AllocationCounting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iterator>

namespace
{
/** The allocations processBlock makes over 3000 blocks of `numChannels` channels and sizes up to
    `preparedSize` (the first block, which may still settle, left out). Before each block, outside
    the counted call, `beforeBlock (block, numSamples, random)` may move parameters and the song;
    the block is then filled with noise from the same `random`. */
template <typename BeforeBlock>
long processBlockAllocations (juce::AudioProcessor& processor, int numChannels, int preparedSize, BeforeBlock&& beforeBlock)
{
    const int sizes[] = { preparedSize, 1, 0, 333, 64, preparedSize - 1, 2 };

    juce::Random random (42);
    juce::AudioBuffer<float> storage (numChannels, preparedSize);
    juce::MidiBuffer midi;
    long total = 0;

    for (int block = 0; block < 3000; ++block)
    {
        const auto numSamples = sizes[static_cast<size_t> (block) % std::size (sizes)];
        beforeBlock (block, numSamples, random);

        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), numChannels, numSamples);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        const auto counted = allocationsDuring ([&]
            { processor.processBlock (buffer, midi); });

        if (block > 0)
            total += counted;
    }

    return total;
}
} // namespace
