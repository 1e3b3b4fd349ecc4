// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Ascentor.h"
#include "Parameters.h"
#include "Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Gives each of a riser engine's settings the value `valueOf (id)` gives for its parameter: the
    one place that knows which setting a parameter drives. */
template <typename Engine, typename ValueOf>
void setEngineSettings (Engine& engine, ValueOf&& valueOf)
{
    struct Drive
    {
        const char* id;
        decltype (&Engine::noiseDb) setting;
    };
    // clang-format off
    static constexpr Drive drives[] {
        { "noise", &Engine::noiseDb }, { "tone", &Engine::tone },   { "mix", &Engine::mix },       { "freq", &Engine::freq },
        { "width", &Engine::width },   { "peak", &Engine::peakDb }, { "input", &Engine::inputDb }, { "output", &Engine::outputDb },
    };
    // clang-format on
    static_assert (ParameterChecks::inTableOrder (drives), "each parameter drives one setting, listed in the table's order");

    for (const auto& drive : drives)
        engine.*drive.setting = valueOf (drive.id);
}

class LiftoraAudioProcessor : public juce::AudioProcessor,
                              private juce::AudioProcessorValueTreeState::Listener
{
public:
    LiftoraAudioProcessor();
    ~LiftoraAudioProcessor() override;

    /** The one input and the one output bus, as the processor is made. LV2 fixes a plug-in's audio
        ports in its description before any host chooses a layout, so the LV2 build numbers its
        ports from these at compile time. */
    struct MainBus
    {
        const char* name;
        int channels;
    };
    static constexpr MainBus inputBus { "Input", 2 }, outputBus { "Output", 2 };

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The parameter tree a saved-state block would restore, or an invalid tree when the block
        would be ignored. */
    juce::ValueTree readState (const void* data, int sizeInBytes) const;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Copies every parameter's current value into the engine's settings. */
    void updateParameters();

    /** Sets every parameter to a factory preset's value, each as a host's control would. */
    void applyPreset (const Preset& preset);

    juce::AudioProcessorValueTreeState apvts;
    Ascentor<float> engine;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Makes a parsed document safe and complete before it becomes the parameter tree. */
    void prepareRestoredState (juce::ValueTree& newState) const;

    // The gains are re-read for every sample; these only spare the power of ten while they hold.
    DecibelGain inputGain, outputGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiftoraAudioProcessor)
};
