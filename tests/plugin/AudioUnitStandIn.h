// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// A stand-in for the Audio Unit binding, for platforms without Apple's Audio Unit frameworks.
//
// On macOS JUCE's own Audio Unit wrapper talks to the host. Everywhere else that wrapper cannot be
// built, so this small layer answers the same questions the wrapper puts to the processor: which
// numeric IDs and listing order the parameters get, which channel configurations are offered, the
// factory presets, and how the saved state travels in the host's preset dictionary. A dictionary is
// modelled as a juce::var holding a DynamicObject, binary data as a juce::MemoryBlock, and "the
// host" as a callback that receives the parameter events the binding sends it.
//
// It is a test double for the binding, not a plug-in format: it is never built into the macOS
// Audio Unit, where JUCE's real wrapper does this work.
namespace AudioUnitStandIn
{
using OSStatus = std::int32_t;

// Apple's result codes, with Apple's values.
constexpr OSStatus noErr = 0;
constexpr OSStatus kAudioUnitErr_PropertyNotInUse = -10850;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;

/** Packs four characters into a four-character code, first character in the top byte. */
constexpr std::uint32_t fourCharCode (const char (&code)[5])
{
    return (std::uint32_t (std::uint8_t (code[0])) << 24) | (std::uint32_t (std::uint8_t (code[1])) << 16)
           | (std::uint32_t (std::uint8_t (code[2])) << 8) | std::uint32_t (std::uint8_t (code[3]));
}

/** The component description of this plug-in, as its Audio Unit is registered. */
struct ComponentDescription
{
    std::uint32_t type, subtype, manufacturer;

    static ComponentDescription ofThisPlugIn();
};

/** The host's numeric ID for a parameter: JUCE's 32-bit string hash of its ID, with the top bit
    cleared because some hosts cannot handle negative IDs. */
std::uint32_t parameterID (const juce::String& parameterStringID);

struct ChannelConfiguration
{
    int numIns = 0, numOuts = 0;

    bool operator== (const ChannelConfiguration& other) const { return numIns == other.numIns && numOuts == other.numOuts; }
};

struct FactoryPreset
{
    int number = 0;
    juce::String name;

    bool operator== (const FactoryPreset& other) const { return number == other.number && name == other.name; }
};

/** What the binding tells the host about a parameter. */
struct ParameterEvent
{
    enum class Kind
    {
        valueChanged,
        gestureBegin,
        gestureEnd
    };

    Kind kind = Kind::valueChanged;
    std::uint32_t parameterID = 0;
    float normalisedValue = 0.0f;
};

class Instance : private juce::AudioProcessorListener
{
public:
    explicit Instance (juce::AudioProcessor& processorToWrap,
        ComponentDescription description = ComponentDescription::ofThisPlugIn());
    ~Instance() override;

    /** The host's IDs in the order the host lists them. */
    std::vector<std::uint32_t> parameterList() const;

    /** The processor's parameter that the host knows under this ID, or nullptr. */
    juce::AudioProcessorParameter* parameterForID (std::uint32_t id) const;

    std::vector<ChannelConfiguration> channelConfigurations() const;

    /** Offers a channel count for the main input or output bus; it takes effect at initialize. */
    OSStatus setStreamFormat (bool isInput, int numChannels);

    /** Applies the stream formats as the processor's layout and prepares the processor. */
    OSStatus initialize (double sampleRate, int maximumFramesPerSlice);
    void uninitialize();
    bool isInitialized() const { return initialized; }

    OSStatus render (juce::AudioBuffer<float>& buffer);

    double tailTimeSeconds() const;
    double latencySeconds() const;

    std::vector<FactoryPreset> factoryPresets() const;
    OSStatus setFactoryPreset (int number);
    juce::String currentPresetName() const { return presetName; }

    /** The preset dictionary the host stores ("class info"). */
    juce::var saveClassInfo() const;

    /** Restores a preset dictionary; the host's own dictionary is never modified. */
    OSStatus restoreClassInfo (const juce::var& classInfo);

    /** The host: receives every parameter event the binding sends. */
    std::function<void (const ParameterEvent&)> onParameterEvent;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void sendToHost (ParameterEvent::Kind kind, int index, float value);

    OSStatus restoreBaseKeys (const juce::DynamicObject& copy);
    bool channelCountOffered (bool isInput, int numChannels) const;

    juce::AudioProcessor& processor;
    const ComponentDescription component;
    std::vector<std::uint32_t> idsByIndex;

    int inputChannels = 2, outputChannels = 2;
    int maximumFrames = 0;
    bool initialized = false;
    juce::String presetName { "Untitled" };

    // Parameter events may arrive on any thread while a restore runs on the message thread.
    std::atomic<bool> restoring { false };
};
} // namespace AudioUnitStandIn
