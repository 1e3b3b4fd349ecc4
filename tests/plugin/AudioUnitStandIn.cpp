// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioUnitStandIn.h"

#include <algorithm>
#include <limits>

namespace AudioUnitStandIn
{
namespace
{
    // Plays the host-facing side of a plug-in binding around a juce::AudioProcessor. Construction
    // hashes the parameter IDs into a table ordered by index, which listing, lookup and outgoing
    // events share. Stream formats are only remembered until initialize applies them and prepares
    // the processor; render refuses work before that. Presets travel as a dictionary that
    // saveClassInfo builds and restoreClassInfo validates before touching the processor. Parameter
    // callbacks pass through sendToHost, which stays silent while a restore runs.
    bool isNumber (const juce::var& value)
    {
        // A juce::var also converts text and booleans to numbers, so testing the kind first keeps
        // "0" or false from matching 0.
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    // Doubles hold every 32-bit code exactly, so a fractional or out-of-range number never matches.
    bool isNumberEqualTo (const juce::var& value, double expected)
    {
        return isNumber (value) && static_cast<double> (value) == expected;
    }

    // Works on its own copy of the layout and replaces only the first bus in each direction, so
    // further buses keep their channel sets. A direction without buses is left empty.
    juce::AudioProcessor::BusesLayout withMainBuses (juce::AudioProcessor::BusesLayout layout, int numIns, int numOuts)
    {
        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (numIns);

        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (numOuts);

        return layout;
    }

    // The index fallback is hashed as text like any other ID: index 3 becomes the hash of "3".
    juce::String stringIDOf (const juce::AudioProcessorParameter& parameter)
    {
        if (const auto* withID = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
            return withID->paramID;

        // Parameters without a string ID are known by their index, as legacy hosts expect.
        return juce::String (parameter.getParameterIndex());
    }

    // Saving and restoring share these keys, so changing one also changes which stored
    // dictionaries can be read.
    const juce::Identifier versionKey { "version" };
    const juce::Identifier typeKey { "type" };
    const juce::Identifier subtypeKey { "subtype" };
    const juce::Identifier manufacturerKey { "manufacturer" };
    const juce::Identifier dataKey { "data" };
    const juce::Identifier nameKey { "name" };
    const juce::Identifier partKey { "part" };
    const juce::Identifier pluginStateKey { "jucePluginState" };

    const juce::String untitled { "Untitled" };

    // Seven characters are an opening quote, four code characters, a closing quote and the
    // terminator; any other length fails to compile. The text 'abcd' uses positions 1 to 4 and
    // gives 0x61626364.
    constexpr std::uint32_t fourCharCodeFromQuoted (const char (&quoted)[7])
    {
        return fourCharCode ({ quoted[1], quoted[2], quoted[3], quoted[4], 0 });
    }

    // The dictionary stores codes as signed 32-bit numbers, as the host's own format does.
    juce::var codeValue (std::uint32_t code)
    {
        // A code with its top bit set turns negative: 0x80000000 is stored as -2147483648. isCode
        // applies the same conversion before comparing.
        return static_cast<int> (static_cast<std::int32_t> (code));
    }

    bool isCode (const juce::var& value, std::uint32_t code)
    {
        return isNumberEqualTo (value, static_cast<double> (static_cast<std::int32_t> (code)));
    }
} // namespace

ComponentDescription ComponentDescription::ofThisPlugIn()
{
    // The build settings spell the type as a multi-character literal, which would be compiled with
    // an implementation-defined value; its text gives the four characters exactly.
    constexpr auto type = fourCharCodeFromQuoted (JUCE_STRINGIFY (JucePlugin_AUMainType));

    return { type,
        static_cast<std::uint32_t> (JucePlugin_AUSubType),
        static_cast<std::uint32_t> (JucePlugin_AUManufacturerCode) };
}

std::uint32_t parameterID (const juce::String& parameterStringID)
{
    // A hash of -1 is 0xffffffff as unsigned and becomes 0x7fffffff.
    return static_cast<std::uint32_t> (parameterStringID.hashCode()) & 0x7fffffffu;
}

Instance::Instance (juce::AudioProcessor& processorToWrap, ComponentDescription description)
    : processor (processorToWrap),
      component (description)
{
    // The table is filled before the listener is registered, so a callback finds its index already
    // mapped. It is not rebuilt later.
    for (const auto* parameter : processor.getParameters())
        idsByIndex.push_back (parameterID (stringIDOf (*parameter)));

    processor.addListener (this);
}

Instance::~Instance()
{
    // Stops the processor from calling a destroyed listener. The processor is held by reference
    // and must outlive this object.
    processor.removeListener (this);
}

std::vector<std::uint32_t> Instance::parameterList() const
{
    struct Entry
    {
        std::uint32_t id;
        int versionHint;
    };

    std::vector<Entry> entries;
    for (const auto* parameter : processor.getParameters())
        entries.push_back ({ idsByIndex[static_cast<size_t> (parameter->getParameterIndex())], parameter->getVersionHint() });

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
        { return a.id < b.id; });
    // Being stable, this second sort keeps the ID order among equal hints. IDs 9, 4 and 2 with
    // hints 1, 2 and 2 come out as 9, 2, 4.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
        { return a.versionHint < b.versionHint; });

