// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

// What both plug-ins' processors do alike around their engines: effects that work in place on
// the host's buffer, mono or stereo.
namespace InPlaceEffect
{
/** Mono or stereo, the input as the output. */
inline bool isLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts)
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

/** Clears the output channels that have no input, and for a block that is not empty hands
    `render` the processor's output channels of the host's buffer, in place, without denormals. */
template <typename Render>
void process (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, Render&& render)
{
    const auto totalIn = processor.getTotalNumInputChannels();
    const auto totalOut = processor.getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = totalIn; channel < totalOut; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numSamples == 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = juce::jmin (totalOut, buffer.getNumChannels());

    if (buffer.getNumChannels() == numChannels)
    {
        std::forward<Render> (render) (buffer);
    }
    else
    {
        // A buffer that refers to existing channels allocates nothing for up to 32 of them.
        juce::AudioBuffer<float> outputChannels (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        std::forward<Render> (render) (outputChannels);
    }
}
} // namespace InPlaceEffect
