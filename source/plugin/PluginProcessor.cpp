// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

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
    const auto numeric = juce::AudioParameterFloatAttributes()
                             .withStringFromValueFunction (ParameterText::numberFromValue)
                             .withValueFromStringFunction (ParameterText::valueFromNumber);
    const auto letters = juce::AudioParameterFloatAttributes()
                             .withStringFromValueFunction (ParameterText::colourFromValue)
                             .withValueFromStringFunction (ParameterText::valueFromColour);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& parameter : parameterTable)
        parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { parameter.id, 1 },
            parameter.name,
            juce::NormalisableRange<float> (parameter.start, parameter.end, parameter.interval, parameter.skew),
            parameter.defaultValue,
            parameter.textForm == TextForm::number ? numeric : letters));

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
    const auto totalIn = getTotalNumInputChannels();
    const auto totalOut = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = totalIn; channel < totalOut; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numSamples == 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = juce::jmin (totalOut, buffer.getNumChannels());

    // The gains go into the engine's own pass over the block, each read for every sample so that
    // a change lands where it was made, without a ramp.
    const auto input = [this] { return inputGain (engine.inputDb); };
    const auto output = [this] { return outputGain (engine.outputDb); };

    if (buffer.getNumChannels() == numChannels)
    {
        engine.process (buffer, input, output);
    }
    else
    {
        // The engine sees exactly the processor's output channels of the host's buffer, in place;
        // a buffer that refers to existing channels allocates nothing for up to 32 of them.
        juce::AudioBuffer<float> outputChannels (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        engine.process (outputChannels, input, output);
    }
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
    const auto xml = StateBlock::parse (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! StateBlock::hasUniquePropertyNames (tree))
        return {};

    // Restoring adds an element for each parameter the block does not name; the block saved
    // afterwards must still be one that restores.
    const std::function<int (const juce::ValueTree&)> countElements = [&countElements] (const juce::ValueTree& node)
    {
        auto count = 1;
        for (const auto& child : node)
            count += countElements (child);
        return count;
    };
    auto elements = countElements (tree);
    for (const auto& parameter : parameterTable)
        if (! tree.getChildWithProperty ("id", juce::String (parameter.id)).isValid())
            ++elements;
    if (elements > StateBlock::maximumElementCount)
        return {};

    return tree;
}

void LiftoraAudioProcessor::prepareRestoredState (juce::ValueTree& newState) const
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");

    std::vector<juce::String> unnamed;

    for (const auto& parameter : parameterTable)
    {
        const juce::String id (parameter.id);
        auto named = false;

        for (auto child : newState)
        {
            if (child.getProperty (idProperty).toString() != id)
                continue;

            named = true;

            if (child.hasProperty (valueProperty))
            {
                const auto text = child.getProperty (valueProperty).toString();
                const auto bounded = StateBlock::withBoundedExponent (text);

                if (bounded != text)
                    child.setProperty (valueProperty, bounded, nullptr);
            }

            // "nan" reads as a number but would pass through the range's clamp and reach the
            // engine; it is read as any other text without a number: as 0.
            if (child.hasProperty (valueProperty) && std::isnan (static_cast<double> (child.getProperty (valueProperty))))
                child.setProperty (valueProperty, 0.0, nullptr);
        }

        if (! named)
            unnamed.push_back (id);
    }

    // A parameter the document does not name keeps its current value. Left alone, the parameter
    // tree would append an empty child for it and reset the parameter to its default, so the
    // child is appended here already, holding the current value.
    std::sort (unnamed.begin(), unnamed.end());

    for (const auto& id : unnamed)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, static_cast<double> (apvts.getRawParameterValue (id)->load()), nullptr);
        newState.appendChild (child, nullptr);
    }
}

bool LiftoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void LiftoraAudioProcessor::applyPreset (const Preset& preset)
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* parameter = apvts.getParameter (parameterTable[i].id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (preset.values[i]));
    }
}
