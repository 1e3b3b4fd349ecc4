// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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
    void setUpKnob (juce::Slider& slider, const juce::String& parameterID, std::unique_ptr<SliderAttachment>& attachment);
    void setUpGainField (juce::Label& label, const juce::String& parameterID);
    void commitGain (juce::Label& label, const juce::String& parameterID);

    juce::Slider noiseSlider;
    juce::Slider toneSlider;
    juce::Slider mixSlider;
    juce::Slider freqSlider;
    juce::Slider widthSlider;
    juce::Slider peakSlider;

    juce::Label inputLabel;
    juce::Label outputLabel;

    std::unique_ptr<SliderAttachment> noiseAttachment;
    std::unique_ptr<SliderAttachment> toneAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> freqAttachment;
    std::unique_ptr<SliderAttachment> widthAttachment;
    std::unique_ptr<SliderAttachment> peakAttachment;

    juce::AudioProcessorValueTreeState& valueTreeState;
    LiftoraAudioProcessor& audioProcessor;

    /** A control and, for a knob, its attachment. */
    struct NamedControl
    {
        juce::Component* component;
        std::unique_ptr<SliderAttachment>* attachment;
    };

    /** The controls above in EditorLayout's order, which is the parameter table's: the editor
        sets them up, places them and lets their attachments go through this one list. */
    const std::array<NamedControl, numParameters> controls { { { &noiseSlider, &noiseAttachment },
                                                               { &toneSlider, &toneAttachment },
                                                               { &mixSlider, &mixAttachment },
                                                               { &freqSlider, &freqAttachment },
                                                               { &widthSlider, &widthAttachment },
                                                               { &peakSlider, &peakAttachment },
                                                               { &inputLabel, nullptr },
                                                               { &outputLabel, nullptr } } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiftoraAudioProcessorEditor)
};
