// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"

#include <cstdint>

// The plug-in's port indices. Hosts bind saved sessions and automation to them, so they never
// change. JUCE's client numbers its own ports: the audio inputs, the audio outputs, then its event
// input and output, latency, free-wheeling and enabled. The parameters' control ports follow, in
// the table's order.
namespace Lv2Ports
{
// Each channel of the main buses is one audio port. Other layouts reach JUCE's client at run time
// only, and the description lists these counts.
inline constexpr uint32_t numAudioInputs = LiftoraAudioProcessor::inputBus.channels;
inline constexpr uint32_t numAudioOutputs = LiftoraAudioProcessor::outputBus.channels;

inline constexpr uint32_t firstAudioInput = 0;
inline constexpr uint32_t firstAudioOutput = firstAudioInput + numAudioInputs;
inline constexpr uint32_t eventInput = firstAudioOutput + numAudioOutputs;
inline constexpr uint32_t eventOutput = eventInput + 1;
inline constexpr uint32_t latency = eventOutput + 1;
inline constexpr uint32_t freeWheeling = latency + 1;
inline constexpr uint32_t enabled = freeWheeling + 1;
inline constexpr uint32_t firstParameter = enabled + 1;
inline constexpr uint32_t numParameterPorts = static_cast<uint32_t> (numParameters);
inline constexpr uint32_t numPorts = firstParameter + numParameterPorts;

// Saved sessions hold these indices: a change to the buses that moves them must be a deliberate
// one, made here as well. (A parameter appended to the table gets the next port and moves none.)
static_assert (LiftoraAudioProcessor::inputBus.channels == 2 && LiftoraAudioProcessor::outputBus.channels == 2,
    "the audio ports are the stereo pair of every saved session");
static_assert (firstParameter == 9, "sessions bind the parameters' ports from index 9");

constexpr bool isParameter (uint32_t port) { return port >= firstParameter && port < numPorts; }
constexpr size_t parameterIndex (uint32_t port) { return port - firstParameter; }
constexpr uint32_t parameterPort (size_t index) { return firstParameter + static_cast<uint32_t> (index); }
} // namespace Lv2Ports