    std::vector<std::uint32_t> ids;
    ids.reserve (entries.size());
    for (const auto& entry : entries)
        ids.push_back (entry.id);

    return ids;
}

juce::AudioProcessorParameter* Instance::parameterForID (std::uint32_t id) const
{
    const auto found = std::find (idsByIndex.begin(), idsByIndex.end(), id);
    if (found == idsByIndex.end())
        return nullptr;

    // The position in the table is the parameter's index, so it leads straight back to the
    // processor's own list.
    return processor.getParameters()[static_cast<int> (found - idsByIndex.begin())];
}

std::vector<ChannelConfiguration> Instance::channelConfigurations() const
{
    std::vector<ChannelConfiguration> configurations;
    // Starting from the current layout means the processor judges each mono or stereo pairing
    // together with its other buses as they stand.
    const auto current = processor.getBusesLayout();

    for (int numIns = 1; numIns <= 2; ++numIns)
        for (int numOuts = 1; numOuts <= 2; ++numOuts)
            if (processor.checkBusesLayoutSupported (withMainBuses (current, numIns, numOuts)))
                configurations.push_back ({ numIns, numOuts });

    return configurations;
}

// Checks one direction on its own. If only 1 to 1 and 2 to 2 are offered, 1 input passes here even
// while 2 outputs are set; initialize then refuses the pair.
bool Instance::channelCountOffered (bool isInput, int numChannels) const
{
    const auto configurations = channelConfigurations();
    return std::any_of (configurations.begin(), configurations.end(), [&] (const ChannelConfiguration& c)
        { return (isInput ? c.numIns : c.numOuts) == numChannels; });
}

OSStatus Instance::setStreamFormat (bool isInput, int numChannels)
{
    // A refused count leaves the previously accepted one in place.
    if (! channelCountOffered (isInput, numChannels))
        return kAudioUnitErr_FormatNotSupported;

    (isInput ? inputChannels : outputChannels) = numChannels;
    return noErr;
}

OSStatus Instance::initialize (double sampleRate, int maximumFramesPerSlice)
{
    const auto requested = withMainBuses (processor.getBusesLayout(), inputChannels, outputChannels);

    // Returning here leaves the frame limit and the initialized flag as they were.
    if (! processor.checkBusesLayoutSupported (requested) || ! processor.setBusesLayout (requested))
        return kAudioUnitErr_FormatNotSupported;

    maximumFrames = maximumFramesPerSlice;
    // prepareToPlay does not record the rate in the base class; this call does, and latencySeconds
    // later reads it through getSampleRate.
    processor.setRateAndBufferSizeDetails (sampleRate, maximumFramesPerSlice);
    processor.prepareToPlay (sampleRate, maximumFramesPerSlice);
    initialized = true;
    return noErr;
}

void Instance::uninitialize()
{
    // Makes repeated calls harmless: resources are released once per successful initialize.
    if (! initialized)
        return;

    initialized = false;
    processor.releaseResources();
}

OSStatus Instance::render (juce::AudioBuffer<float>& buffer)
{
    if (! initialized)
        return kAudioUnitErr_Uninitialized;

    // The processor was prepared for at most this many samples; a block of exactly that size is
    // accepted.
    if (buffer.getNumSamples() > maximumFrames)
        return kAudioUnitErr_TooManyFramesToProcess;

    // Processing happens in place, so the buffer needs the larger of the two counts: 1 input and 2
    // outputs require 2 channels.
    if (buffer.getNumChannels() < juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()))
        return kAudioUnitErr_FormatNotSupported;

    // Code that takes the same lock, such as suspendProcessing, waits until the block is finished.
    const juce::ScopedLock callbackLock (processor.getCallbackLock());
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return noErr;
}

double Instance::tailTimeSeconds() const
{
    return processor.getTailLengthSeconds();
}

double Instance::latencySeconds() const
{
    const auto sampleRate = processor.getSampleRate();
    // A rate of zero yields 0 instead of a division by zero. At 48000 Hz, 480 samples give 0.01
    // seconds.
    return sampleRate > 0.0 ? processor.getLatencySamples() / sampleRate : 0.0;
}

std::vector<FactoryPreset> Instance::factoryPresets() const
{
    std::vector<FactoryPreset> presets;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto name = processor.getProgramName (i);
        presets.push_back ({ i, name.isEmpty() ? untitled : name });
    }

    return presets;
}

