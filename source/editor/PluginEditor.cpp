// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"
#include "EditorLayout.h"

#include <BinaryData.h>

#include <cmath>

GainField::GainField (juce::RangedAudioParameter& parameter)
    : attachment (parameter, [this] (float gainDb)
        { show (gainDb); })
{
    attachment.sendInitialUpdate();
}

void GainField::show (float gainDb)
{
    if (! isBeingEdited())
        setText (LiftoraAudioProcessorEditor::formatGainText (gainDb), juce::dontSendNotification);
}

void GainField::showValueInForce()
{
    attachment.sendInitialUpdate();
}

void GainField::textWasEdited()
{
    // The leading number of the text, which the parameter then limits and snaps; a text without
    // one is 0, and so is "nan", which would otherwise reach the gain.
    auto gainDb = getText().getFloatValue();

    if (std::isnan (gainDb))
        gainDb = 0.0f;

    // One value change and no gesture around it: a typed value is a single write, not a drag.
    attachment.setValueAsPartOfGesture (gainDb);
    showValueInForce();
}

// Return (or a click elsewhere) and Escape end an edit; the value may have moved meanwhile, and
// an unchanged text commits nothing, so the field shows what is in force either way.
void GainField::textEditorReturnKeyPressed (juce::TextEditor& textEditor)
{
    Label::textEditorReturnKeyPressed (textEditor);
    showValueInForce();
}

void GainField::textEditorEscapeKeyPressed (juce::TextEditor& textEditor)
{
    Label::textEditorEscapeKeyPressed (textEditor);
    showValueInForce();
}

LiftoraAudioProcessorEditor::LiftoraAudioProcessorEditor (LiftoraAudioProcessor& p)
    : AudioProcessorEditor (p),
      inputLabel (*p.apvts.getParameter (inputID)),
      outputLabel (*p.apvts.getParameter (outputID)),
      valueTreeState (p.apvts)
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
            setUpGainField (dynamic_cast<GainField&> (*controls[i].component));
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

void LiftoraAudioProcessorEditor::setUpGainField (GainField& field)
{
    field.setEditable (true, false, false);
    field.setJustificationType (juce::Justification::horizontallyCentred);
    field.setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
    field.setColour (juce::Label::outlineColourId, juce::Colour (0xFFFFFFFF));
    addAndMakeVisible (field);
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
