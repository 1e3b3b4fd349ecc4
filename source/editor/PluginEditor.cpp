// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"
#include "EditorLayout.h"

#include <BinaryData.h>

LiftoraAudioProcessorEditor::LiftoraAudioProcessorEditor (LiftoraAudioProcessor& p)
    : AudioProcessorEditor (p),
      valueTreeState (p.apvts),
      audioProcessor (p)
{
    initializeControls();

    // Only the white thumb is left of the stock rotary knob: it travels over the faces painted
    // in the panel picture.
    auto& sharedLookAndFeel = getLookAndFeel();
    sharedLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colour (0xFFFFFFFF));
    sharedLookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x00FFFFFF));
    sharedLookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x00FFFFFF));

    setSize (EditorLayout::width, EditorLayout::height);
}

LiftoraAudioProcessorEditor::~LiftoraAudioProcessorEditor()
{
    // The attachments talk to their sliders until they go, so they must go first.
    for (const auto& control : controls)
        if (control.attachment != nullptr)
            control.attachment->reset();
}

juce::String LiftoraAudioProcessorEditor::formatGainText (float gainDb)
{
    auto value = static_cast<double> (gainDb);

    if (value > -0.005 && value < 0.005)
        value = 0.0;

    return juce::String (value, 2) + " dB";
}

void LiftoraAudioProcessorEditor::initializeControls()
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const juce::String parameterID (EditorLayout::parameterIDOf (i));

        if (EditorLayout::controls[i].isKnob())
            setUpKnob (dynamic_cast<juce::Slider&> (*controls[i].component), parameterID, *controls[i].attachment);
        else
            setUpGainField (dynamic_cast<juce::Label&> (*controls[i].component), parameterID);
    }
}

void LiftoraAudioProcessorEditor::setUpKnob (juce::Slider& slider, const juce::String& parameterID, std::unique_ptr<SliderAttachment>& attachment)
{
    const auto showsUnit = EditorLayout::controlFor (parameterID).showsUnit;
    const auto suffix = showsUnit ? " " + juce::String (findParameterInfo (parameterID)->unit) : juce::String();
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());
    slider.setTextValueSuffix (suffix);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00FFFFFF));
    addAndMakeVisible (slider);
    attachment = std::make_unique<SliderAttachment> (valueTreeState, parameterID, slider);
}

void LiftoraAudioProcessorEditor::setUpGainField (juce::Label& label, const juce::String& parameterID)
{
    label.setEditable (true, false, false);
    label.setText (formatGainText (*audioProcessor.apvts.getRawParameterValue (parameterID)), juce::dontSendNotification);
    label.onTextChange = [this, &label, parameterID]
    { commitGain (label, parameterID); };
    label.setJustificationType (juce::Justification::horizontallyCentred);
    label.setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
    label.setColour (juce::Label::outlineColourId, juce::Colour (0xFFFFFFFF));
    addAndMakeVisible (label);
}

void LiftoraAudioProcessorEditor::commitGain (juce::Label& label, const juce::String& parameterID)
{
    // The tree reads the leading number of the text, then the parameter limits and snaps it;
    // the field then shows what the parameter really took, whatever was typed.
    audioProcessor.apvts.getParameterAsValue (parameterID).setValue (label.getTextValue().getValue());
    label.setText (formatGainText (*audioProcessor.apvts.getRawParameterValue (parameterID)), juce::dontSendNotification);
}

void LiftoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Served from the cache after the first decode; nothing is kept here so the cache may let it go.
    const auto backgroundImage = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);

    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat());
}

void LiftoraAudioProcessorEditor::resized()
{
    // Fixed places over the panel picture: each knob's face and caption are painted under these.
    for (size_t i = 0; i < controls.size(); ++i)
        controls[i].component->setBounds (EditorLayout::controls[i].bounds());
}