OSStatus Instance::setFactoryPreset (int number)
{
    const auto presets = factoryPresets();

    // With three presets, 0 to 2 pass; -1 and 3 are refused before the program or the name
    // changes.
    if (! juce::isPositiveAndBelow (number, static_cast<int> (presets.size())))
        return kAudioUnitErr_InvalidProperty;

    // The restoring flag is not set here, so parameter changes caused by the program switch do
    // reach the host.
    processor.setCurrentProgram (number);
    presetName = presets[static_cast<size_t> (number)].name;
    return noErr;
}

juce::var Instance::saveClassInfo() const
{
    auto* dictionary = new juce::DynamicObject();
    // The var takes shared ownership of the new object, and the raw pointer stays valid as long as
    // result does.
    juce::var result (dictionary);

    dictionary->setProperty (versionKey, 0);
    dictionary->setProperty (typeKey, codeValue (component.type));
    dictionary->setProperty (subtypeKey, codeValue (component.subtype));
    dictionary->setProperty (manufacturerKey, codeValue (component.manufacturer));
    // The host's own parameter snapshot; a restore drops it, so nothing is kept in it here.
    dictionary->setProperty (dataKey, juce::MemoryBlock());
    dictionary->setProperty (nameKey, presetName);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // An empty state leaves the key out, and a restore of that dictionary then skips
    // setStateInformation.
    if (state.getSize() > 0)
        dictionary->setProperty (pluginStateKey, std::move (state));

    return result;
}

OSStatus Instance::restoreClassInfo (const juce::var& classInfo)
{
    auto* original = classInfo.getDynamicObject();
    if (original == nullptr)
        return kAudioUnitErr_InvalidPropertyValue;

    // The parameter changes a restore causes must not come back to the host as automation.
    struct RestoringScope
    {
        explicit RestoringScope (std::atomic<bool>& f)
            : flag (f)
        {
            flag = true;
        }
        // Clearing the flag in the destructor covers the early error returns as well as success.
        ~RestoringScope() { flag = false; }
        std::atomic<bool>& flag;
    } restoringScope { restoring };

    juce::DynamicObject copy;
    for (const auto& property : original->getProperties())
        copy.setProperty (property.name, property.value);

    copy.removeProperty (dataKey);

    // Version 1 is accepted by rewriting it to 0 in the copy; a version of 2 still fails in
    // restoreBaseKeys.
    if (isNumberEqualTo (copy.getProperty (versionKey), 1.0))
        copy.setProperty (versionKey, 0);

    // Runs before the state is applied, so a rejected dictionary changes neither the processor nor
    // the preset name.
    if (const auto status = restoreBaseKeys (copy); status != noErr)
        return status;

    // The host's dictionary, not the copy, carries the processor's state.
    if (const auto* state = original->getProperty (pluginStateKey).getBinaryData())
        if (state->getSize() > 0 && state->getSize() <= static_cast<size_t> (std::numeric_limits<int>::max()))
            processor.setStateInformation (state->getData(), static_cast<int> (state->getSize()));

    // A missing, empty or non-binary state still counts as success, with only the preset name
    // updated.
    return noErr;
}

OSStatus Instance::restoreBaseKeys (const juce::DynamicObject& copy)
{
    if (copy.hasProperty (partKey))
        return kAudioUnitErr_InvalidPropertyValue;

    // A missing version reads as a void var, which is not a number and is therefore refused.
    if (! isNumberEqualTo (copy.getProperty (versionKey), 0.0))
        return kAudioUnitErr_InvalidPropertyValue;

    // The type is deliberately not compared: only the subtype and manufacturer identify the plug-in.
    if (! isCode (copy.getProperty (subtypeKey), component.subtype)
        || ! isCode (copy.getProperty (manufacturerKey), component.manufacturer))
        return kAudioUnitErr_InvalidPropertyValue;

    const auto& name = copy.getProperty (nameKey);
    // Reached only after the checks above pass. A missing or non-text name falls back instead of
    // failing the restore.
    presetName = name.isString() ? name.toString() : untitled;
    return noErr;
}

void Instance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    sendToHost (ParameterEvent::Kind::valueChanged, index, newValue);
}

void Instance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // Gestures carry no value of their own, so 0 merely fills the field.
    sendToHost (ParameterEvent::Kind::gestureBegin, index, 0.0f);
}

void Instance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    sendToHost (ParameterEvent::Kind::gestureEnd, index, 0.0f);
}

void Instance::sendToHost (ParameterEvent::Kind kind, int index, float value)
{
    // During a restore this drops gestures and changes from other threads too. The index check
    // protects the table lookup below: with 8 entries, -1 and 8 are ignored.
    if (restoring || onParameterEvent == nullptr || ! juce::isPositiveAndBelow (index, static_cast<int> (idsByIndex.size())))
        return;

    onParameterEvent ({ kind, idsByIndex[static_cast<size_t> (index)], value });
}
} // namespace AudioUnitStandIn
