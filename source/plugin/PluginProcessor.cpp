// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"
#include "InPlaceEffect.h"
#include "PluginEditor.h"
#include "StateBlock.h"
#include "TableParameter.h"

#include <vector>

namespace
{
const juce::StringArray& parameterIds()
{
    static const auto ids = []
    {
        juce::StringArray all;
        for (const auto& parameter : parameterTable)
            all.add (parameter.id);
        return all;
    }();
    return ids;
}
} // namespace

LiftoraAudioProcessor::LiftoraAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput (inputBus.name, juce::AudioChannelSet::canonicalChannelSet (inputBus.channels), true)
                          .withOutput (outputBus.name, juce::AudioChannelSet::canonicalChannelSet (outputBus.channels), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (const auto& parameter : parameterTable)
        apvts.addParameterListener (parameter.id, this);
}

LiftoraAudioProcessor::~LiftoraAudioProcessor()
{
    for (const auto& parameter : parameterTable)
        apvts.removeParameterListener (parameter.id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout LiftoraAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& parameter : parameterTable)
        parameters.push_back (TableParameter::make (parameter));

    return { parameters.begin(), parameters.end() };
}

const juce::String LiftoraAudioProcessor::getName() const { return "Liftora"; }
bool LiftoraAudioProcessor::acceptsMidi() const { return false; }
bool LiftoraAudioProcessor::producesMidi() const { return false; }
bool LiftoraAudioProcessor::isMidiEffect() const { return false; }
double LiftoraAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int LiftoraAudioProcessor::getNumPrograms() { return 1; }
int LiftoraAudioProcessor::getCurrentProgram() { return 0; }
void LiftoraAudioProcessor::setCurrentProgram (int) {}
// The one program is named as Audio Unit hosts name an unnamed one, so every format lists it alike.
const juce::String LiftoraAudioProcessor::getProgramName (int) { return "Untitled"; }
void LiftoraAudioProcessor::changeProgramName (int, const juce::String&) {}

bool LiftoraAudioProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* LiftoraAudioProcessor::createEditor() { return new LiftoraAudioProcessorEditor (*this); }

void LiftoraAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    updateParameters();
}

void LiftoraAudioProcessor::releaseResources() {}

void LiftoraAudioProcessor::updateParameters()
{
    // The identifiers are read in place: a host may change a parameter on the audio thread.
    setEngineSettings (engine, [this] (const char* id)
        { return apvts.getRawParameterValue (id)->load(); });
}

void LiftoraAudioProcessor::parameterChanged (const juce::String&, float)
{
    updateParameters();
}

void LiftoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    InPlaceEffect::process (*this, buffer, [this] (juce::AudioBuffer<float>& channels)
        {
            // The gains go into the engine's own pass over the block, each read for every sample
            // so that a change lands where it was made, without a ramp.
            engine.process (channels, [this] { return inputGain (engine.inputDb); }, [this] { return outputGain (engine.outputDb); }); });
}

void LiftoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState brings the tree up to date and copies it under the tree's lock; the XML is
    // written from the private copy outside it.
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void LiftoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block comes from the host and may be anything: every check fails silently, and the
    // tree is only touched once the whole document has been parsed.
    auto newState = readState (data, sizeInBytes);

    if (! newState.isValid())
        return;

    prepareRestoredState (newState);
    apvts.replaceState (newState);
}

juce::ValueTree LiftoraAudioProcessor::readState (const void* data, int sizeInBytes) const
{
    return StateBlock::readTree (data, sizeInBytes, apvts.state.getType().toString(), parameterIds());
}

void LiftoraAudioProcessor::prepareRestoredState (juce::ValueTree& newState) const
{
    StateBlock::completeTree (newState, parameterIds(), [this] (const juce::String& id)
        { return apvts.getRawParameterValue (id)->load(); });
}

bool LiftoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return InPlaceEffect::isLayoutSupported (layouts);
}

void LiftoraAudioProcessor::applyPreset (const Preset& preset)
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* parameter = apvts.getParameter (parameterTable[i].id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (preset.values[i]));
    }
}
