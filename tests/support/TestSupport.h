// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Buffers.h"
#include "PluginProcessor.h"

// Helpers shared by the test programs. They drive the processor as a host would and carry no
// test framework, so the fuzzer can use them too.
namespace TestSupport
{
inline void setParameter (LiftoraAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (const LiftoraAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

/** Every parameter away from its default, so that a restore that wrongly resets shows. */
inline void setAwayFromDefaults (LiftoraAudioProcessor& processor)
{
    setParameter (processor, noiseID, -12.0f);
    setParameter (processor, toneID, 2.0f);
    setParameter (processor, mixID, 25.0f);
    setParameter (processor, freqID, 1234.0f);
    setParameter (processor, widthID, 2.0f);
    setParameter (processor, peakID, 6.0f);
    setParameter (processor, inputID, -3.0f);
    setParameter (processor, outputID, 4.0f);
}

inline juce::MemoryBlock save (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

/** The engine settings of `processor` that differ from the parameter values of `source`, by
    parameter ID; empty when they all agree exactly. */
inline juce::String engineMismatches (const LiftoraAudioProcessor& processor, const LiftoraAudioProcessor& source)
{
    const auto& engine = processor.engine;
    const std::pair<const juce::String&, float> settings[] = {
        { noiseID, engine.noiseDb },
        { toneID, engine.tone },
        { mixID, engine.mix },
        { freqID, engine.freq },
        { widthID, engine.width },
        { peakID, engine.peakDb },
        { inputID, engine.inputDb },
        { outputID, engine.outputDb },
    };

    juce::StringArray differing;
    for (const auto& [id, value] : settings)
        if (value != parameterValue (source, id))
            differing.add (id + " " + juce::String (value) + " != " + juce::String (parameterValue (source, id)));
    return differing.joinIntoString (", ");
}
} // namespace TestSupport
