// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SyncProcessor.h"

#include <vector>

// What the tests of Liftora Sync's processor share: a host's play head and its parameters.
namespace SyncSupport
{
/** A play head that gives what the test says, as a host's gives what its song says. */
struct SongPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

/** A song playing at `bpm` in 4/4 from quarter note `ppq`, with the bar start and count VST3 hosts give. */
inline juce::AudioPlayHead::PositionInfo playing (double ppq, double bpm = 120.0)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (bpm);
    info.setPpqPosition (ppq);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setBarCount (static_cast<juce::int64> (std::floor (ppq / 4.0)));
    return info;
}

inline void setParameter (LiftoraSyncProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (const LiftoraSyncProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

/** A value for each parameter, in host order, away from its default and on its steps. */
inline std::vector<float> awayFromDefaults()
{
    return { -20.0f, 2.0f, 30.0f, 2.0f, 6.0f, -3.0f, 3.0f, // the shared rows
        1.0f,
        17.0f,
        1.0f,
        300.0f,
        3000.0f,
        2.0f,
        -24.0f }; // Sync's own
}

inline void setAll (LiftoraSyncProcessor& processor, const std::vector<float>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        setParameter (processor, LiftoraSyncProcessor::parameterIds()[i], values[i]);
}
} // namespace SyncSupport
