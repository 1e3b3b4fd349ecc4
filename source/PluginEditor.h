// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Declares the plug-in's editor: six sliders, each with an attachment pointer of its own to tie it
// to a parameter in the value tree state, and two labels that have no attachment.
class LiftoraAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit LiftoraAudioProcessorEditor (LiftoraAudioProcessor& p);
    ~LiftoraAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The gain fields' text: two decimals and " dB", never a negative zero. */
    static juce::String formatGainText (float gainDb);

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void initializeControls();
    void commitGain (juce::Label& label, const juce::String& parameterID);

    juce::Slider noiseSlider;
    juce::Slider toneSlider;
    juce::Slider mixSlider;
    juce::Slider freqSlider;
    juce::Slider widthSlider;
    juce::Slider peakSlider;

    juce::Label inputLabel;
    juce::Label outputLabel;

    // Declared after the sliders so that they are destroyed first: an attachment's destructor
    // still removes itself as a listener from its slider, which must exist until then.
    std::unique_ptr<SliderAttachment> noiseAttachment;
    std::unique_ptr<SliderAttachment> toneAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> freqAttachment;
    std::unique_ptr<SliderAttachment> widthAttachment;
    std::unique_ptr<SliderAttachment> peakAttachment;

    // Held by reference, not owned: this object and the processor must both outlive the editor.
    juce::AudioProcessorValueTreeState& valueTreeState;
    LiftoraAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiftoraAudioProcessorEditor)
};
