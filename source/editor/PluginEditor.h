// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** A gain typed rather than turned. It shows the value its parameter holds whatever sets it (a
    preset, automation, a restored state, the field itself), except while a value is being typed
    into it: an edit is never overwritten, and once it ends, committed or dropped, the field shows
    the value then in force. */
class GainField final : public juce::Label
{
public:
    explicit GainField (juce::RangedAudioParameter& parameter);

private:
    void show (float gainDb);
    void showValueInForce();
    void textWasEdited() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // Calls back on the message thread, at once or, for a change made on another thread, from
    // the message loop.
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainField)
};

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
    void setUpGainField (GainField& field);

    juce::Slider noiseSlider;
    juce::Slider toneSlider;
    juce::Slider mixSlider;
    juce::Slider freqSlider;
    juce::Slider widthSlider;
    juce::Slider peakSlider;

    GainField inputLabel;
    GainField outputLabel;

    std::unique_ptr<SliderAttachment> noiseAttachment;
    std::unique_ptr<SliderAttachment> toneAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> freqAttachment;
    std::unique_ptr<SliderAttachment> widthAttachment;
    std::unique_ptr<SliderAttachment> peakAttachment;

    juce::AudioProcessorValueTreeState& valueTreeState;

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
